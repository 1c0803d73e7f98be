/*
 * Defines the PDF object model and turns it into PDF syntax in a TMemoryStream. Each object type
 * writes its own body in WriteValue and copies itself in CloneTo, which builds the new object and
 * then calls CopyBaseTo for the shared type and number fields. Arrays and dictionaries own their
 * children through unique pointers and write them recursively. A dictionary keeps its elements in
 * insertion order and skips internal elements when writing. The signature dictionary records where
 * its /Contents value lands so that /ByteRange can be written from those offsets, and a stream
 * recomputes /Length on every write, compressing Flate data first. The free helpers escape literal
 * strings, hex-encode bytes and turn double-byte text into UTF-16BE hex.
 */
#include "VuZUVTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CheckedMath.h"
#include "Hex.h"
#include "MyZLib.h"
#include "VuZUVParser.h"
#include "CodePage.h"

namespace pagrin {

namespace {

// Bytes written as "#XX" in a name: outside the printable range, delimiters and "#".
bool NameNeedsEscape(uint8_t b) { return b < 33 || b > 126 || b == '#' || IsPdfDelimiter(b); }

// Offsets and lengths this model writes as 32-bit numbers.
int32_t Checked32(int64_t value, const char* what) {
  // CheckedNarrow gives nothing when the value does not fit in int32_t, and negative values are
  // refused as well, so the accepted range is 0 to 2^31-1.
  const std::optional<int32_t> v = CheckedNarrow<int32_t>(value);
  if (!v || *v < 0) {
    throw EPdfInvalidOperation(std::string(what) + " beyond 2 GiB cannot be written");
  }
  return *v;
}

void WriteTextString(const std::string& value, TMemoryStream& stream) {
  // Any byte from 0x81 to 0xFE selects the hex form; otherwise "a(b" is written as "(a\(b)".
  if (HasDoubleByteChars(value)) {
    // The hex body is the UnicodeTextPrefix units followed by the text as UTF-16BE code units.
    WriteRawString("<" + UnicodeTextPrefix() + TextToUnicodeHex(value) + ">", stream);
  } else {
    WriteRawString("(" + EscapeLiteral(value) + ")", stream);
  }
}

}  // namespace

// --- base ------------------------------------------------------------------

void TVuZUVBaseObject::WriteValue(TMemoryStream& /*stream*/) {}

// Only objects marked otIndirectObject get the "N G obj" frame, and the virtual WriteValue
// supplies the body. Object 5, generation 0, holding null is written as "5 0
// obj\r\nnull\r\nendobj\r\n".
void TVuZUVBaseObject::WriteValueToStream(TMemoryStream& stream) {
  if (FObjectType != otIndirectObject) {
    throw EPdfInvalidOperation("internal error wrong object type");
  }
  WriteRawString(
      std::to_string(FObjectNumber) + " " + std::to_string(FGenerationNumber) + " obj\r\n", stream);
  WriteValue(stream);
  WriteRawString("\r\nendobj\r\n", stream);
}

// Copies only the four shared fields. Every CloneTo calls it after constructing the copy, so the
// source's type and numbers replace whatever the constructor set.
void TVuZUVBaseObject::CopyBaseTo(TVuZUVBaseObject& dest) const {
  dest.FObjectType = FObjectType;
  dest.FObjType = FObjType;
  dest.FObjectNumber = FObjectNumber;
  dest.FGenerationNumber = FGenerationNumber;
}

// A plain base object carries no value, and its WriteValue writes nothing.
void TVuZUVBaseObject::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVBaseObject>();
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

// A virtual object carries only an object number and the otVirtualObject type. AddInternalItem
// stores one in place of any value that is not a direct object.
std::unique_ptr<TVuZUVVirtualObject> TVuZUVVirtualObject::CreateVirtual(int32_t objectId) {
  std::unique_ptr<TVuZUVVirtualObject> obj(new TVuZUVVirtualObject());
  obj->SetObjectNumber(objectId);
  obj->SetObjectType(otVirtualObject);
  return obj;
}

void TVuZUVVirtualObject::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  std::unique_ptr<TVuZUVVirtualObject> copy(new TVuZUVVirtualObject());
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

// --- scalar values ---------------------------------------------------------

TVuZUVIndirectObject::TVuZUVIndirectObject(int32_t extObjID, int32_t revision)
    : FExtObjID(extObjID), FRevision(revision) {
  SetObjType(otIndirect);
  SetObjectType(otIndirectObject);
}

// The reference is built from FExtObjID and FRevision, not from the base object number, e.g. "12 0
// R".
void TVuZUVIndirectObject::WriteValue(TMemoryStream& stream) {
  WriteRawString(std::to_string(FExtObjID) + " " + std::to_string(FRevision) + " R", stream);
}

void TVuZUVIndirectObject::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVIndirectObject>(FExtObjID, FRevision);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

TVuZUVBoolean::TVuZUVBoolean(bool value) : FValue(value) {
  SetObjType(otBoolean);
}

void TVuZUVBoolean::WriteValue(TMemoryStream& stream) {
  WriteRawString(FValue ? "true" : "false", stream);
}

void TVuZUVBoolean::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVBoolean>(FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

TVuZUVNull::TVuZUVNull() {
  SetObjType(otNull);
}

void TVuZUVNull::WriteValue(TMemoryStream& stream) {
  WriteRawString("null", stream);
}

void TVuZUVNull::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVNull>();
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

TVuZUVNumber::TVuZUVNumber(double value) : FValue(value) {
  SetObjType(otNumber);
}

// Rounds up through CeilInt: 2.1 gives 3 and -2.7 gives -2. A value beyond the int32_t range
// throws EConvertError.
int32_t TVuZUVNumber::IntValue() const {
  return CeilInt(FValue);
}

void TVuZUVNumber::WriteValue(TMemoryStream& stream) {
  WriteRawString(FloatToNativeStr(FValue), stream);
}

void TVuZUVNumber::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVNumber>(FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

void TVuZUVReal::WriteValue(TMemoryStream& stream) {
  WriteRawString(FloatToNativeStr(FValue), stream);
}

void TVuZUVReal::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVReal>(FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

void TVuZUVString::WriteValue(TMemoryStream& stream) {
  WriteTextString(FValue, stream);
}

void TVuZUVString::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVString>(FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

void TVuZUVText::WriteValue(TMemoryStream& stream) {
  WriteTextString(FValue, stream);
}

void TVuZUVText::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVText>(FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

// FValue is written between angle brackets as it stands, so it must already be hex text.
void TVuZUVSigDictContents::WriteValue(TMemoryStream& stream) {
  WriteRawString("<" + FValue + ">", stream);
}

void TVuZUVSigDictContents::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVSigDictContents>(FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

TVuZUVHexStream::TVuZUVHexStream() {
  SetObjType(otHexString);
}

// A null source leaves the buffer empty; otherwise the source's bytes are copied into FValue.
TVuZUVHexStream::TVuZUVHexStream(const TMemoryStream* value) : TVuZUVHexStream() {
  if (value != nullptr) FValue.Assign(value->View());
}

// Each byte becomes two hex digits through HexEncode.
void TVuZUVHexStream::WriteValue(TMemoryStream& stream) {
  WriteRawString("<" + StreamToHex(FValue) + ">", stream);
}

void TVuZUVHexStream::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVHexStream>(&FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

TVuZUVStreamString::TVuZUVStreamString() {
  SetObjType(otString);
}

TVuZUVStreamString::TVuZUVStreamString(const TMemoryStream* value) : TVuZUVStreamString() {
  if (value != nullptr) FValue.Assign(value->View());
}

// The bytes are escaped with EscapeLiteral but never switched to hex form, unlike TVuZUVString.
void TVuZUVStreamString::WriteValue(TMemoryStream& stream) {
  WriteRawString("(" + EscapeLiteral(FValue.View()) + ")", stream);
}

void TVuZUVStreamString::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVStreamString>(&FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

TVuZUVName::TVuZUVName(std::string value) : FValue(std::move(value)) {
  SetObjType(otName);
}

// Each byte that NameNeedsEscape picks becomes "#" plus AppendHex's two digits, so the name "A B#"
// is written as "/A#20B#23".
void TVuZUVName::WriteValue(TMemoryStream& stream) {
  std::string out = "/";
  out.reserve(FValue.size() + 1);
  for (char c : FValue) {
    const auto b = static_cast<uint8_t>(c);
    if (NameNeedsEscape(b)) {
      out += '#';
      AppendHex(out, b);
    } else {
      out += c;
    }
  }
  WriteRawString(out, stream);
}

void TVuZUVName::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVName>(FValue);
  CopyBaseTo(*copy);
  dest = std::move(copy);
}

// --- array -----------------------------------------------------------------

TVuZUVArray::TVuZUVArray() {
  SetObjType(otArray);
}

std::unique_ptr<TVuZUVArray> TVuZUVArray::CreateNumArray(std::span<const double> values) {
  auto arr = std::make_unique<TVuZUVArray>();
  for (double v : values) arr->AddNumberItem(v);
  return arr;
}

// Yields the first four items only when all four are TVuZUVNumber. Fewer than four items, or any
// other type among the first four, gives nothing; later items are ignored.
std::optional<std::array<const TVuZUVNumber*, 4>> FirstFourNumbers(const TVuZUVArray& array) {
  if (array.ItemCount() < 4) return std::nullopt;
  std::array<const TVuZUVNumber*, 4> numbers{};
  for (int k = 0; k < 4; ++k) {
    numbers[k] = dynamic_cast<const TVuZUVNumber*>(array.GetItems(k));
    if (numbers[k] == nullptr) return std::nullopt;
  }
  return numbers;
}

// A null item is ignored. When the array already owns the very same object, the new unique_ptr
// gives up ownership instead of deleting it, so the object keeps its one entry and is never freed
// twice.
void TVuZUVArray::AddItem(VuZUVObjectPtr item) {
  if (!item) return;
  for (const auto& existing : FArray) {
    if (existing.get() == item.get()) {
      (void)item.release();  // already ours: keep the one entry
      return;
    }
  }
  FArray.push_back(std::move(item));
}

void TVuZUVArray::AddNameItem(std::string name) {
  AddItem(std::make_unique<TVuZUVName>(std::move(name)));
}

void TVuZUVArray::AddNumberItem(double number) {
  AddItem(std::make_unique<TVuZUVNumber>(number));
}

void TVuZUVArray::AddIndirectItem(int32_t objID, int32_t revision) {
  AddItem(std::make_unique<TVuZUVIndirectObject>(objID, revision));
}

// Looks only at otName items, compares their stored value and returns the first match, still owned
// by the array.
TVuZUVName* TVuZUVArray::FindName(std::string_view name) const {
  for (const auto& item : FArray) {
    if (item->ObjType() != otName) continue;
    auto* n = dynamic_cast<TVuZUVName*>(item.get());
    if (n != nullptr && n->Value() == name) return n;
  }
  return nullptr;
}

bool TVuZUVArray::RemoveName(std::string_view name) {
  TVuZUVName* found = FindName(name);
  if (found == nullptr) return false;
  // Removes by pointer identity, so only the found entry goes even if another item holds the same
  // name.
  std::erase_if(FArray, [found](const VuZUVObjectPtr& p) { return p.get() == found; });
  return true;
}

// Hands every item over to the caller and leaves the array empty; discarding the result destroys
// the items.
std::vector<VuZUVObjectPtr> TVuZUVArray::Clear() {
  return std::exchange(FArray, {});
}

// Throws EPdfInvalidValue for an index outside 0 to ItemCount()-1; the pointer returned stays
// owned by the array.
TVuZUVBaseObject* TVuZUVArray::GetItems(int index) const {
  if (index < 0 || index >= ItemCount()) {
    throw EPdfInvalidValue("List index out of bounds (" + std::to_string(index) + ")");
  }
  return FArray[static_cast<std::size_t>(index)].get();
}

// Items are separated by one space, giving for example "[1 /A 2 0 R]".
void TVuZUVArray::WriteValue(TMemoryStream& stream) {
  WriteRawString("[", stream);
  for (std::size_t i = 0; i < FArray.size(); ++i) {
    if (i > 0) WriteRawString(" ", stream);
    FArray[i]->WriteToStream(stream);
  }
  WriteRawString("]", stream);
}

void TVuZUVArray::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVArray>();
  CopyBaseTo(*copy);
  // Each item is cloned, so the copy shares no objects with the original.
  for (const auto& item : FArray) copy->FArray.push_back(item->Clone());
  dest = std::move(copy);
}

// --- dictionary ------------------------------------------------------------

TVuZUVDictionaryElement::TVuZUVDictionaryElement(std::string key, VuZUVObjectPtr value,
                                                 bool isInternal)
    : FKey(std::make_unique<TVuZUVName>(std::move(key))),
      FValue(std::move(value)),
      FIsInternal(isInternal) {
  // An element never holds a null value, so its readers can dereference Value() without a check.
  if (!FValue) throw EPdfInvalidValue("internal error. wrong object.");
}

// Returns the previous value, so ownership of it passes to the caller.
VuZUVObjectPtr TVuZUVDictionaryElement::ReplaceValue(VuZUVObjectPtr value) {
  if (!value) throw EPdfInvalidValue("internal error. wrong object.");
  return std::exchange(FValue, std::move(value));
}

TVuZUVDictionary::TVuZUVDictionary() {
  SetObjType(otDictionary);
}

// A linear search that returns the first element with this key; AddItem and AddInternalItem remove
// any earlier element under the key, so only one is found.
TVuZUVBaseObject* TVuZUVDictionary::ValueByName(std::string_view key) const {
  for (const auto& e : FArray) {
    if (e->Key() == key) return e->Value();
  }
  return nullptr;
}

// A key holding null reads as absent, the same as a missing key.
TVuZUVBaseObject* TVuZUVDictionary::PresentValueByName(std::string_view key) const {
  TVuZUVBaseObject* value = ValueByName(key);
  return dynamic_cast<const TVuZUVNull*>(value) != nullptr ? nullptr : value;
}

// These typed lookups return null both when the key is missing and when its value has another
// type.
TVuZUVIndirectObject* TVuZUVDictionary::PdfIndirectByName(std::string_view key) const {
  return dynamic_cast<TVuZUVIndirectObject*>(ValueByName(key));
}
TVuZUVBoolean* TVuZUVDictionary::PdfBooleanByName(std::string_view key) const {
  return dynamic_cast<TVuZUVBoolean*>(ValueByName(key));
}
TVuZUVNumber* TVuZUVDictionary::PdfNumberByName(std::string_view key) const {
  return dynamic_cast<TVuZUVNumber*>(ValueByName(key));
}
TVuZUVText* TVuZUVDictionary::PdfTextByName(std::string_view key) const {
  return dynamic_cast<TVuZUVText*>(ValueByName(key));
}
TVuZUVReal* TVuZUVDictionary::PdfRealByName(std::string_view key) const {
  return dynamic_cast<TVuZUVReal*>(ValueByName(key));
}
TVuZUVString* TVuZUVDictionary::PdfStringByName(std::string_view key) const {
  return dynamic_cast<TVuZUVString*>(ValueByName(key));
}
TVuZUVName* TVuZUVDictionary::PdfNameByName(std::string_view key) const {
  return dynamic_cast<TVuZUVName*>(ValueByName(key));
}
TVuZUVDictionary* TVuZUVDictionary::PdfDictionaryByName(std::string_view key) const {
  return dynamic_cast<TVuZUVDictionary*>(ValueByName(key));
}
TVuZUVArray* TVuZUVDictionary::PdfArrayByName(std::string_view key) const {
  return dynamic_cast<TVuZUVArray*>(ValueByName(key));
}

// Searches from the end for the key. When the same object is already stored under it, the element
// is moved to the end. When a different value is stored, the search stops, and RemoveItem below
// deletes the old element with its value.
void TVuZUVDictionary::AddItem(std::string key, VuZUVObjectPtr value) {
  if (!value) throw EPdfInvalidValue("internal error. wrong object.");
  // The very object already under this key: move its element to the end
  // instead of freeing it and then storing a dangling pointer.
  for (auto it = FArray.rbegin(); it != FArray.rend(); ++it) {
    if ((*it)->Key() == key) {
      if ((*it)->Value() == value.get()) {
        (void)value.release();
        auto element = std::move(*it);
        FArray.erase(std::next(it).base());
        FArray.push_back(std::move(element));
        return;
      }
      break;
    }
  }
  auto element = std::make_unique<TVuZUVDictionaryElement>(std::move(key), std::move(value));
  // The key was moved into the element, so it is read back from there. Removing before appending
  // puts the new entry last.
  RemoveItem(element->Key());
  FArray.push_back(std::move(element));
}

void TVuZUVDictionary::AddStringItem(std::string key, NativeString value) {
  AddItem(std::move(key), std::make_unique<TVuZUVString>(std::move(value)));
}

void TVuZUVDictionary::AddNumberItem(std::string key, int32_t value) {
  AddItem(std::move(key), std::make_unique<TVuZUVNumber>(value));
}

void TVuZUVDictionary::AddNameItem(std::string key, std::string name) {
  AddItem(std::move(key), std::make_unique<TVuZUVName>(std::move(name)));
}

void TVuZUVDictionary::AddIndirectItem(std::string key, int32_t objID, int32_t objRevision) {
  AddItem(std::move(key), std::make_unique<TVuZUVIndirectObject>(objID, objRevision));
}

// Direct objects are moved out, leaving the caller's pointer null. Any other object stays with the
// caller, and the dictionary keeps only a virtual object with its number. The element is marked
// internal, so WriteValue never writes it.
void TVuZUVDictionary::AddInternalItem(std::string key, VuZUVObjectPtr& value) {
  if (!value) throw EPdfInvalidValue("internal error. wrong object.");
  RemoveItem(key);
  VuZUVObjectPtr held;
  if (value->ObjectType() != otDirectObject) {
    held = TVuZUVVirtualObject::CreateVirtual(value->ObjectNumber());
  } else {
    held = std::move(value);
  }
  FArray.push_back(
      std::make_unique<TVuZUVDictionaryElement>(std::move(key), std::move(held), true));
}

// Removes at most one element, the last one with this key; a missing key does nothing.
void TVuZUVDictionary::RemoveItem(std::string_view key) {
  for (auto it = FArray.rbegin(); it != FArray.rend(); ++it) {
    if ((*it)->Key() == key) {
      FArray.erase(std::next(it).base());
      return;
    }
  }
}

void TVuZUVDictionary::Clear() {
  FArray.clear();
}

TVuZUVDictionaryElement& TVuZUVDictionary::GetItems(int index) const {
  if (index < 0 || index >= ItemCount()) {
    throw EPdfInvalidValue("List index out of bounds (" + std::to_string(index) + ")");
  }
  return *FArray[static_cast<std::size_t>(index)];
}

// The key goes through a temporary TVuZUVName so its bytes are escaped like any name. A blank
// follows only when the value's NeedsBlankAfterKey asks for one.
void TVuZUVDictionary::WriteKeyAndValue(TMemoryStream& stream, TVuZUVDictionaryElement& element) {
  TVuZUVName(element.Key()).WriteValue(stream);
  if (element.Value()->NeedsBlankAfterKey()) WriteRawString(" ", stream);
  element.Value()->WriteToStream(stream);
}

// The hook that TVuZUVSigDict overrides to treat /Contents and /ByteRange specially.
void TVuZUVDictionary::WriteElement(TMemoryStream& stream, TVuZUVDictionaryElement& element) {
  WriteKeyAndValue(stream, element);
}

void TVuZUVDictionary::WriteValue(TMemoryStream& stream) {
  WriteRawString("<<", stream);
  for (auto& e : FArray) {
    if (!e->IsInternal()) WriteElement(stream, *e);
  }
  WriteRawString(">>", stream);
}

void TVuZUVDictionary::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVDictionary>();
  CopyBaseTo(*copy);
  // Keys are unique within a dictionary, so the elements are appended as they
  // are; going through AddItem would search the copy for every key.
  copy->FArray.reserve(FArray.size());
  for (const auto& e : FArray) {
    copy->FArray.push_back(
        std::make_unique<TVuZUVDictionaryElement>(e->Key(), e->Value()->Clone()));
  }
  dest = std::move(copy);
}

// --- signature dictionary --------------------------------------------------

void TVuZUVSigDict::WriteValue(TMemoryStream& stream) {
  // The position is checked against the 32-bit limit before anything is written. Clearing the flag
  // makes /ByteRange use only offsets from this write.
  Checked32(stream.Position(), "a signature offset");
  FContentsWritten = false;
  TVuZUVDictionary::WriteValue(stream);
}

void TVuZUVSigDict::WriteElement(TMemoryStream& stream, TVuZUVDictionaryElement& element) {
  if (element.Key() == "Contents") {
    TVuZUVName(element.Key()).WriteValue(stream);
    if (element.Value()->NeedsBlankAfterKey()) WriteRawString(" ", stream);
    // before is the offset where the /Contents value starts and after is the offset just past it.
    // They become the second and third numbers of /ByteRange.
    const int64_t before = stream.Position();
    element.Value()->WriteToStream(stream);
    const int64_t after = stream.Position();
    Checked32(after, "a signature offset");
    FByteRange2 = before;
    FByteRange3 = after;
    FContentsWritten = true;
    return;
  }
  if (element.Key() == "ByteRange") {
    // The byte ranges come from the /Contents placeholder written before it;
    // without it they would describe a previous write.
    if (!FContentsWritten) {
      throw EPdfInvalidOperation("signature /ByteRange written before /Contents");
    }
    TVuZUVName(element.Key()).WriteValue(stream);
    const std::string head = "[0 " + std::to_string(Checked32(FByteRange2, "a signature offset")) +
                             " " + std::to_string(Checked32(FByteRange3, "a signature offset")) +
                             " ";
    WriteRawString(head, stream);
    // Records the offset of the "XXX" placeholder that follows the first three numbers.
    FByteRange4Pos = stream.Position();
    // Pads so that head, "XXX]" and the spaces take at least 36 bytes. With head "[0 1000 9194 "
    // (13 bytes), 19 spaces follow "]".
    const std::size_t pad = head.size() < 32 ? 32 - head.size() : 0;
    WriteRawString("XXX]" + std::string(pad, ' '), stream);
    return;
  }
  WriteKeyAndValue(stream, element);
}

// --- stream ----------------------------------------------------------------

TVuZUVStream::TVuZUVStream() : FAttributes(std::make_unique<TVuZUVDictionary>()) {
  // The attributes dictionary starts out empty and is never null.
  SetObjType(otStream);
}

std::unique_ptr<TVuZUVDictionary> TVuZUVStream::SetAttributes(
    std::unique_ptr<TVuZUVDictionary> attributes) {
  // Refuses null so FAttributes can be dereferenced everywhere; the old dictionary goes back to
  // the caller.
  if (!attributes) throw EPdfInvalidValue("internal error. wrong object.");
  return std::exchange(FAttributes, std::move(attributes));
}

void TVuZUVStream::ReplaceAttributes(std::unique_ptr<TVuZUVDictionary> attributes) {
  (void)SetAttributes(std::move(attributes));
}

// Leaves the attributes holding only Length 0 and an empty Filter array, and empties the data.
void TVuZUVStream::Clear() {
  FAttributes->Clear();
  FAttributes->AddItem("Length", std::make_unique<TVuZUVNumber>(0));
  FAttributes->AddItem("Filter", std::make_unique<TVuZUVArray>());
  FStream.Clear();
}

// Writes the attributes dictionary, then "stream\r\n", the raw bytes and "\r\nendstream".
void TVuZUVStream::WriteFramed(TMemoryStream& stream, std::span<const uint8_t> bytes) {
  FAttributes->WriteToStream(stream);
  WriteRawString("stream\r\n", stream);
  stream.Write(bytes.data(), bytes.size());
  WriteRawString("\r\nendstream", stream);
}

void TVuZUVStream::WriteValue(TMemoryStream& stream) {
  // Flate data is held decoded and compressed on every write; anything else is
  // written as it stands, straight from the data buffer.
  TMemoryStream compressed;
  std::span<const uint8_t> bytes = FStream.Bytes();
  // FilterHas accepts /Filter as one name or as an array of names.
  if (FilterHas(FAttributes->ValueByName("Filter"), "FlateDecode")) {
    // The compressor reads from position 0, so the caller's position is saved and put back
    // afterwards.
    const int64_t keep = FStream.Position();
    FStream.SetPosition(0);
    CompressPdfStream(FStream, compressed, kZLevelMax);
    FStream.SetPosition(keep);
    bytes = compressed.Bytes();
  }
  // Length is the size of the bytes actually written, which is the compressed size when Flate
  // applies.
  const int32_t length = Checked32(static_cast<int64_t>(bytes.size()), "a stream length");
  FAttributes->RemoveItem("Length");
  // AddNumberItem also removes any old entry and appends, so Length is written after the other
  // attributes.
  FAttributes->AddNumberItem("Length", length);
  WriteFramed(stream, bytes);
}

void TVuZUVStream::CloneTo(VuZUVObjectPtr& dest) const {
  dest.reset();
  auto copy = std::make_unique<TVuZUVStream>();
  CopyBaseTo(*copy);
  VuZUVObjectPtr attrs = FAttributes->Clone();
  copy->ReplaceAttributes(
      std::unique_ptr<TVuZUVDictionary>(static_cast<TVuZUVDictionary*>(attrs.release())));
  // The data bytes are copied into the clone's own buffer.
  copy->FStream.Assign(FStream.View());
  // The copy holds the same bytes, so it is just as decoded as the original.
  copy->FStreamDecoded = FStreamDecoded;
  dest = std::move(copy);
}

// --- helpers ---------------------------------------------------------------

void WriteRawString(std::string_view text, TMemoryStream& stream) {
  stream.WriteString(text);
}

// Null or any object other than an array or a name gives false, e.g. /Filter /FlateDecode and
// /Filter [/FlateDecode] both match "FlateDecode".
bool FilterHas(const TVuZUVBaseObject* filter, std::string_view name) {
  if (const auto* arr = dynamic_cast<const TVuZUVArray*>(filter)) {
    return arr->FindName(name) != nullptr;
  }
  if (const auto* n = dynamic_cast<const TVuZUVName*>(filter)) return n->Value() == name;
  return false;
}

std::string StreamToHex(const TMemoryStream& stream) {
  return HexEncode(stream.Bytes());
}

std::string StrToHex(std::string_view text) {
  return HexEncode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string IntToNativeHex(int64_t value, int digits) {
  // A negative value is reinterpreted as its two's-complement uint64_t bit pattern.
  return HexEncodeNumber(static_cast<uint64_t>(value), digits);
}

// Returns false for bytes that are written unchanged. For the others, text becomes a backslash
// plus one character, e.g. byte 13 becomes "\r".
bool EscapeLiteralChar(uint8_t byte, std::string& text) {
  char c = 0;
  switch (byte) {
    case '(':
      c = '(';
      break;
    case ')':
      c = ')';
      break;
    case '\\':
      c = '\\';
      break;
    case 13:
      c = 'r';
      break;
    case 10:
      c = 'n';
      break;
    case 9:
      c = 't';
      break;
    case 8:
      c = 'b';
      break;
    case 12:
      c = 'f';
      break;
    default:
      return false;
  }
  text = {'\\', c};
  return true;
}

// Reserves an eighth extra room for escapes; "a(b)" becomes "a\(b\)".
std::string EscapeLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::string esc;
  for (char c : text) {
    if (EscapeLiteralChar(static_cast<uint8_t>(c), esc)) {
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

// Replaces the whole of dest with the escaped source and returns 1 in every case.
int EscapeLiteralStream(const TMemoryStream& source, TMemoryStream& dest) {
  const std::string escaped = EscapeLiteral(source.View());
  dest.Clear();
  dest.WriteString(escaped);
  return 1;
}

std::string UnicodeTextPrefix() {
  // FEFF is the UTF-16BE byte order mark, and the language code "GB" in hex stands between two
  // 001B escape units.
  return "FEFF001B" + StrToHex("GB") + "001B";
}

// Converts the GBK text to UTF-8, decodes it code point by code point and writes each point as
// UTF-16BE hex.
std::string TextToUnicodeHex(std::string_view text) {
  const std::string utf8 = GbkToUtf8(text);
  std::string out;
  out.reserve(utf8.size() * 4);
  const auto unit = [&out](uint32_t u) {
    AppendHex(out, static_cast<uint8_t>(u >> 8));
    AppendHex(out, static_cast<uint8_t>(u & 0xFF));
  };
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    std::size_t len = DecodeUtf8(utf8, i, cp);
    // An undecodable byte becomes U+FFFD and one byte is consumed, so the loop always advances.
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    // Points from U+10000 up become a surrogate pair. For U+1F600, v is 0xF600, giving D83D then
    // DE00.
    if (cp >= 0x10000) {
      const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(cp));
    }
  }
  return out;
}

// True when any byte lies from 0x81 to 0xFE; the check is per byte, so UTF-8 sequences such as C3
// A9 also match.
bool HasDoubleByteChars(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<uint8_t>(c);
    return b >= 0x81 && b <= 0xFE;
  });
}

// Rounds up before narrowing: 3.2 gives 4 and 3.0 gives 3. A result beyond the int32_t range
// throws EConvertError.
int32_t CeilInt(double x) {
  const std::optional<int32_t> v = CheckedNarrow<int32_t>(std::ceil(x));
  if (!v) throw EConvertError("number out of the 32-bit integer range");
  return *v;
}

}  // namespace pagrin
