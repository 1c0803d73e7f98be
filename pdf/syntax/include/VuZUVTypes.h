// The in-memory model of PDF objects: one class per kind of PDF value, the
// signature dictionary with its contents placeholder, and the byte-exact PDF
// syntax each object writes. Reading objects back is VuZUVParser.h.
//
// Ownership: containers own what is added to them (adding hands the object
// over), a dictionary element owns its key and value, a stream owns its
// attribute dictionary and data. Text is 8-bit native (GBK) text.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "MemStream.h"
#include "UNativeString.h"
#include "Bitmap.h"

namespace pagrin {

// Kinds of object; the ordinals are fixed.
enum TVuZUVObjectTypes : uint8_t {
  otUnKnown = 0,
  otEnd = 1,
  otDictionary = 2,
  otArray = 3,
  otStream = 4,
  otNumber = 5,
  otName = 6,
  otNull = 7,
  otString = 8,
  otHexString = 9,
  otBoolean = 10,
  otIndirect = 11,
};

// Placement of an object: anything but otDirectObject stands for a reference.
enum TVuZUVObjectType : uint8_t {
  otDirectObject = 0,
  otIndirectObject = 1,
  otVirtualObject = 2,
};

enum TVuZUVFilterTypes : uint8_t {
  ftUnSupport = 0,
  ftLZWDecode = 1,
  ftFlateDecode = 2,
  ftDCTDecode = 3,
  ftJBIG2Decode = 4,
  ftCCITTFaxDecode = 5,
  ftJPXDecode = 6,
};

// A PDF transformation matrix [a b c d e f].
struct TMyPDFXForm {
  double eM11 = 0, eM12 = 0, eM21 = 0, eM22 = 0, eDx = 0, eDy = 0;
};

// The four /ByteRange numbers of a signature.
struct TVuZUVByteRange {
  int32_t S1 = 0, E1 = 0, S2 = 0, E2 = 0;
};

// A signature rectangle.
struct TVuZUVRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Flate decoding parameters from /DecodeParms.
struct TFlateParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
  bool ExpandedTo8Bit = false;
  NativeString ColorSpace;
};

class PdfTokenizer;
class TVuZUVBaseObject;
using VuZUVObjectPtr = std::unique_ptr<TVuZUVBaseObject>;

class TVuZUVBaseObject {
 public:
  TVuZUVBaseObject() = default;
  virtual ~TVuZUVBaseObject() = default;
  TVuZUVBaseObject(const TVuZUVBaseObject&) = delete;
  TVuZUVBaseObject& operator=(const TVuZUVBaseObject&) = delete;

  int32_t ObjectNumber() const { return FObjectNumber; }
  void SetObjectNumber(int32_t value) { FObjectNumber = value; }
  int32_t GenerationNumber() const { return FGenerationNumber; }
  TVuZUVObjectType ObjectType() const { return FObjectType; }
  TVuZUVObjectTypes ObjType() const { return FObjType; }
  void SetObjType(TVuZUVObjectTypes value) { FObjType = value; }

  // Writes the value in PDF syntax at the stream's position.
  virtual void WriteValue(TMemoryStream& stream);
  void WriteToStream(TMemoryStream& stream) { WriteValue(stream); }
  // Writes "N G obj" CR LF value CR LF "endobj" CR LF; only for otIndirectObject.
  void WriteValueToStream(TMemoryStream& stream);

  // Reads the value from the stream's position and leaves the position after
  // it (VuZUVParser.cpp). Classes that cannot be read raise EPdfInvalidOperation.
  void LoadFromStream(TMemoryStream& os);
  // The same from the tokenizer's position; `depth` is the container nesting level.
  virtual void ReadFrom(PdfTokenizer& tokens, int depth);

  // Replaces `dest` with a copy of this object (see the class notes for what is copied).
  virtual void CloneTo(VuZUVObjectPtr& dest) const;
  VuZUVObjectPtr Clone() const {
    VuZUVObjectPtr copy;
    CloneTo(copy);
    return copy;
  }

