/*
 * Parses PDF object syntax from an in-memory byte buffer into object trees, and also cuts stream
 * data, inflates and unpredicts Flate streams, decodes text strings and handles content-stream
 * numbers and matrices. DetectKind looks ahead on a copy of the tokenizer to pick an object kind.
 * CreateObjectOfType builds an empty object of that kind, and its ReadFrom consumes the tokens,
 * with containers recursing through ReadValue and a depth that CheckDepth bounds. The entry points
 * start a tokenizer at a memory stream's position, attach the stop offset to any fault through
 * WithParseOffset, and write the final position back so that successive calls read successive
 * objects. A stream object is a dictionary followed by data that is cut either by /Length or by
 * searching for "endstream", and it may be inflated as it loads.
 */
#include "VuZUVParser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "CheckedMath.h"
#include "CodePage.h"
#include "Hex.h"

namespace pagrin {

namespace {

// Never returns: it throws with the tokenizer's current offset in both the message and the error
// context, so callers need no code after it.
[[noreturn]] void Unexpected(const PdfTokenizer& t, const char* what) {
  const auto at = static_cast<int64_t>(t.Pos());
  throw EPdfInvalidValue(std::string(what) + " at offset " + std::to_string(at),
                         ErrorContext::AtOffset(at));
}

// Accepts any PDF number form; text that is not a number throws instead of yielding 0.
double NumberFromToken(std::string_view t) {
  const PdfNumber n = ParsePdfNumber(t, PdfNumberForm::Object);
  if (!n.valid) throw EConvertError(QuotedInput(t) + " is not a valid floating point value");
  return n.value;
}

// Only integer tokens that fit in int32 pass, so "3.0" and "5000000000" both throw.
int32_t ObjectNumberFromToken(std::string_view t) {
  const PdfNumber n = ParsePdfNumber(t, PdfNumberForm::Object);
  const std::optional<int32_t> number =
      n.integer ? CheckedNarrow<int32_t>(n.intValue) : std::nullopt;
  if (!number) throw EConvertError(QuotedInput(t) + " is not a valid object number");
  return *number;
}

// The next run of regular bytes after blanks; empty when a delimiter comes first.
std::string_view NextRun(PdfTokenizer& t) {
  t.SkipBlanks();
  return t.ReadRegular();
}

bool IsIntegerToken(std::string_view text) {
  return ParsePdfNumber(text, PdfNumberForm::Object).integer;
}

// After an integer: a second integer and the keyword R make a reference. Two
// runs of regular bytes are always apart, so the blanks between need no check.
bool ReferenceTail(PdfTokenizer t) {
  // The tokenizer is taken by value, so this lookahead never moves the caller's position.
  return IsIntegerToken(NextRun(t)) && NextRun(t) == "R";
}

bool ReferenceFollows(PdfTokenizer t) {
  // Checks all three tokens from the current position: "12 0 R" is true, while "12 0" and "12.5 0
  // R" are false.
  return IsIntegerToken(NextRun(t)) && ReferenceTail(t);
}

// Declared ahead because ReadValue needs it before its definition.
TVuZUVObjectTypes DetectKind(const PdfTokenizer& from, bool topLevel);

// A container item that starts like a number (no blanks before it): the number,
// or the reference it starts. The number's text is read and converted once.
VuZUVObjectPtr ReadNumberOrReference(PdfTokenizer& t, int depth) {
  // A copy reads the number, so nothing is consumed when the token turns out to start a reference.
  // For "7 0 R" the indirect reader rereads all three tokens from t; for "7 0 obj" only "7" is
  // consumed.
  PdfTokenizer after = t;
  const std::string_view text = after.ReadRegular();
  const PdfNumber n = ParsePdfNumber(text, PdfNumberForm::Object);
  VuZUVObjectPtr obj;
  if (n.integer && ReferenceTail(after)) {
    CreateObjectOfType(otIndirect, obj);
    obj->ReadFrom(t, depth);
    return obj;
  }
  // Validity is checked only after the reference test, so text such as "+x" throws here.
  if (!n.valid) throw EConvertError(QuotedInput(text) + " is not a valid floating point value");
  t.SetPos(after.Pos());
  return std::make_unique<TVuZUVNumber>(n.value);
}

VuZUVObjectPtr ReadValue(PdfTokenizer& t, int depth) {
  const int b = t.PeekByte();
  // A leading '+' is sent here as well as the bytes IsNumberStart accepts; a negative peek means
  // end of data.
  if (b == '+' || (b >= 0 && IsNumberStart(static_cast<uint8_t>(b)))) {
    return ReadNumberOrReference(t, depth);
  }
  // topLevel is false, so inside a container "<<" is always read as a dictionary, never as a
  // stream.
  TVuZUVObjectTypes kind = DetectKind(t, false);
  VuZUVObjectPtr obj;
  CreateObjectOfType(kind, obj);
  // Kinds that CreateObjectOfType cannot build leave obj null, and that becomes a parse error.
  if (!obj) Unexpected(t, "unexpected token");
  obj->ReadFrom(t, depth);
  return obj;
}

TVuZUVObjectTypes DetectKind(const PdfTokenizer& from, bool topLevel) {
  // The lookahead works on a copy; the caller's position never moves.
  PdfTokenizer t = from;
  t.SkipBlanks();
  const int b = t.PeekByte();
  if (b < 0) return otUnKnown;
  switch (b) {
    case '<':
      // A single '<' begins a hex string; only "<<" begins a dictionary.
      if (t.PeekByte(1) != '<') return otHexString;
      if (topLevel) {
        // A dictionary followed by the keyword "stream" is a stream object.
        try {
          // The probe parses the whole dictionary, so at top level a dictionary is read twice:
          // once here and once by the caller.
          TVuZUVDictionary probe;
          probe.ReadFrom(t, 0);
          t.SkipBlanks();
          if (t.StartsWith("stream")) return otStream;
        } catch (const EToolkitError&) {
          // Not a well-formed dictionary: reading it as one reports the fault.
        }
      }
      // Also reached when the probe threw, so that reading the dictionary for real reports the
      // fault at its true place.
      return otDictionary;
    case '[':
      return otArray;
    case '(':
      return otString;
    case '/':
      return otName;
    default:
      break;
  }
  if (IsNumberStart(static_cast<uint8_t>(b)) || b == '+') {
    // A number start is a reference only when "n g R" follows; otherwise it is a plain number.
    return ReferenceFollows(t) ? otIndirect : otNumber;
  }
  // Any other bare word, such as "obj" or "endobj", gives otUnKnown.
  const std::string_view word = t.ReadRegular();
  if (word == "true" || word == "false") return otBoolean;
  if (word == "null") return otNull;
  return otUnKnown;
}

void CheckDepth(const PdfTokenizer& t, int depth) {
  // Depth starts at 0 for a top-level object, and each container passes depth + 1 to its items, so
  // nesting beyond kMaxObjectNesting levels throws.
  if (depth > kMaxObjectNesting) Unexpected(t, "objects nested too deeply");
}

// Cuts raw stream data [pos, ...) to its content; returns the content and
// moves past "endstream" when it follows.
std::span<const uint8_t> CutStreamData(PdfTokenizer& t, int64_t length) {
  // Skips the single end-of-line after the keyword "stream": CR LF, a lone CR, or a lone LF.
  if (t.PeekByte() == 13) {
    t.Skip(t.PeekByte(1) == 10 ? 2 : 1);
  } else if (t.PeekByte() == 10) {
    t.Skip(1);
  }
  const ByteCursor& c = t.Cursor();
  const std::size_t start = t.Pos();
  std::size_t end = 0;
  // A positive /Length is taken as exact. The data must hold that many bytes, and "endstream" is
  // skipped only if it follows after blanks.
  if (length > 0) {
    if (static_cast<uint64_t>(length) > t.Remaining()) {
      throw EReadError("stream data shorter than its /Length",
                       ErrorContext::AtOffset(static_cast<int64_t>(start)));
    }
    end = start + static_cast<std::size_t>(length);
    t.SetPos(end);
    t.SkipBlanks();
    if (t.StartsWith("endstream")) t.Skip(9);
  } else {
    const std::size_t stop = c.Find("endstream", start);
    end = stop == std::string_view::npos ? c.Size() : stop;
    t.SetPos(stop == std::string_view::npos ? c.Size() : stop + 9);
    if (end > start && c.Slice(end - 1, 1)[0] == 10) --end;
    if (end > start && c.Slice(end - 1, 1)[0] == 13) --end;
  }
  return c.Slice(start, end - start);
}

}  // namespace

// --- readers of the object classes ------------------------------------------

// A fault found below carries the offset where reading stopped, unless the
// code that found it named a more exact one.
namespace {
template <typename Read>
void WithParseOffset(const PdfTokenizer& t, Read&& read) {
  try {
    read();
  } catch (EToolkitError& e) {
    e.AddOffset(static_cast<int64_t>(t.Pos()));
    throw;
  }
}
}  // namespace

void TVuZUVBaseObject::LoadFromStream(TMemoryStream& os) {
  // Reading starts at the stream's position, capped at its size, and the new position is written
  // back only when reading succeeds.
  PdfTokenizer t(os.Bytes(), static_cast<std::size_t>(std::min(os.Position(), os.Size())));
  WithParseOffset(t, [&] { ReadFrom(t, 0); });
  os.SetPosition(static_cast<int64_t>(t.Pos()));
}

void TVuZUVBaseObject::ReadFrom(PdfTokenizer& /*tokens*/, int /*depth*/) {
  // Only the readable object classes override this; the base class always throws.
  throw EPdfInvalidOperation("this kind of object cannot be read");
}

void TVuZUVNull::ReadFrom(PdfTokenizer& t, int /*depth*/) {
  if (NextRun(t) != "null") Unexpected(t, "null expected");
}

void TVuZUVBoolean::ReadFrom(PdfTokenizer& t, int /*depth*/) {
  const std::string_view word = NextRun(t);
  if (word == "true") {
    FValue = true;
  } else if (word == "false") {
    FValue = false;
  } else {
    Unexpected(t, "true or false expected");
  }
}

void TVuZUVNumber::ReadFrom(PdfTokenizer& t, int /*depth*/) {
  FValue = NumberFromToken(NextRun(t));
}

void TVuZUVIndirectObject::ReadFrom(PdfTokenizer& t, int /*depth*/) {
  // Both numbers and the R are checked before any field is set, so a fault leaves the old values
  // in place.
  const int32_t id = ObjectNumberFromToken(NextRun(t));
  const int32_t rev = ObjectNumberFromToken(NextRun(t));
  if (NextRun(t) != "R") Unexpected(t, "R expected");
  FExtObjID = id;
  FRevision = rev;
}

void TVuZUVName::ReadFrom(PdfTokenizer& t, int /*depth*/) {
  t.SkipBlanks();
  if (t.PeekByte() != '/') Unexpected(t, "name expected");
  t.Skip(1);
  // The name is the regular bytes after '/', decoded by DecodeName; a bare "/" followed by a
  // delimiter gives an empty run.
  FValue = PdfTokenizer::DecodeName(t.ReadRegular());
}

void TVuZUVStreamString::ReadFrom(PdfTokenizer& t, int /*depth*/) {
  t.SkipBlanks();
  if (t.PeekByte() != '(') Unexpected(t, "string expected");
  std::string out;
  // ReadLiteralString consumes the whole string from its '(' onward.
  t.ReadLiteralString(&out);
  FValue.Assign(out);
}

void TVuZUVHexStream::ReadFrom(PdfTokenizer& t, int /*depth*/) {
  t.SkipBlanks();
  if (t.PeekByte() != '<') Unexpected(t, "hex string expected");
  std::vector<uint8_t> out;
  t.ReadHexString(&out);
  FValue.Assign(std::move(out));
}

void TVuZUVArray::ReadFrom(PdfTokenizer& t, int depth) {
  CheckDepth(t, depth);
  t.SkipBlanks();
  if (t.PeekByte() != '[') Unexpected(t, "array expected");
  t.Skip(1);
  for (;;) {
    t.SkipBlanks();
    if (t.AtEnd()) break;  // unterminated: keep the items read
    if (t.PeekByte() == ']') {
      t.Skip(1);
      break;
    }
    // A fresh object cannot be in the list yet: append without AddItem's
    // identity check, which would make long arrays quadratic.
    FArray.push_back(ReadValue(t, depth + 1));
  }
}

// Clear() comes first so that reading again replaces earlier entries instead of adding to them.
void TVuZUVDictionary::ReadFrom(PdfTokenizer& t, int depth) {
  CheckDepth(t, depth);
  Clear();
  t.SkipBlanks();
  if (!t.StartsWith("<<")) Unexpected(t, "dictionary expected");
  t.Skip(2);
  for (;;) {
    t.SkipBlanks();
    if (t.AtEnd()) break;
    if (t.StartsWith(">>")) {
      t.Skip(2);
      break;
    }
    // Keys must be names; any other token in key position throws.
    if (t.PeekByte() != '/') Unexpected(t, "dictionary key expected");
    TVuZUVName key;
    key.ReadFrom(t, depth + 1);
    t.SkipBlanks();
    if (t.AtEnd()) break;  // a key without a value at the end of the data
    // Values get depth + 1, the same as array items.
    VuZUVObjectPtr value = ReadValue(t, depth + 1);
    Elements().push_back(std::make_unique<TVuZUVDictionaryElement>(key.Value(), std::move(value)));
  }
  // A repeated key keeps its last value, at its last position (linear, however
  // many keys a hostile dictionary repeats).
  auto& elements = Elements();
  std::unordered_set<std::string_view> seen;
  std::vector<bool> keep(elements.size(), false);
  bool repeated = false;
  // The walk runs backward, so the first time a key is seen is its last occurrence. For keys A, B,
  // A, index 2 is kept, index 1 is kept and index 0 is dropped, which leaves B, A.
  for (std::size_t i = elements.size(); i-- > 0;) {
    keep[i] = seen.insert(elements[i]->Key()).second;
    repeated = repeated || !keep[i];
  }
  // The list is rebuilt only when a duplicate was found, so dictionaries without repeated keys
  // keep their elements untouched.
  if (repeated) {
    std::vector<std::unique_ptr<TVuZUVDictionaryElement>> kept;
    kept.reserve(seen.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (keep[i]) kept.push_back(std::move(elements[i]));
    }
    seen.clear();  // its views point into elements about to be freed
    elements = std::move(kept);
  }
}

void TVuZUVStream::ReadFrom(PdfTokenizer& t, int depth) {
  auto attrs = std::make_unique<TVuZUVDictionary>();
  // The dictionary is read at the caller's depth, and then the body is cut after it.
  attrs->ReadFrom(t, depth);
  ReadAfterDictionary(t, std::move(attrs));
}

void TVuZUVStream::ReadAfterDictionary(PdfTokenizer& t, std::unique_ptr<TVuZUVDictionary> attrs) {
  t.SkipBlanks();
  if (!t.StartsWith("stream")) Unexpected(t, "stream keyword expected");
  t.Skip(6);
  // The length stays -1 when PdfNumberByName finds no /Length number, and CutStreamData then
  // searches for "endstream".
  int64_t length = -1;
  if (const TVuZUVNumber* len = attrs->PdfNumberByName("Length")) length = len->Int64Value();
  const std::span<const uint8_t> data = CutStreamData(t, length);
  ReplaceAttributes(std::move(attrs));
  FStream.Assign(std::vector<uint8_t>(data.begin(), data.end()));
  // The flag marks FStream as raw, still-encoded data.
  FStreamDecoded = false;

  const TVuZUVBaseObject* filter = FAttributes->ValueByName("Filter");
  const TVuZUVName* type = FAttributes->PdfNameByName("Type");
  // Decoding on load happens only when DecodeStreamsOnLoad is set, Filter names FlateDecode, and
  // /Type is absent or not XObject.
  if (DecodeStreamsOnLoad && filter != nullptr && (type == nullptr || type->Value() != "XObject") &&
      FilterHas(filter, "FlateDecode")) {
    try {
      // DecodeFlate assigns FStream only after both inflating and the predictor succeed, so a
      // throw leaves the raw bytes in place.
      DecodeFlate(FStream, *FAttributes);
      FStreamDecoded = true;
    } catch (const std::exception&) {
      FStreamDecoded = false;  // the encoded data stays
    }
  }
}

void TVuZUVStream::DeflateStream() {
  // The name is kept as it stands; this method decodes the data on demand, and at most once,
  // because of the flag.
  if (FStreamDecoded) return;  // decoding twice would destroy the data
  if (!FilterHas(FAttributes->ValueByName("Filter"), "FlateDecode")) return;
  try {
    DecodeFlate(FStream, *FAttributes);
    FStreamDecoded = true;
  } catch (const std::exception&) {
    FStreamDecoded = false;
  }
}

// --- parser ----------------------------------------------------------------

void CreateObjectOfType(TVuZUVObjectTypes kind, VuZUVObjectPtr& obj) {
  // Resetting first means that otUnKnown and otEnd leave obj null, which callers test for.
  obj.reset();
  switch (kind) {
    case otDictionary:
      obj = std::make_unique<TVuZUVDictionary>();
      break;
    case otArray:
      obj = std::make_unique<TVuZUVArray>();
      break;
    case otStream:
      obj = std::make_unique<TVuZUVStream>();
      break;
    case otNumber:
      // The placeholder values are overwritten when ReadFrom runs.
      obj = std::make_unique<TVuZUVNumber>(0);
      break;
    case otName:
      obj = std::make_unique<TVuZUVName>();
      break;
    case otNull:
      obj = std::make_unique<TVuZUVNull>();
      break;
    case otString:
      obj = std::make_unique<TVuZUVStreamString>();
      break;
    case otHexString:
      obj = std::make_unique<TVuZUVHexStream>();
      break;
    case otBoolean:
      obj = std::make_unique<TVuZUVBoolean>(false);
      break;
    case otIndirect:
      obj = std::make_unique<TVuZUVIndirectObject>(-1, -1);
      break;
    case otUnKnown:
    case otEnd:
      return;
  }
  if (obj) obj->SetObjType(kind);
}

TVuZUVObjectTypes DetectObjectType(TMemoryStream& stream) {
  // The lookahead runs at the stream's position with topLevel true, so a dictionary followed by
  // "stream" is reported as otStream; the stream's position is not moved.
  const PdfTokenizer t(stream.Bytes(),
                        static_cast<std::size_t>(std::min(stream.Position(), stream.Size())));
  return DetectKind(t, true);
}

void TVuZUVObjectParser::LoadFromStream(TMemoryStream& os) {
  AObject.reset();
  // Reading always starts at offset 0, whatever the stream's position is.
  os.SetPosition(0);
  LoadFromStreamStatic(os, 0, 0);
}

namespace {
// One object from the tokenizer's position; a dictionary followed by the
// keyword "stream" is read as a stream.
VuZUVObjectPtr ReadTopLevelObject(PdfTokenizer& t) {
  VuZUVObjectPtr obj;
  // topLevel false skips DetectKind's probe; the dictionary is read once below, and the "stream"
  // check is made afterwards.
  const TVuZUVObjectTypes kind = DetectKind(t, false);
  if (kind == otDictionary) {
    // Read the dictionary once; the keyword "stream" after it makes it a stream.
    auto dict = std::make_unique<TVuZUVDictionary>();
    dict->ReadFrom(t, 0);
    // The check runs on a copy, so a plain dictionary leaves t right after ">>".
    PdfTokenizer after = t;
    after.SkipBlanks();
    if (after.StartsWith("stream")) {
      auto st = std::make_unique<TVuZUVStream>();
      st->ReadAfterDictionary(t, std::move(dict));
      obj = std::move(st);
    } else {
      obj = std::move(dict);
    }
  } else {
    CreateObjectOfType(kind, obj);
    if (!obj) {
      // Blanks are skipped first so the error offset points at the offending token.
      t.SkipBlanks();
      Unexpected(t, "no PDF object");
    }
    obj->ReadFrom(t, 0);
  }
  return obj;
}
}  // namespace

void TVuZUVObjectParser::LoadFromStreamStatic(TMemoryStream& os, int64_t start, int64_t /*count*/) {
  AObject.reset();
  // start is clamped to [0, size], and count is unused. AObject stays empty when reading throws,
  // and the stream's position is then left unchanged.
  PdfTokenizer t(os.Bytes(), static_cast<std::size_t>(std::clamp<int64_t>(start, 0, os.Size())));
  VuZUVObjectPtr obj;
  WithParseOffset(t, [&] { obj = ReadTopLevelObject(t); });
  os.SetPosition(static_cast<int64_t>(t.Pos()));
  AObject = std::move(obj);
}

void TVuZUVObjectParser::SaveToStream(TMemoryStream& stream) {
  // Nothing is written when no object is loaded.
  if (AObject) AObject->WriteToStream(stream);
}

bool IsContainerEnd(TMemoryStream& stream) {
  // End of data counts as a container end. A ']' or ">>" is consumed and the stream position moves
  // past it; when the result is false, the position is left unchanged.
  PdfTokenizer t(stream.Bytes(),
                  static_cast<std::size_t>(std::min(stream.Position(), stream.Size())));
  t.SkipBlanks();
  if (t.AtEnd()) return true;
  if (t.PeekByte() == ']') {
    t.Skip(1);
  } else if (t.StartsWith(">>")) {
    t.Skip(2);
  } else {
    return false;
  }
  stream.SetPosition(static_cast<int64_t>(t.Pos()));
  return true;
}

int64_t FindToken(const TMemoryStream& stream, std::string_view token, int64_t startPos) {
  const ByteCursor c(stream.Bytes());
  // A negative start is treated as 0, and the result is -1 when the token is absent.
  const std::size_t at = c.Find(token, static_cast<std::size_t>(std::max<int64_t>(startPos, 0)));
  return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

void TrimStreamData(TMemoryStream& data, int64_t length) {
  // The tokenizer starts at 0, so the data must begin right after the keyword "stream".
  PdfTokenizer t(data.Bytes());
  const auto content = CutStreamData(t, length);
  data.Assign(std::vector<uint8_t>(content.begin(), content.end()));
}

// --- filters ---------------------------------------------------------------

void InflatePdfStream(TMemoryStream& stream, int64_t maxOutput) {
  TMemoryStream out;
  // The whole stream is inflated from offset 0 and then replaced by the output, with maxOutput
  // passed through to ZDecompressStream.
  stream.SetPosition(0);
  ZDecompressStream(stream, out, maxOutput);
  stream.Assign(out.TakeBytes());
}

TVuZUVFilterTypes GetFilterType(const TVuZUVDictionary& dict) {
  const TVuZUVBaseObject* filter = dict.ValueByName("Filter");
  // Later checks override earlier ones, so when a filter names both FlateDecode and DCTDecode the
  // result is ftDCTDecode; when nothing matches, the result is ftUnSupport.
  TVuZUVFilterTypes kind = ftUnSupport;
  if (FilterHas(filter, "FlateDecode")) kind = ftFlateDecode;
  if (FilterHas(filter, "CCITTFaxDecode")) kind = ftCCITTFaxDecode;
  if (FilterHas(filter, "DCTDecode")) kind = ftDCTDecode;
  if (FilterHas(filter, "JBIG2Decode")) kind = ftJBIG2Decode;
  if (FilterHas(filter, "JPXDecode")) kind = ftJPXDecode;
  return kind;
}

TFlateParms FlateParmsFromDict(const TVuZUVDictionary* decodeParms) {
  TFlateParms p;
  // Absent keys, or a null dictionary, keep TFlateParms' defaults.
  if (decodeParms == nullptr) return p;
  if (const auto* n = decodeParms->PdfNumberByName("Colors")) p.Colors = n->IntValue();
  if (const auto* n = decodeParms->PdfNumberByName("BitsPerComponent")) {
    p.BitsPerComponent = n->IntValue();
  }
  if (const auto* n = decodeParms->PdfNumberByName("Columns")) p.Columns = n->IntValue();
  if (const auto* n = decodeParms->PdfNumberByName("Predictor")) p.Predictor = n->IntValue();
  return p;
}

namespace {

uint8_t Paeth(int left, int up, int upLeft) {
  // Picks the neighbour closest to left + up - upLeft, with ties going to left and then to up. For
  // left 10, up 20 and upLeft 15, p is 15 and the distances are 5, 5 and 0, so upLeft wins.
  const int p = left + up - upLeft;
  const int pa = std::abs(p - left);
  const int pb = std::abs(p - up);
  const int pc = std::abs(p - upLeft);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(left);
  if (pb <= pc) return static_cast<uint8_t>(up);
  return static_cast<uint8_t>(upLeft);
}

void UnpredictPngRow(uint8_t filter, uint8_t* row, const uint8_t* prev, std::size_t len,
                     std::size_t bpp) {
  // Undoes one PNG row filter in place. prev is null for the first row, and the missing row above
  // counts as zeros; bpp is the pixel width in bytes and is at least 1.
  switch (filter) {
    case 1:
      for (std::size_t i = bpp; i < len; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:
      // On the first row, Up would add zeros, so the row is left as it is.
      if (prev != nullptr) {
        for (std::size_t i = 0; i < len; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      }
      break;
    case 3:
      for (std::size_t i = 0; i < len; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = prev != nullptr ? prev[i] : 0;
        row[i] = static_cast<uint8_t>(row[i] + (left + up) / 2);
      }
      break;
    case 4:
      for (std::size_t i = 0; i < len; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = prev != nullptr ? prev[i] : 0;
        const int upLeft = (prev != nullptr && i >= bpp) ? prev[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + Paeth(left, up, upLeft));
      }
      break;
    default:
      break;  // 0 and unknown filter types leave the row as it is
  }
}

void UnpredictTiffRow(uint8_t* row, std::size_t columns, std::size_t colors, int bpc) {
  // Each sample adds the same component from the pixel to its left. With 3 colors, row[3] +=
  // row[0], and the sums wrap at 256.
  if (bpc == 8) {
    for (std::size_t i = colors; i < columns * colors; ++i) {
      row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    }
    return;
  }
  if (bpc == 16) {
    // Samples are 16-bit big-endian and wrap at 65536; i counts samples, so sample i starts at
    // byte 2 * i.
    for (std::size_t i = colors; i < columns * colors; ++i) {
      const unsigned prev = row[2 * (i - colors)] << 8 | row[2 * (i - colors) + 1];
      const unsigned cur = row[2 * i] << 8 | row[2 * i + 1];
      const unsigned sum = (cur + prev) & 0xFFFF;
      row[2 * i] = static_cast<uint8_t>(sum >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(sum & 0xFF);
    }
    return;
  }
  // 1, 2 or 4 bits per sample, packed from the most significant bit. The
  // running value of a component is its sample in the pixel to the left,
  // already decoded in place; the first pixel stays as it is.
  const unsigned mask = (1u << bpc) - 1;
  const auto sampleBits = static_cast<std::size_t>(bpc);
  const std::size_t pixelBits = colors * sampleBits;
  const auto sampleAt = [&](std::size_t bit) {
    // The shift places the sample at its bit offset. For bpc 2 and bit 6 the shift is 0, which
    // selects the byte's two lowest bits.
    return (row[bit / 8] >> (8 - bpc - static_cast<int>(bit % 8))) & mask;
  };
  for (std::size_t bit = pixelBits; bit < columns * pixelBits; bit += sampleBits) {
    const unsigned value = (sampleAt(bit) + sampleAt(bit - pixelBits)) & mask;
    const int shift = 8 - bpc - static_cast<int>(bit % 8);
    uint8_t& byte = row[bit / 8];
    // The old sample bits are cleared before the new value is written into the same byte.
    byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (value << shift));
  }
}

}  // namespace

void ApplyPredictor(TMemoryStream& data, const TFlateParms& parms) {
  // Predictors 0 and 1 mean no prediction; any other value needs valid Colors, Columns and bits
  // per component.
  if (parms.Predictor <= 1) return;
  const int bpc = parms.BitsPerComponent;
  if (parms.Colors < 1 || parms.Columns < 1 ||
      !(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16)) {
    throw EPdfInvalidValue("invalid predictor parameters");
  }
  // Values of 10 and above are PNG, where each row is prefixed by one filter-type byte. Below 10,
  // only predictor 2 changes the rows, and any other value copies them unchanged.
  const bool png = parms.Predictor >= 10;
  const auto size = static_cast<uint64_t>(data.Size());
  const uint64_t bits = static_cast<uint64_t>(bpc) * static_cast<uint64_t>(parms.Colors);
  // The pixel width is rounded up to whole bytes: 3 colors at 8 bits give 3, and 1 color at 1 bit
  // gives 1.
  const uint64_t bpp = std::max<uint64_t>(1, (bits + 7) / 8);
  // Row length in 64 bits; a row longer than the data means no whole row.
  const auto columns = static_cast<uint64_t>(parms.Columns);
  uint64_t rowLen = 0;
  // The bound keeps bits * columns from overflowing when Columns is huge. For 100 bytes at 8 bits
  // the limit is 808 / 8 + 1, which is 102 columns.
  if (columns > (size * 8 + 8) / bits + 1) {
    data.Clear();
    return;
  }
  // For example, 3 colors at 8 bits and 4 columns give a row of 12 bytes and a PNG stride of 13.
  rowLen = (bits * columns + 7) / 8;
  const uint64_t stride = rowLen + (png ? 1 : 0);
  // A trailing partial row is dropped.
  const uint64_t rows = size / stride;
  std::vector<uint8_t> out(static_cast<std::size_t>(rows * rowLen));
  const uint8_t* in = data.Memory();
  for (uint64_t r = 0; r < rows; ++r) {
    uint8_t* row = out.data() + r * rowLen;
    const uint8_t* src = in + r * stride + (png ? 1 : 0);
    std::copy(src, src + rowLen, row);
    if (png) {
      // prev points at the previous output row, which is already decoded, as PNG requires.
      UnpredictPngRow(in[r * stride], row, r > 0 ? row - rowLen : nullptr,
                      static_cast<std::size_t>(rowLen), static_cast<std::size_t>(bpp));
    } else if (parms.Predictor == 2) {
      UnpredictTiffRow(row, static_cast<std::size_t>(columns),
                       static_cast<std::size_t>(parms.Colors), bpc);
    }
  }
  data.Assign(std::move(out));
}

void DecodeFlate(TMemoryStream& data, const TVuZUVDictionary& attributes, int64_t maxOutput) {
  TMemoryStream out;
  data.SetPosition(0);
  ZDecompressStream(data, out, maxOutput);
  // The predictor is applied only when DecodeParms is a dictionary with Predictor > 1, and data is
  // replaced only after every step succeeds.
  if (const TVuZUVDictionary* parms = attributes.PdfDictionaryByName("DecodeParms")) {
    const TFlateParms p = FlateParmsFromDict(parms);
    if (p.Predictor > 1) ApplyPredictor(out, p);
  }
  data.Assign(out.TakeBytes());
}

// --- text ------------------------------------------------------------------

NativeString UnicodeStreamToText(const TMemoryStream& stream) {
  const std::span<const uint8_t> b = stream.Bytes();
  std::size_t pos = 0;
  // The text is read as big-endian UTF-16, with or without the FE FF mark.
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    pos = 2;
    // A language escape: U+001B, a language (and country) code, U+001B.
    if (b.size() >= 4 && b[2] == 0x00 && b[3] == 0x1B) {
      // The scan looks for the closing U+001B. If none is found, pos stays at 2 and the escape is
      // decoded as ordinary characters.
      for (std::size_t k = 4; k + 1 < b.size(); k += 2) {
        if (b[k] == 0x00 && b[k + 1] == 0x1B) {
          pos = k + 2;
          break;
        }
      }
    }
  }
  std::string utf8;
  for (std::size_t i = pos; i + 1 < b.size(); i += 2) {
    char32_t u = static_cast<char32_t>(b[i] << 8 | b[i + 1]);
    // U+0000 ends the text; an odd trailing byte is never read.
    if (u == 0) break;
    // A high surrogate joins a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200,
    // which is 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      const char32_t lo = static_cast<char32_t>(b[i + 2] << 8 | b[i + 3]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    // A surrogate left unpaired becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendUtf8(utf8, u);
  }
  return StrToNative(utf8);
}

NativeString PdfTextToNative(const TMemoryStream& bytes) {
  const auto b = bytes.Bytes();
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return UnicodeStreamToText(bytes);
  // Data without the FE FF mark is handed to ToString.
  return bytes.ToString();
}

// --- page-content numbers and matrices --------------------------------------

bool IsNumericText(std::string_view text) {
  // After trimming, only digits, at most one '.', and a '-' at the start are allowed: "-12.5"
  // passes, while "1-2", "+3" and "1e5" fail.
  const std::string t = NativeTrim(text);
  const std::size_t minus = t.find('-');
  if (minus != std::string::npos && minus != 0) return false;
  if (std::count(t.begin(), t.end(), '.') > 1) return false;
  return t.find_first_not_of("0123456789.-") == std::string::npos;
}

double ParseDecimalText(std::string_view text) {
  const PdfNumber n = ParsePdfNumber(NativeTrim(text), PdfNumberForm::Content);
  // Parsed in the content-stream number form, and text that cannot be parsed gives 0.
  return n.valid ? n.value : 0;
}

TMyPDFXForm MakeXForm(double a, double b, double c, double d, double e, double f) {
  return TMyPDFXForm{a, b, c, d, e, f};
}

void MultiplyXForm(TMyPDFXForm& dest, const TMyPDFXForm& a, const TMyPDFXForm& b) {
  // The product applies a and then b, using the row-vector convention. It is built in a temporary,
  // so dest may be a or b.
  const TMyPDFXForm r{
      a.eM11 * b.eM11 + a.eM12 * b.eM21,       a.eM11 * b.eM12 + a.eM12 * b.eM22,
      a.eM21 * b.eM11 + a.eM22 * b.eM21,       a.eM21 * b.eM12 + a.eM22 * b.eM22,
      a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
  dest = r;
}

void TransformPoint(const TMyPDFXForm& m, const PdfPoint& p, PdfPoint& q) {
  // x' = a*x + c*y + e and y' = b*x + d*y + f. The temporary allows p and q to be the same point.
  const PdfPoint r{m.eM11 * p.x + m.eM21 * p.y + m.eDx, m.eM12 * p.x + m.eM22 * p.y + m.eDy};
  q = r;
}

NativeString NativeCopy(std::string_view text, int from, int count) {
  // from is 1-based and raised to 1 when lower, and substr clips counts that run past the end:
  // ("abcdef", 2, 3) gives "bcd".
  if (from < 1) from = 1;
  if (count <= 0 || static_cast<std::size_t>(from) > text.size()) return {};
  return std::string(
      text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count)));
}

int64_t NativeStrToInt64Def(std::string_view text, int64_t def) {
  // def is returned whenever ParseInteger yields no value.
  return ParseInteger<int64_t>(text).value_or(def);
}

}  // namespace pagrin
