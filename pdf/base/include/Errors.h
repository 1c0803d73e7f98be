// The exceptions of the PDF toolkit. Façade methods catch `EToolkitError` (and
// std::exception) and turn it into their documented result codes and messages;
// no exception crosses a C export, an event handler or a thread boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace pagrin {

// Where in a file a fault lies, as far as the code that found it knows.
struct ErrorContext {
  std::optional<int32_t> objectNumber;  // the PDF object being read
  std::optional<int64_t> offset;        // byte offset in the data being parsed

  static ErrorContext AtOffset(std::optional<int64_t> offset) { return {std::nullopt, offset}; }
  static ErrorContext InObject(std::optional<int32_t> number,
                                std::optional<int64_t> offset = std::nullopt) {
    return {number, offset};
  }
};

// what() is the bare message: callers and tests compare it byte for byte.
// Description() adds the object number and offset when they are known.
class EToolkitError : public std::runtime_error {
 public:
  explicit EToolkitError(const std::string& message, ErrorContext context = {})
      : std::runtime_error(message), FContext(context) {}

  std::optional<int32_t> ObjectNumber() const { return FContext.objectNumber; }
  std::optional<int64_t> Offset() const { return FContext.offset; }

  // Code further up that knows more fills in what is still unknown; what the
  // code closest to the fault set stays.
  void AddObjectNumber(int32_t number) {
    if (!FContext.objectNumber) FContext.objectNumber = number;
  }
  void AddOffset(int64_t offset) {
    if (!FContext.offset) FContext.offset = offset;
  }

  // For an offset into bytes the caller never sees (decoded stream data).
  void DropOffset() { FContext.offset.reset(); }

  std::string Description() const {
    std::string text = what();
    if (FContext.objectNumber) text += " (object " + std::to_string(*FContext.objectNumber);
    if (FContext.offset) {
      text += FContext.objectNumber ? ", " : " (";
      text += "offset " + std::to_string(*FContext.offset);
    }
    if (FContext.objectNumber || FContext.offset) text += ")";
    return text;
  }

 private:
  ErrorContext FContext;
};

// Text that is no valid number, date or other value.
class EConvertError : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};
// Reading past the end of a stream or a malformed stream.
class EReadError : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};
// zlib reported an error while compressing or decompressing.
class EZlibError : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};
// A PDF object or value that is not what was expected.
class EPdfInvalidValue : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};
// An operation that is not allowed in the object's present state.
class EPdfInvalidOperation : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};
// JBIG2 encoder and decoder errors.
class EMyException : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};
// XML load and save errors; the message is one of the wrapper's fixed texts (UTF-8).
class EXMLError : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};

}  // namespace pagrin