  // True for the values whose written form starts with a regular character, so
  // that a dictionary writes one blank between key and value.
  virtual bool NeedsBlankAfterKey() const { return false; }

 protected:
  // Copies placement, kind, object and generation numbers into a fresh copy.
  void CopyBaseTo(TVuZUVBaseObject& dest) const;
  void SetObjectType(TVuZUVObjectType value) { FObjectType = value; }

 private:
  TVuZUVObjectType FObjectType = otDirectObject;
  TVuZUVObjectTypes FObjType = otUnKnown;
  int32_t FObjectNumber = -1;
  int32_t FGenerationNumber = 0;
};

// Stands in a dictionary for an object kept elsewhere (AddInternalItem).
class TVuZUVVirtualObject : public TVuZUVBaseObject {
 public:
  // There is no plain constructor: a virtual object always names its object.
  static std::unique_ptr<TVuZUVVirtualObject> CreateVirtual(int32_t objectId);
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  TVuZUVVirtualObject() = default;
};

class TVuZUVIndirectObject : public TVuZUVBaseObject {
 public:
  TVuZUVIndirectObject() : TVuZUVIndirectObject(-1, -1) {}
  TVuZUVIndirectObject(int32_t extObjID, int32_t revision);
  int32_t ExtObjID() const { return FExtObjID; }
  void SetExtObjID(int32_t v) { FExtObjID = v; }
  int32_t Revision() const { return FRevision; }
  void SetRevision(int32_t v) { FRevision = v; }
  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;
  bool NeedsBlankAfterKey() const override { return true; }

 private:
  int32_t FExtObjID;
  int32_t FRevision;
};

class TVuZUVBoolean : public TVuZUVBaseObject {
 public:
  explicit TVuZUVBoolean(bool value = false);
  bool Value() const { return FValue; }
  void SetValue(bool v) { FValue = v; }
  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;
  bool NeedsBlankAfterKey() const override { return true; }

 private:
  bool FValue;
};

class TVuZUVNull : public TVuZUVBaseObject {
 public:
  TVuZUVNull();
  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;
  bool NeedsBlankAfterKey() const override { return true; }
};

class TVuZUVNumber : public TVuZUVBaseObject {
 public:
  explicit TVuZUVNumber(double value = 0);
  double Value() const { return FValue; }
  void SetValue(double v) { FValue = v; }
  // The value rounded up (ceiling) to a 32-bit integer; out of range raises EConvertError.
  int32_t IntValue() const;
  int64_t Int64Value() const { return IntValue(); }
  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;
  bool NeedsBlankAfterKey() const override { return true; }

 private:
  double FValue;
};

// A number kept apart from TVuZUVNumber; written the same way.
class TVuZUVReal : public TVuZUVBaseObject {
 public:
  explicit TVuZUVReal(double value = 0) : FValue(value) {}
  double Value() const { return FValue; }
  void SetValue(double v) { FValue = v; }
  void WriteValue(TMemoryStream& stream) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;
  bool NeedsBlankAfterKey() const override { return true; }

 private:
  double FValue;
};

// A text string in native text: a literal string, or a Unicode hex string
// when it holds double-byte characters.
class TVuZUVString : public TVuZUVBaseObject {
 public:
  explicit TVuZUVString(NativeString value = {}) : FValue(std::move(value)) {}
  const NativeString& Value() const { return FValue; }
  void SetValue(NativeString v) { FValue = std::move(v); }
  void WriteValue(TMemoryStream& stream) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  NativeString FValue;
};

// Written exactly like TVuZUVString.
class TVuZUVText : public TVuZUVBaseObject {
 public:
  explicit TVuZUVText(NativeString value = {}) : FValue(std::move(value)) {}
  const NativeString& Value() const { return FValue; }
  void SetValue(NativeString v) { FValue = std::move(v); }
  void WriteValue(TMemoryStream& stream) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  NativeString FValue;
};

