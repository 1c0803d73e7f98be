// Reading PDF objects from PDF text, stream filters (Flate with PNG and TIFF
// predictors), PDF dates, Unicode text strings, page-content numbers and
// transformation matrices.
//
// The object readers read through the toolkit's one tokenizer (PdfTokenizer.h):
// white space and comments between tokens, references with any white space
// between their parts, literal strings with nesting, octal escapes and line
// continuations, hex strings with white space. Anything unexpected raises
// (EPdfInvalidValue, EConvertError, EReadError); nesting is limited, so hostile
// input cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <string_view>

#include "MemStream.h"
#include "MyZLib.h"
#include "PdfTokenizer.h"
#include "UNativeString.h"
#include "VuZUVTypes.h"

namespace pagrin {

// Deepest nesting of arrays and dictionaries the readers accept.
inline constexpr int kMaxObjectNesting = 512;

// Process-wide: while true, stream objects that are not image XObjects are
// Flate-decoded as they are read. Change it through DecodeOnLoadScope so that
// it is restored on every path.
inline bool DecodeStreamsOnLoad = true;

// Sets DecodeStreamsOnLoad for its lifetime and restores the previous value.
class DecodeOnLoadScope {
 public:
  explicit DecodeOnLoadScope(bool value) : saved_(DecodeStreamsOnLoad) {
    DecodeStreamsOnLoad = value;
  }
  ~DecodeOnLoadScope() { DecodeStreamsOnLoad = saved_; }
  DecodeOnLoadScope(const DecodeOnLoadScope&) = delete;
  DecodeOnLoadScope& operator=(const DecodeOnLoadScope&) = delete;

 private:
  bool saved_;
};

class TVuZUVObjectParser {
 public:
  // The object last parsed; the caller may take it (std::move) and leave it empty.
  VuZUVObjectPtr AObject;

  // Frees AObject, parses one object from the start of `os` and leaves the
  // position after it. Text that starts no object raises EPdfInvalidValue.
  void LoadFromStream(TMemoryStream& os);
  // The same from offset `start`; `count` is not read.
  void LoadFromStreamStatic(TMemoryStream& os, int64_t start, int64_t count);
  void SaveToStream(TMemoryStream& stream);
};

// The kind of the value at the stream's position (the position is kept). A
// dictionary is a stream when the keyword "stream" follows it.
TVuZUVObjectTypes DetectObjectType(TMemoryStream& stream);
// A new empty object of the class for `kind` (nothing for otUnKnown and otEnd).
void CreateObjectOfType(TVuZUVObjectTypes kind, VuZUVObjectPtr& obj);

// At the end of the data, or at "]" or ">>" after white space (consumed): true.
// Otherwise false and the position is kept.
bool IsContainerEnd(TMemoryStream& stream);
// Offset of the first occurrence of `token` at or after `startPos`, or -1; the position is kept.
int64_t FindToken(const TMemoryStream& stream, std::string_view token, int64_t startPos);
// Raw stream data (the bytes after "stream") cut to the content: one line end
// (CR LF, LF or CR) skipped at the start; then `length` bytes when length > 0
// (more than there are raises EReadError), else everything without one line end at the end.
void TrimStreamData(TMemoryStream& data, int64_t length);

// Inflates the whole stream in place; on an error the stream keeps its content.
void InflatePdfStream(TMemoryStream& stream, int64_t maxOutput = kMaxInflatedSize);
// Filter kind of a stream dictionary's /Filter; later matches win in the order
// Flate, CCITT fax, DCT, JBIG2, JPX.
TVuZUVFilterTypes GetFilterType(const TVuZUVDictionary& dict);
// Predictor parameters of a /DecodeParms dictionary (defaults for missing keys or none).
TFlateParms FlateParmsFromDict(const TVuZUVDictionary* decodeParms);
// Reverses a PNG (10 and up) or TIFF (2) predictor; 3 to 9 only cut the data to
// whole rows. Parameters that make no sense raise EPdfInvalidValue.
void ApplyPredictor(TMemoryStream& data, const TFlateParms& parms);
// Inflate plus predictor from the stream dictionary's /DecodeParms. The data is
// replaced only when everything succeeds.
void DecodeFlate(TMemoryStream& data, const TVuZUVDictionary& attributes,
                 int64_t maxOutput = kMaxInflatedSize);

// A PDF text string's bytes as native text: UTF-16BE after FE FF (a language
// escape U+001B..U+001B right after the mark is skipped), cut at U+0000.
NativeString UnicodeStreamToText(const TMemoryStream& stream);
// A text string as native text: decoded as above when it starts with the
// byte-order mark FE FF, otherwise its bytes as they are (native text).
NativeString PdfTextToNative(const TMemoryStream& bytes);

// Page-content numbers: digits, at most one ".", "-" only in front.
bool IsNumericText(std::string_view text);
// The value of a page-content number (PdfNumberForm::Content) with blanks
// around it; 0 when the text is none.
double ParseDecimalText(std::string_view text);

TMyPDFXForm MakeXForm(double a, double b, double c, double d, double e, double f);
// dest := a × b (a applied inside b); dest may be a or b.
void MultiplyXForm(TMyPDFXForm& dest, const TMyPDFXForm& a, const TMyPDFXForm& b);
struct PdfPoint {
  double x = 0, y = 0;
};
void TransformPoint(const TMyPDFXForm& m, const PdfPoint& p, PdfPoint& q);

// Up to `count` bytes from the 1-based position `from`.
NativeString NativeCopy(std::string_view text, int from, int count);
// Decimal or "$"-hexadecimal with an optional sign; `def` when the text is no 64-bit integer.
int64_t NativeStrToInt64Def(std::string_view text, int64_t def);

}  // namespace pagrin
