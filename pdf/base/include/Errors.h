// The exceptions of the PDF toolkit. Façade methods catch `EToolkitError` (and
// std::exception) and turn it into their documented result codes and messages;
// no exception crosses a C export, an event handler or a thread boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace pagrin {

class EToolkitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
class EMyXMLError : public EToolkitError {
 public:
  using EToolkitError::EToolkitError;
};

}  // namespace pagrin