// The signature's /Contents placeholder: hexadecimal digits written verbatim in < >.
class TVuZUVSigDictContents : public TVuZUVBaseObject {
 public:
  explicit TVuZUVSigDictContents(std::string value = {}) : FValue(std::move(value)) {}
  const std::string& Value() const { return FValue; }
  void SetValue(std::string v) { FValue = std::move(v); }
  void WriteValue(TMemoryStream& stream) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  std::string FValue;
};

// A hexadecimal string: bytes written as <upper-case hex>.
class TVuZUVHexStream : public TVuZUVBaseObject {
 public:
  TVuZUVHexStream();
  // Copies all bytes of `value` (from its start).
  explicit TVuZUVHexStream(const TMemoryStream* value);
  TMemoryStream& Value() { return FValue; }
  const TMemoryStream& Value() const { return FValue; }
  std::string GetString() const { return FValue.ToString(); }
  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  TMemoryStream FValue;
};

// A literal string of raw bytes: written as (escaped bytes).
class TVuZUVStreamString : public TVuZUVBaseObject {
 public:
  TVuZUVStreamString();
  explicit TVuZUVStreamString(const TMemoryStream* value);
  TMemoryStream& Value() { return FValue; }
  const TMemoryStream& Value() const { return FValue; }
  std::string GetString() const { return FValue.ToString(); }
  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  TMemoryStream FValue;
};

// A name, held without "/" and unescaped.
class TVuZUVName : public TVuZUVBaseObject {
 public:
  explicit TVuZUVName(std::string value = {});
  const std::string& Value() const { return FValue; }
  void SetValue(std::string v) { FValue = std::move(v); }
  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  std::string FValue;
};

class TVuZUVArray : public TVuZUVBaseObject {
 public:
  TVuZUVArray();
  static std::unique_ptr<TVuZUVArray> CreateNumArray(std::span<const double> values);

  // Appends the item and takes it over; an item that is already in the array is
  // left where it is (and stays owned once).
  void AddItem(VuZUVObjectPtr item);
  void AddNameItem(std::string name);
  void AddNumberItem(double number);
  void AddIndirectItem(int32_t objID, int32_t revision);

  // The first name item equal to `name`, or nullptr.
  TVuZUVName* FindName(std::string_view name) const;
  // Removes and frees the item FindName finds; false when there is none.
  bool RemoveName(std::string_view name);
  // Empties the array and hands the items to the caller.
  [[nodiscard]] std::vector<VuZUVObjectPtr> Clear();

  int ItemCount() const { return static_cast<int>(FArray.size()); }
  // 0-based; an index outside the array raises EPdfInvalidValue.
  TVuZUVBaseObject* GetItems(int index) const;

  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 private:
  std::vector<VuZUVObjectPtr> FArray;
};

// The first four items of `array` (a rectangle, a /ByteRange); nullopt when
// the array is shorter or one of them is no number.
std::optional<std::array<const TVuZUVNumber*, 4>> FirstFourNumbers(const TVuZUVArray& array);

class TVuZUVDictionaryElement {
 public:
  // A missing value raises EPdfInvalidValue "internal error. wrong object.".
  TVuZUVDictionaryElement(std::string key, VuZUVObjectPtr value, bool isInternal = false);
  const std::string& Key() const { return FKey->Value(); }
  TVuZUVBaseObject* Value() const { return FValue.get(); }
  bool IsInternal() const { return FIsInternal; }
  // Swaps in a new value; the old one goes back to the caller.
  VuZUVObjectPtr ReplaceValue(VuZUVObjectPtr value);

 private:
  std::unique_ptr<TVuZUVName> FKey;
  VuZUVObjectPtr FValue;
  bool FIsInternal;
};

class TVuZUVIndirectObject;
class TVuZUVStream;

class TVuZUVDictionary : public TVuZUVBaseObject {
 public:
  TVuZUVDictionary();

  // The value of the first element with this key (byte for byte), or nullptr.
  TVuZUVBaseObject* ValueByName(std::string_view key) const;
  // The same, but nullptr also for the value null: in PDF an entry whose value
  // is null is the same as an absent one. For keys whose mere presence counts.
  TVuZUVBaseObject* PresentValueByName(std::string_view key) const;
  // The value under the key when it is of that class (a subclass counts), else
  // nullptr. Nothing is resolved or converted.
  TVuZUVIndirectObject* PdfIndirectByName(std::string_view key) const;
  TVuZUVBoolean* PdfBooleanByName(std::string_view key) const;
  TVuZUVNumber* PdfNumberByName(std::string_view key) const;
  TVuZUVText* PdfTextByName(std::string_view key) const;
  TVuZUVReal* PdfRealByName(std::string_view key) const;
  TVuZUVString* PdfStringByName(std::string_view key) const;
  TVuZUVName* PdfNameByName(std::string_view key) const;
  TVuZUVDictionary* PdfDictionaryByName(std::string_view key) const;
  TVuZUVArray* PdfArrayByName(std::string_view key) const;

  // Removes the key, then appends the value under it (so re-adding a key moves
  // it to the end). Re-adding the very value already under the key only moves it.
  void AddItem(std::string key, VuZUVObjectPtr value);
  void AddStringItem(std::string key, NativeString value);
  void AddNumberItem(std::string key, int32_t value);
  void AddNameItem(std::string key, std::string name);
  void AddIndirectItem(std::string key, int32_t objID, int32_t objRevision);
  // Adds an element that is never written. A value that is not a direct object
  // stays with the caller and the element holds a virtual object with its
  // number; a direct value is taken over (`value` is then empty).
  void AddInternalItem(std::string key, VuZUVObjectPtr& value);
  // Frees the last element with this key, if any.
  void RemoveItem(std::string_view key);
  void Clear();

  int ItemCount() const { return static_cast<int>(FArray.size()); }
  // 0-based; an index outside raises EPdfInvalidValue.
  TVuZUVDictionaryElement& GetItems(int index) const;

  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  void CloneTo(VuZUVObjectPtr& dest) const override;

 protected:
  // Writes "<<", the elements and ">>"; the hooks let the signature dictionary
  // record positions around particular elements.
  virtual void WriteElement(TMemoryStream& stream, TVuZUVDictionaryElement& element);
  void WriteKeyAndValue(TMemoryStream& stream, TVuZUVDictionaryElement& element);
  // Appends the element without looking for the key (the parser's repeated keys go through
  // AddItem).
  std::vector<std::unique_ptr<TVuZUVDictionaryElement>>& Elements() { return FArray; }

 private:
  std::vector<std::unique_ptr<TVuZUVDictionaryElement>> FArray;
};

// The signature dictionary: records the offsets of the /Contents placeholder
// while it is written and leaves a fixed 36-byte field for /ByteRange.
class TVuZUVSigDict : public TVuZUVDictionary {
 public:
  TVuZUVSigDict() = default;
  int64_t ByteRange2() const { return FByteRange2; }
  int64_t ByteRange3() const { return FByteRange3; }
  int64_t ByteRange4Pos() const { return FByteRange4Pos; }
  void WriteValue(TMemoryStream& stream) override;

 protected:
  void WriteElement(TMemoryStream& stream, TVuZUVDictionaryElement& element) override;

 private:
  int64_t FByteRange2 = 0;
  int64_t FByteRange3 = 0;
  int64_t FByteRange4Pos = 0;
  bool FContentsWritten = false;
};

class TVuZUVStream : public TVuZUVBaseObject {
 public:
  TVuZUVStream();

  TVuZUVDictionary* Attributes() const { return FAttributes.get(); }
  // Takes the new dictionary and gives the old one back to the caller.
  std::unique_ptr<TVuZUVDictionary> SetAttributes(std::unique_ptr<TVuZUVDictionary> attributes);
  // Frees the current attribute dictionary and takes the new one.
  void ReplaceAttributes(std::unique_ptr<TVuZUVDictionary> attributes);
  TMemoryStream& Stream() { return FStream; }
  const TMemoryStream& Stream() const { return FStream; }
  bool StreamDecoded() const { return FStreamDecoded; }
  void SetStreamDecoded(bool v) { FStreamDecoded = v; }

  // Clears the attributes to /Length 0 and an empty /Filter array, and empties the data.
  void Clear();
  std::string GetString() const { return FStream.ToString(); }
  // Inflates the data in place when /Filter is or holds FlateDecode (the name is
  // historical). A failure keeps the encoded data and sets StreamDecoded False.
  void DeflateStream();

  void WriteValue(TMemoryStream& stream) override;
  void ReadFrom(PdfTokenizer& tokens, int depth) override;
  // Reads "stream", the data and "endstream" after an attribute dictionary
  // already read, and decodes Flate data when DecodeStreamsOnLoad says so.
  void ReadAfterDictionary(PdfTokenizer& tokens, std::unique_ptr<TVuZUVDictionary> attributes);
  void CloneTo(VuZUVObjectPtr& dest) const override;

 protected:
  // Writes the dictionary, "stream" CR LF, the bytes and CR LF "endstream".
  void WriteFramed(TMemoryStream& stream, std::span<const uint8_t> bytes);

 private:
  std::unique_ptr<TVuZUVDictionary> FAttributes;
  TMemoryStream FStream;
  bool FStreamDecoded = false;
};

// The dictionary of a dictionary object or the attribute dictionary of a
// stream; nullptr for any other object.
inline const TVuZUVDictionary* AsDict(const TVuZUVBaseObject* obj) {
  if (const auto* st = dynamic_cast<const TVuZUVStream*>(obj)) return st->Attributes();
  return dynamic_cast<const TVuZUVDictionary*>(obj);
}
inline const TVuZUVDictionary* AsDict(const VuZUVObjectPtr& obj) { return AsDict(obj.get()); }

// --- helpers ---------------------------------------------------------------

void WriteRawString(std::string_view text, TMemoryStream& stream);
// True when a /Filter value (a name or an array of names) names the filter.
bool FilterHas(const TVuZUVBaseObject* filter, std::string_view name);
// Upper-case hexadecimal digit pairs of all bytes (a stream from its start).
std::string StreamToHex(const TMemoryStream& stream);
std::string StrToHex(std::string_view text);
// Upper-case hexadecimal of a value with at least `digits` digits.
std::string IntToNativeHex(int64_t value, int digits);

// The literal-string escape of one byte: true and the two-byte escape for
// ( ) \ CR LF TAB BS FF, false for every other byte.
bool EscapeLiteralChar(uint8_t byte, std::string& text);
std::string EscapeLiteral(std::string_view text);
// Replaces the content of `dest` with all bytes of `source` escaped; returns 1.
int EscapeLiteralStream(const TMemoryStream& source, TMemoryStream& dest);

// "FEFF001B4742001B": the byte-order mark and the "GB" language escape.
std::string UnicodeTextPrefix();
// Native text as UTF-16BE code units, four upper-case hex digits each.
std::string TextToUnicodeHex(std::string_view text);
// True when the text holds a GBK lead byte (0x81..0xFE).
bool HasDoubleByteChars(std::string_view text);

// Frees the object when there is one (the pointer is left empty).
inline void FreeObject(VuZUVObjectPtr& obj) {
  obj.reset();
}

// The ceiling of x as a 32-bit integer; NaN or out of range raises EConvertError.
int32_t CeilInt(double x);

// --- image objects (VuZUVImages.cpp) ----------------------------------------

// An image XObject made from a bitmap, or read from a PDF and decoded back into
// a bitmap. Encoding works on the caller's bitmap directly (no copy is kept):
//  - JBIG2 (1-bit only): the embedded JBIG2 stream of TMyJbig2Enc; black is
//    black whatever the bitmap's palette says;
//  - DCT (8- and 24-bit only): a baseline colour JFIF whose APP0 segment is
//    stored twice (FF D8, the 18 APP0 bytes, then the saved JPEG from its
//    third byte);
//  - Flate (any bitmap): 8 bits per component in RGB order (/DeviceRGB), an
//    8-bit bitmap with an all-grey palette as /DeviceGray and any other 8-bit
//    bitmap expanded to RGB, a 1-bit bitmap with 0 = black under /DeviceGray.
//    The data is held uncompressed; the stream writer compresses it.
// A filter that does not fit the bitmap (or JPX) encodes nothing: the image
// keeps /Type /XObject /Subtype /Image and empty data.
class TVuZUVSuperImage : public TVuZUVStream {
 public:
  // JPEG quality 65, filter kind ftUnSupport, attributes /Type /XObject /Subtype /Image.
  TVuZUVSuperImage();
  static std::unique_ptr<TVuZUVSuperImage> CreateSuperImage() {
    return std::make_unique<TVuZUVSuperImage>();
  }

  // Encodes the bitmap with the filter kind; JPEGQuality is used by DCT.
  // Errors of the codecs propagate as EToolkitError (a picture the JPEG coder
  // rejects as EPdfInvalidValue). Every object is loaded once.
  void LoadFromBitmap(const Bitmap& Bmp, TVuZUVFilterTypes aFilterType, int32_t JPEGQuality);

  // The filter kind of /Filter (stored and returned); without /Filter the
  // stored kind is returned unchanged.
  TVuZUVFilterTypes CheckFilterType();

  // Decodes the image into aBmp:
  //  - Flate: 24 bits per component (older files: rows as stored, blue first)
  //    or 8 with /DeviceRGB give a 24-bit bitmap, 8 otherwise an 8-bit one,
  //    anything else a 1-bit bitmap (/DeviceGray sense: bit 0 black);
  //    undecoded data is inflated first (once);
  //  - DCT: the decoded picture;
  //  - JBIG2: the decoded bits; a stream our decoder does not read (foreign
  //    layouts, global segments) gives a blank 1-bit bitmap of /Width x /Height;
  //  - CCITT fax, LZW, JPX: a blank 1-bit bitmap of /Width x /Height;
  //  - anything else: aBmp is left unchanged.
  // A missing or absurd /Width or /Height raises EPdfInvalidValue.
  void GetBitmap(Bitmap& aBmp);

  // Takes a copy of the stream's attributes and data (and whether the data is
  // already decoded); the filter kind is found again by CheckFilterType.
  void LoadFromParentObject(const TVuZUVStream& aPDFStream);

  TVuZUVFilterTypes FilterType() const { return FFilterType; }
  // Bits per pixel of the bitmap last encoded: 1, 8 or 24; 0 for other formats
  // and before any load.
  int32_t PixelFormatBits() const { return FPixelFormat; }
  int32_t JPEGQuality() const { return FJPEGQuality; }
  bool JBIG2PDFStyle() const { return FJBIG2PDFStyle; }
  void SetJBIG2PDFStyle(bool value) { FJBIG2PDFStyle = value; }

  // Largest decoded bitmap GetBitmap makes, in bytes of pixel data.
  static constexpr int64_t kMaxDecodedBytes = int64_t{256} << 20;

  // Steady-clock time the calling thread has spent inside the JBIG2 and JPEG
  // encoders of LoadFromBitmap, summed over all calls; the writer benchmark
  // reads it before and after writing a document.
  static std::chrono::nanoseconds EncoderTime();

 private:
  void EncodeFlate(const Bitmap& bmp);
  void EncodeDCT(const Bitmap& bmp);
  void EncodeJBIG2(const Bitmap& bmp);
  void AddImageSize(const Bitmap& bmp);

  TVuZUVFilterTypes FFilterType = ftUnSupport;
  int32_t FPixelFormat = 0;
  int32_t FJPEGQuality = 65;
  bool FJBIG2PDFStyle = false;
};

// A seal placed transparently on a page: four objects the caller numbers and
// writes (the image XObject, its soft mask, the indexed colour space and its
// palette). The caller sets the object numbers of the soft mask, colour space
// and palette before LoadFromBitmap, because the image refers to them; the
// masked image keeps owning all four.
class TVuZUVMaskedImage {
 public:
  // Opacity 255, transparent colour white.
  TVuZUVMaskedImage();

  // Builds the four objects from the seal bitmap:
  //  - a 1-bit seal: Flate rows under [/Indexed /DeviceRGB 255 P 0 R] whose
  //    palette is white, red, then black; bit 1 is a pixel whose colour is
  //    darker than mid-grey (the seal's ink);
  //  - any other seal: a progressive JPEG at quality 80 under /DeviceRGB.
  // The soft mask: Alpha is raised to 96 at least; Alpha 255 on a 1-bit seal
  // gives a 1-bit mask equal to the image data; otherwise an 8-bit mask, 0
  // where the pixel's colour is TransparentColor and Alpha (255 for Alpha 255)
  // elsewhere.
  void LoadFromBitmap(const Bitmap& bmp);

  TVuZUVStream* PDFImage() const { return FPDFImage.get(); }
  TVuZUVStream* PDFSMask() const { return FPDFSMask.get(); }
  TVuZUVArray* PDFColorSpace() const { return FPDFColorSpace.get(); }
  TVuZUVStream* PDFPalette() const { return FPDFPalette.get(); }
  void SetPDFSMask(std::unique_ptr<TVuZUVStream> value) { FPDFSMask = std::move(value); }
  void SetPDFColorSpace(std::unique_ptr<TVuZUVArray> value) { FPDFColorSpace = std::move(value); }
  void SetPDFPalette(std::unique_ptr<TVuZUVStream> value) { FPDFPalette = std::move(value); }

  uint8_t Alpha() const { return FAlpha; }
  void SetAlpha(uint8_t value) { FAlpha = value; }
  // Colour in the platform layout: red in the low byte, then green, then blue.
  uint32_t TransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(uint32_t value) { FTransparentColor = value; }
  // Bits per pixel of the seal last loaded (1, 8 or 24; 0 otherwise).
  int32_t PixelFormatBits() const { return FPixelFormat; }
  const Bitmap& SealBitmap() const { return FBitmap; }

  // The palette stream's 256 RGB entries: white, red, then 254 times black.
  static std::vector<uint8_t> SealPalette();

 private:
  void BuildImage();
  void BuildSoftMask();

  Bitmap FBitmap;
  std::unique_ptr<TVuZUVStream> FPDFImage;
  std::unique_ptr<TVuZUVStream> FPDFSMask;
  std::unique_ptr<TVuZUVStream> FPDFPalette;
  std::unique_ptr<TVuZUVArray> FPDFColorSpace;
  uint8_t FAlpha = 255;
  uint32_t FTransparentColor = 0x00FFFFFF;
  int32_t FPixelFormat = 0;
};

// A JPEG file wrapped as a DCT image XObject. The attributes start as
// /Filter /DCTDecode /Type /XObject /Subtype /Image /BitsPerComponent 8
// /ColorSpace /DeviceRGB; loading adds /Height, /Width and /Length. The data
// repeats a leading 18-byte JFIF APP0 segment as TVuZUVSuperImage's DCT
// images do (a file without one is stored as it is).
class TVuZUVJpegImage : public TVuZUVStream {
 public:
  TVuZUVJpegImage();
  static std::unique_ptr<TVuZUVJpegImage> CreateJPEG() {
    return std::make_unique<TVuZUVJpegImage>();
  }

  // Raises EPdfInvalidValue for data that is no readable JPEG.
  void LoadFromJPEGStream(std::span<const uint8_t> JPEGStream);
  // Raises EReadError for a file that cannot be read.
  void LoadFromFile(const std::string& JPEGFileName);

  // The attributes as they stand (no /Length recomputed) and the data as it is.
  void WriteValue(TMemoryStream& stream) override;
};

// FF D8, the 18 bytes after the start-of-image marker, then the JPEG from its
// third byte: the stored form of DCT images. JPEG data that does not start
// with a 16-byte JFIF APP0 segment is returned unchanged.
std::vector<uint8_t> RepeatJfifHeader(std::span<const uint8_t> jpeg);

}  // namespace pagrin
