// Loading a PDF file: header, cross-reference tables and streams (with hybrid
// files and object streams), catalog and page tree, and object access.
//
// Files from outside are untrusted: /Prev chains, page trees and object streams
// are followed with cycle guards and depth limits, indexes and offsets are
// checked, and inflating goes through the capped decoder of the parser.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "AtomicFile.h"
#include "Errors.h"
#include "PdfFileEnd.h"
#include "PdfTokenizer.h"
#include "VuZUV.h"

namespace pagrin {

namespace {

constexpr int64_t kHeaderWindow = 1024;
// Longest /Prev chain and deepest page tree followed.
constexpr int kMaxXrefSections = 1024;
// How far after an entry's offset the "obj" keyword may lie. Offsets that are
// a few bytes off still read; a bogus offset costs a short search, not one
// through the rest of the file for every object.
constexpr int64_t kObjKeywordWindow = 1024;
constexpr int kMaxPageTreeDepth = 256;

// Why a file is refused (UTF-8; ErrorMessage holds them as GBK).
const char kNotPdfName[] = "[文件类型错误]文件扩展名不是.pdf";
const char kFileUnreadable[] = "[文件读取错误]文件不存在或无法读取";
const char kHeaderNotFound[] = "[文件结构错误]找不到PDF文件头";
const char kHeaderWithoutVersion[] = "[文件结构错误]PDF文件头没有版本号";
const char kXrefLoops[] = "[文件结构错误]交叉引用表循环引用";
const char kXrefChainTooLong[] = "[文件结构错误]交叉引用表的/Prev链过长";
const char kXrefTableDamaged[] = "[文件结构错误]交叉引用表格式错误";
const char kTrailerNotFound[] = "[文件结构错误]交叉引用表后找不到trailer";
const char kTrailerDamaged[] = "[文件结构错误]trailer不是合法的字典";
const char kXrefStreamUndecodable[] = "[文件结构错误]交叉引用流无法解压";
const char kCatalogDamaged[] = "[文件结构错误]文档目录(/Root)不是字典";
const char kPagesMissing[] = "[文件结构错误]文档目录缺少页面树(/Pages)";
const char kPageTreeTooDeep[] = "[文件结构错误]页面树层数过多";
const char kPageTreeLoops[] = "[文件结构错误]页面树循环引用";
const char kPageListedTwice[] = "[文件结构错误]页面树中同一页面出现两次";
const char kPageNodeDamaged[] = "[文件结构错误]页面树节点不是字典";
const char kPageKidWithoutType[] = "[文件结构错误]页面树节点缺少/Type";
const char kFileDamaged[] = "[文件结构错误]PDF文件格式错误";
const char kOutOfMemory[] = "[内存不足]无法读取PDF文件";

std::string ObjectDamaged(int32_t id) {
  return "[文件结构错误]第" + std::to_string(id) + "号对象格式错误";
}

std::string ObjectValueOutOfRange(int32_t id) {
  return "[文件结构错误]第" + std::to_string(id) + "号对象的数值超出范围";
}

std::string_view ViewOf(const TMemoryStream& s) {
  return s.View();
}

int32_t RefNumber(const TVuZUVBaseObject* value) {
  if (const auto* ref = dynamic_cast<const TVuZUVIndirectObject*>(value)) return ref->ExtObjID();
  return -1;
}

NativeString TextOf(const TVuZUVBaseObject* value) {
  if (const auto* s = dynamic_cast<const TVuZUVStreamString*>(value)) {
    return PdfTextToNative(s->Value());
  }
  if (const auto* h = dynamic_cast<const TVuZUVHexStream*>(value)) {
    return PdfTextToNative(h->Value());
  }
  if (const auto* t = dynamic_cast<const TVuZUVString*>(value)) return t->Value();
  return {};
}

// Integer of a number object rounded up; `def` for anything else.
int32_t CeilOf(const TVuZUVBaseObject* value, int32_t def) {
  if (const auto* n = dynamic_cast<const TVuZUVNumber*>(value)) return n->IntValue();
  return def;
}

// The "obj" keyword at most kObjKeywordWindow bytes after `from`, or -1.
int64_t FindObjKeyword(const TMemoryStream& stream, int64_t from) {
  if (from < 0 || from >= stream.Size()) return -1;
  const PdfTokenizer t(stream.Bytes(), static_cast<std::size_t>(from), PdfLexMode::Xref);
  const auto at = t.FindWithin("obj", static_cast<std::size_t>(kObjKeywordWindow));
  return at ? static_cast<int64_t>(*at) : -1;
}

// A file offset or count from a number object; -1 when it is negative or too
// large for any file, so that no out-of-range value reaches a conversion.
int64_t WholeNumber(const TVuZUVNumber& n) {
  const double v = n.Value();
  if (!(v >= 0 && v <= 9.0e15)) return -1;
  return static_cast<int64_t>(v);
}

int64_t BigEndian(const uint8_t* p, int width) {
  int64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// The highest object number a trailer's /Size leaves for the file's own
// objects (/Size - 1, a fraction rounded up), or -1 without a positive /Size.
// A /Size beyond the 32-bit numbers counts as their end, so that no number is
// left for new objects rather than one the file may hold.
int32_t HighestNumberOfSize(const TVuZUVDictionary& trailer) {
  const TVuZUVNumber* size = trailer.PdfNumberByName("Size");
  if (size == nullptr) return -1;
  const double count = std::ceil(size->Value());
  if (!(count >= 1)) return -1;
  if (count >= INT32_MAX) return INT32_MAX - 1;
  return static_cast<int32_t>(count) - 1;
}

}  // namespace

// --- load ------------------------------------------------------------------

bool TVuZUVDocument::LoadFromFile(const std::filesystem::path& FileName) {
  FErrorMessage.clear();
  std::string ext = FileName.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (ext != ".PDF") {
    FErrorMessage = StrToNative(kNotPdfName);
    return false;
  }
  TMemoryStream src;
  try {
    src.Assign(ReadWholeFile(FileName));
  } catch (const std::exception&) {
    FErrorMessage = StrToNative(kFileUnreadable);
    return false;
  }
  return LoadFromStream(src);
}

void TVuZUVDocument::RefuseLoad(std::string_view reason, ErrorContext context) {
  FErrorMessage = StrToNative(reason);
  throw EReadError(std::string(reason), context);
}

bool TVuZUVDocument::LoadFromStream(TMemoryStream& Src) {
  FErrorMessage.clear();
  try {
    FPDFKeyWord.clear();
    FUnkownSource = true;
    FFingerPrintPending = false;
    FStream.Clear();
    FEOFPositions.clear();
    ClearLists();
    FLastID = 0;
    FEncrypted = false;
    // Every load starts its revision records afresh.
    FOldVersionSize.clear();
    FStream.Assign(Src.View());
    // The renderer holds its own copy of every file loaded, read or not.
    if (FQPL) FQPL->LoadFromData(ViewOf(FStream));
    FStartPos = 0;
    LocateXref(ReadVersion());
    BuildXrefIndex();
    ReadDocumentInfo();
    ReadCatalog();
    FUpdateMode = true;
    FStreamSize = FStream.Size();
    FFingerPrintPending = true;
    return true;
  } catch (const std::bad_alloc&) {
    FErrorMessage = StrToNative(kOutOfMemory);
  } catch (const std::exception&) {
    // Every refusal names its reason; anything else is a damaged file.
    if (FErrorMessage.empty()) FErrorMessage = StrToNative(kFileDamaged);
  }
  return false;
}

std::size_t TVuZUVDocument::ReadVersion() {
  const std::string_view all = ViewOf(FStream);
  std::string_view head = all.substr(0, static_cast<std::size_t>(kHeaderWindow));
  const std::size_t zero = head.find('\0');
  if (zero != std::string_view::npos) head = head.substr(0, zero);
  const std::size_t at = head.find("%PDF-");
  if (at == std::string_view::npos || at + 8 > head.size()) RefuseLoad(kHeaderNotFound);
  const int major = static_cast<uint8_t>(head[at + 5]);
  const int minor = static_cast<uint8_t>(head[at + 7]);
  if (!IsDecimalDigit(major) || !IsDecimalDigit(minor)) RefuseLoad(kHeaderWithoutVersion);
  FPDFVersion = FloatToNativeStr((major - '0') + (minor - '0') / 10.0);
  return at;
}

void TVuZUVDocument::LocateXref(std::size_t header) {
  FXrefSearchBytes = 0;
  // One reading of the bytes from the header on finds the file's end and
  // every revision's "%%EOF".
  const PdfFileView view(FStream.Bytes(), header, FXrefSearchBytes);
  const FileEnd end = ClosingEnd(view, FXrefSearchBytes);
  if (end.refusal != nullptr) RefuseLoad(end.refusal);
  FFileEofs = view.Eofs();
  FXrefOffset = ReadXrefSection(end.xrefOffset, 0);
  FFileEofs.clear();
}

int64_t TVuZUVDocument::ReadXrefSection(int64_t offset, int depth) {
  const XrefData data = XrefDataAt(FStream.Bytes(), offset, FXrefSearchBytes);
  if (data.kind == XrefKind::None) RefuseLoad(data.refusal, ErrorContext::AtOffset(offset));
  if (depth >= kMaxXrefSections) RefuseLoad(kXrefChainTooLong, ErrorContext::AtOffset(offset));
  const auto start = static_cast<int64_t>(data.start);
  if (!FVisitedSections.insert(start).second)
    RefuseLoad(kXrefLoops, ErrorContext::AtOffset(offset));
  if (data.kind == XrefKind::Table) {
    ReadXrefTable(start, depth);
  } else {
    ReadXrefStream(static_cast<int64_t>(data.body), data.number, depth);
  }
  return start;
}

void TVuZUVDocument::RecordRevision(int64_t from) {
  const std::optional<std::size_t> eof =
      RevisionEofAfter(FFileEofs, static_cast<std::size_t>(from));
  if (!eof) return;
  FEOFPositions.push_back(static_cast<int64_t>(*eof) + 4);
  FOldVersionSize.push_back(static_cast<int64_t>(*eof) + 5);
}

void TVuZUVDocument::TakeTrailerIDs(const TVuZUVDictionary& trailer) {
  // New objects are numbered above every number the file may hold: the
  // highest listed entry, and what any revision's /Size counts, which also
  // covers objects no section lists (a cross-reference stream need not list
  // itself).
  FLastID = std::max(FLastID, HighestNumberOfSize(trailer));
  if (const int32_t id = RefNumber(trailer.ValueByName("Root")); id >= 0) FRootID = id;
  if (const int32_t id = RefNumber(trailer.ValueByName("Encrypt")); id >= 0) FEncryptID = id;
  if (trailer.PresentValueByName("Encrypt") != nullptr) FEncrypted = true;
  if (const int32_t id = RefNumber(trailer.ValueByName("Info")); id >= 0) FInfoID = id;
}

void TVuZUVDocument::ReadXrefTable(int64_t offset, int depth) {
  RecordRevision(offset);
  PdfTokenizer t(FStream.Bytes(), static_cast<std::size_t>(offset), PdfLexMode::Xref);
  if (!t.StartsWith("xref")) RefuseLoad(kXrefNotFound);
  t.Skip(4);
  auto readNumber = [this, &t]() -> int64_t {
    const auto v = t.ReadLineInteger();
    if (!v || *v > INT32_MAX)
      RefuseLoad(kXrefTableDamaged, ErrorContext::AtOffset(int64_t(t.Pos())));
    return *v;
  };
  const std::size_t sectionStart = FXref.size();
  t.SkipBlanks();
  while (!t.StartsWith("trailer")) {
    if (t.AtEnd()) RefuseLoad(kTrailerNotFound);
    const int64_t first = readNumber();
    const int64_t count = readNumber();
    if (first + count > INT32_MAX) RefuseLoad(kXrefTableDamaged);
    // Each entry needs at least 18 bytes, so the count is bounded by the data.
    if (count > static_cast<int64_t>(t.Remaining() / 18) + 1) RefuseLoad(kXrefTableDamaged);
    t.SkipBlanks();
    for (int64_t i = 0; i < count; ++i) {
      const auto lineAt = static_cast<int64_t>(t.Pos());
      const PdfXrefLine line = t.ReadXrefLine();
      if (!line.complete) RefuseLoad(kXrefTableDamaged, ErrorContext::AtOffset(int64_t(t.Pos())));
      // An entry is in use or free, and either kind has both number columns:
      // any other type byte or column is damage, not a free entry. A free
      // entry's generation is whatever its writer put there (MuPDF, PDFium
      // and Word give the head of the free list 65536); an entry in use
      // names a generation of 16 bits.
      if ((!line.inUse && !line.free) || !line.offset || !line.generation ||
          (line.inUse && *line.generation > 65535)) {
        RefuseLoad(kXrefTableDamaged, ErrorContext::AtOffset(lineAt));
      }
      auto entry = std::make_unique<TVuZUVObject>();
      entry->Index = static_cast<int32_t>(first + i);
      if (line.inUse) {
        entry->StreamOffset = *line.offset;
        entry->Revision = static_cast<uint16_t>(*line.generation);
      } else {
        entry->FreeObject = true;
      }
      FLastID = std::max(FLastID, entry->Index);
      FXref.push_back(std::move(entry));
    }
    t.SkipBlanks();
  }
  const std::size_t sectionEnd = FXref.size();
  t.Skip(7);
  VuZUVObjectPtr trailerObj;
  try {
    FParser.LoadFromStreamStatic(FStream, static_cast<int64_t>(t.Pos()), 0);
    trailerObj = std::move(FParser.AObject);
  } catch (const EToolkitError& e) {
    RefuseLoad(kTrailerDamaged, ErrorContext::AtOffset(e.Offset()));
  }
  const auto* trailer = dynamic_cast<const TVuZUVDictionary*>(trailerObj.get());
  if (trailer == nullptr) RefuseLoad(kTrailerDamaged);

  if (const TVuZUVNumber* stm = trailer->PdfNumberByName("XRefStm")) {
    const std::size_t streamStart = FXref.size();
    const XrefData data = XrefDataAt(FStream.Bytes(), WholeNumber(*stm), FXrefSearchBytes);
    if (data.kind == XrefKind::Table) RefuseLoad(kXrefStreamDamaged);
    if (data.kind == XrefKind::None) RefuseLoad(data.refusal);
    if (!FVisitedSections.insert(static_cast<int64_t>(data.start)).second) RefuseLoad(kXrefLoops);
    ReadXrefStream(static_cast<int64_t>(data.body), data.number, depth + 1, /*hybridPart=*/true);
    // A hybrid table may list as free the objects that only its stream knows;
    // the stream's in-use entry must not be hidden behind the free one.
    std::unordered_set<int32_t> inStream;
    for (std::size_t i = streamStart; i < FXref.size(); ++i) {
      if (!FXref[i]->FreeObject) inStream.insert(FXref[i]->Index);
    }
    std::vector<std::unique_ptr<TVuZUVObject>> kept;
    for (std::size_t i = 0; i < FXref.size(); ++i) {
      const bool hidden = i >= sectionStart && i < sectionEnd && FXref[i]->FreeObject &&
                          inStream.count(FXref[i]->Index) != 0;
      if (!hidden) kept.push_back(std::move(FXref[i]));
    }
    FXref = std::move(kept);
    FUseXrefStream = false;
  }
  if (const TVuZUVNumber* prev = trailer->PdfNumberByName("Prev")) {
    ReadXrefSection(WholeNumber(*prev), depth + 1);
  }
  TakeTrailerIDs(*trailer);
}

void TVuZUVDocument::ReadXrefStream(int64_t body, int32_t number, int depth, bool hybridPart) {
  if (!hybridPart) RecordRevision(body);
  // The stream object's own number is taken whether or not it is listed.
  FLastID = std::max(FLastID, number);
  VuZUVObjectPtr obj;
  try {
    DecodeOnLoadScope decode(true);
    FParser.LoadFromStreamStatic(FStream, body, 0);
    obj = std::move(FParser.AObject);
  } catch (const EToolkitError& e) {
    RefuseLoad(kXrefStreamDamaged, ErrorContext::AtOffset(e.Offset()));
  }
  auto* st = dynamic_cast<TVuZUVStream*>(obj.get());
  if (st == nullptr) RefuseLoad(kXrefStreamDamaged);
  // The parser stops after "endstream" when it follows the /Length bytes; a
  // /Length that runs past the data (or stops short of it) is damage, not
  // rows to read.
  const int64_t dataEnd = FStream.Position();
  if (dataEnd < 9 ||
      ViewOf(FStream).substr(static_cast<std::size_t>(dataEnd - 9), 9) != "endstream") {
    RefuseLoad(kXrefStreamDamaged, ErrorContext::AtOffset(dataEnd));
  }
  const TVuZUVDictionary& dict = *st->Attributes();
  if (dict.PresentValueByName("Filter") != nullptr && !st->StreamDecoded()) {
    RefuseLoad(kXrefStreamUndecodable);
  }
  const TVuZUVArray* w = dict.PdfArrayByName("W");
  if (w == nullptr || w->ItemCount() != 3) RefuseLoad(kXrefStreamDamaged);
  int widths[3] = {0, 0, 0};
  int rowLength = 0;
  for (int i = 0; i < 3; ++i) {
    const auto* n = dynamic_cast<const TVuZUVNumber*>(w->GetItems(i));
    if (n == nullptr || n->Value() < 0 || n->Value() > 9) RefuseLoad(kXrefStreamDamaged);
    widths[i] = static_cast<int>(n->Value());
    rowLength += widths[i];
  }
  if (rowLength > 9 || rowLength == 0) RefuseLoad(kXrefStreamDamaged);
  std::vector<std::pair<int64_t, int64_t>> sections;
  if (const TVuZUVArray* index = dict.PdfArrayByName("Index")) {
    for (int i = 0; i + 1 < index->ItemCount(); i += 2) {
      const auto* a = dynamic_cast<const TVuZUVNumber*>(index->GetItems(i));
      const auto* b = dynamic_cast<const TVuZUVNumber*>(index->GetItems(i + 1));
      if (a == nullptr || b == nullptr) RefuseLoad(kXrefStreamDamaged);
      sections.emplace_back(WholeNumber(*a), WholeNumber(*b));
    }
  } else {
    const TVuZUVNumber* size = dict.PdfNumberByName("Size");
    if (size == nullptr) RefuseLoad(kXrefStreamDamaged);
    sections.emplace_back(0, WholeNumber(*size));
  }
  const std::span<const uint8_t> data = st->Stream().Bytes();
  std::size_t pos = 0;
  for (const auto& [first, count] : sections) {
    if (first < 0 || count < 0 || first + count > INT32_MAX) RefuseLoad(kXrefStreamDamaged);
    for (int64_t i = 0; i < count; ++i) {
      // Data shorter than the rows listed is damage: no section is read in part.
      if (pos + static_cast<std::size_t>(rowLength) > data.size()) RefuseLoad(kXrefStreamDamaged);
      const uint8_t* row = data.data() + pos;
      pos += static_cast<std::size_t>(rowLength);
      const int64_t type = widths[0] == 0 ? 1 : BigEndian(row, widths[0]);
      const int64_t f2 = BigEndian(row + widths[0], widths[1]);
      const int64_t f3 = widths[2] == 0 ? 0 : BigEndian(row + widths[0] + widths[1], widths[2]);
      auto entry = std::make_unique<TVuZUVObject>();
      entry->Index = static_cast<int32_t>(first + i);
      if (type == 0) {
        entry->FreeObject = true;
      } else if (type == 1) {
        entry->StreamOffset = f2;
        entry->Revision = static_cast<uint16_t>(f3);
      } else if (type == 2) {
        if (f2 > INT32_MAX || f3 > INT32_MAX) continue;
        entry->Compressed = true;
        entry->HostObjectID = static_cast<int32_t>(f2);
        entry->IndexInHostObject = static_cast<int32_t>(f3);
        entry->StreamOffset = f2;
        entry->Revision = static_cast<uint16_t>(f3);
      } else {
        continue;
      }
      FLastID = std::max(FLastID, entry->Index);
      FXref.push_back(std::move(entry));
    }
  }
  if (!hybridPart) {
    if (const TVuZUVNumber* prev = dict.PdfNumberByName("Prev")) {
      ReadXrefSection(WholeNumber(*prev), depth + 1);
    }
  }
  TakeTrailerIDs(dict);
  FUseXrefStream = true;
}

void TVuZUVDocument::BuildXrefIndex() {
  FXrefIndex.clear();
  FXrefIndex.reserve(FXref.size());
  for (std::size_t i = 0; i < FXref.size(); ++i) FXrefIndex.try_emplace(FXref[i]->Index, i);
}

void TVuZUVDocument::ReadDocumentInfo() {
  if (FInfoID <= 0) return;
  VuZUVObjectPtr info;
  ReadLoadObject(FInfoID, info);
  const auto* dict = dynamic_cast<const TVuZUVDictionary*>(info.get());
  if (dict == nullptr) return;
  auto take = [dict](std::string_view key, NativeString& field) {
    if (const TVuZUVBaseObject* v = dict->ValueByName(key)) field = TextOf(v);
  };
  take("Keywords", FPDFKeyWord);
  take("Producer", FDocumentProducer);
  take("Title", FDocumentTitle);
  take("Subject", FDocumentSubject);
}

void TVuZUVDocument::ReadCatalog() {
  VuZUVObjectPtr root;
  ReadLoadObject(FRootID, root);
  const auto* catalog = dynamic_cast<const TVuZUVDictionary*>(root.get());
  if (catalog == nullptr) RefuseLoad(kCatalogDamaged);
  if (const int32_t id = RefNumber(catalog->ValueByName("ExtraInfo")); id >= 0) {
    FExtraInfoID = id;
    try {
      GetExtraInfo();
    } catch (const EToolkitError&) {
      RefuseLoad(ObjectDamaged(id));
    }
  }
  FPagesID = RefNumber(catalog->ValueByName("Pages"));
  FOutlinesID = std::max(0, RefNumber(catalog->ValueByName("Outlines")));
  FNamesID = std::max(0, RefNumber(catalog->ValueByName("Names")));
  FAcroFormID = std::max(0, RefNumber(catalog->ValueByName("AcroForm")));
  if (FPagesID < 0) RefuseLoad(kPagesMissing);
  ReadPageTree(FPagesID, 0, InheritedPageAttributes{});
}

namespace {

// A /MediaBox value (the reference followed) as a box; false when it is none.
bool BoxOf(const TVuZUVBaseObject* value, PdfIntRect& box) {
  const auto* arr = dynamic_cast<const TVuZUVArray*>(value);
  if (arr == nullptr || arr->ItemCount() != 4) return false;
  const auto n = FirstFourNumbers(*arr);
  if (!n) return false;
  box = {(*n)[0]->IntValue(), (*n)[1]->IntValue(), (*n)[2]->IntValue(), (*n)[3]->IntValue()};
  return true;
}

}  // namespace

// The node's own /MediaBox and /Rotate over the inherited ones; a number
// beyond the 32-bit range refuses the file.
void TVuZUVDocument::ReadPageAttributes(int32_t id, const TVuZUVDictionary& node,
                                        InheritedPageAttributes& attributes) {
  VuZUVObjectPtr boxValue;
  try {
    PdfIntRect box;
    if (ReadLoadValue(node, "MediaBox", boxValue) && BoxOf(boxValue.get(), box)) {
      attributes.MediaBox = box;
    }
    attributes.Rotate = CeilOf(node.ValueByName("Rotate"), attributes.Rotate);
  } catch (const EConvertError&) {
    RefuseLoad(ObjectValueOutOfRange(id));
  }
}

void TVuZUVDocument::ReadPageTree(int32_t node, int depth,
                                  const InheritedPageAttributes& inherited) {
  if (depth >= kMaxPageTreeDepth) RefuseLoad(kPageTreeTooDeep);
  if (!FVisitedPageNodes.insert(node).second) RefuseLoad(kPageTreeLoops);
  VuZUVObjectPtr obj;
  ReadLoadObject(node, obj);
  const auto* dict = dynamic_cast<const TVuZUVDictionary*>(obj.get());
  if (dict == nullptr) RefuseLoad(kPageNodeDamaged);
  // This node's own values replace the inherited ones for its whole subtree only.
  InheritedPageAttributes here = inherited;
  ReadPageAttributes(node, *dict, here);
  VuZUVObjectPtr kidsObj;
  ReadLoadValue(*dict, "Kids", kidsObj);
  const auto* kids = dynamic_cast<const TVuZUVArray*>(kidsObj.get());
  if (kids != nullptr) {
    for (int i = 0; i < kids->ItemCount(); ++i) {
      const int32_t kidID = RefNumber(kids->GetItems(i));
      VuZUVObjectPtr kidObj;
      ReadLoadObject(kidID, kidObj);
      const auto* kid = dynamic_cast<const TVuZUVDictionary*>(kidObj.get());
      const TVuZUVName* type = kid != nullptr ? kid->PdfNameByName("Type") : nullptr;
      if (type == nullptr) RefuseLoad(kPageKidWithoutType);
      if (type->Value() == "Pages") {
        ReadPageTree(kidID, depth + 1, here);
        continue;
      }
      if (!FVisitedPageNodes.insert(kidID).second) RefuseLoad(kPageListedTwice);
      auto page = std::make_unique<TVuZUVPage>();
      page->Index = kidID;
      InheritedPageAttributes own = here;
      ReadPageAttributes(kidID, *kid, own);
      page->MediaBox = own.MediaBox;
      page->Rotate = own.Rotate;
      FPages.push_back(std::move(page));
    }
  }
  try {
    FPageCount = CeilOf(dict->ValueByName("Count"), 0);
  } catch (const EConvertError&) {
    RefuseLoad(ObjectValueOutOfRange(node));
  }
}

void TVuZUVDocument::ReadLoadObject(int32_t ObjId, VuZUVObjectPtr& AObj) {
  try {
    GetObject(ObjId, AObj);
  } catch (const EToolkitError& e) {
    RefuseLoad(ObjectDamaged(ObjId), ErrorContext::InObject(ObjId, e.Offset()));
  }
}

bool TVuZUVDocument::ReadLoadValue(const TVuZUVDictionary& aDictObj, std::string_view aName,
                                   VuZUVObjectPtr& AObj) {
  try {
    return GetDictValueObject(aDictObj, aName, AObj);
  } catch (const EToolkitError& e) {
    // Only following a reference parses anything.
    const int32_t id = RefNumber(aDictObj.ValueByName(aName));
    RefuseLoad(ObjectDamaged(id), ErrorContext::InObject(id, e.Offset()));
  }
}

// --- object access ------------------------------------------------------------

const TVuZUVObject* TVuZUVDocument::FindEntry(int32_t ObjId) const {
  const auto it = FXrefIndex.find(ObjId);
  if (it != FXrefIndex.end()) return FXref[it->second].get();
  // Before the index is built (while the chain is read) the list is searched.
  if (FXrefIndex.empty()) {
    for (const auto& e : FXref) {
      if (e->Index == ObjId) return e.get();
    }
  }
  return nullptr;
}

void TVuZUVDocument::UnpackObjectStream(int32_t hostID) {
  FObjStmCacheID = hostID;
  FObjStmCacheData.clear();
  FObjStmCacheOffsets.clear();
  const TVuZUVObject* host = FindEntry(hostID);
  // An object stream is never itself inside an object stream.
  if (host == nullptr || host->Compressed || host->FreeObject) return;
  try {
    VuZUVObjectPtr hostObj;
    GetObject(hostID, hostObj);
    auto* st = dynamic_cast<TVuZUVStream*>(hostObj.get());
    if (st == nullptr) return;
    if (!st->StreamDecoded()) st->DeflateStream();
    const TVuZUVNumber* n = st->Attributes()->PdfNumberByName("N");
    const TVuZUVNumber* first = st->Attributes()->PdfNumberByName("First");
    if (n == nullptr || first == nullptr) return;
    std::string data = st->Stream().ToString();
    const double firstValue = first->Value();
    if (!(firstValue >= 0 && firstValue <= static_cast<double>(data.size()))) return;
    const std::size_t firstPos = static_cast<std::size_t>(firstValue);
    TMemoryStream header("[" + data.substr(0, firstPos) + "]");
    TVuZUVObjectParser parser;
    parser.LoadFromStream(header);
    const auto* arr = dynamic_cast<const TVuZUVArray*>(parser.AObject.get());
    if (arr == nullptr) return;
    std::vector<int64_t> offsets;
    for (int i = 1; i < arr->ItemCount(); i += 2) {
      const auto* num = dynamic_cast<const TVuZUVNumber*>(arr->GetItems(i));
      if (num == nullptr || num->Value() < 0 ||
          num->Value() + firstValue > static_cast<double>(data.size())) {
        return;
      }
      offsets.push_back(static_cast<int64_t>(num->Value()) + static_cast<int64_t>(firstPos));
    }
    FObjStmCacheData = std::move(data);
    FObjStmCacheOffsets = std::move(offsets);
  } catch (const std::exception&) {
    // A host that does not parse holds no readable objects; it stays cached
    // empty, so its other objects do not parse it again.
  }
}

bool TVuZUVDocument::CompressedObjectBytes(const TVuZUVObject& entry, std::string& out) {
  if (FObjStmCacheID != entry.HostObjectID) UnpackObjectStream(entry.HostObjectID);
  const auto k = static_cast<std::size_t>(entry.IndexInHostObject);
  if (entry.IndexInHostObject < 0 || k >= FObjStmCacheOffsets.size()) return false;
  const int64_t from = FObjStmCacheOffsets[k];
  int64_t to = k + 1 < FObjStmCacheOffsets.size() ? FObjStmCacheOffsets[k + 1]
                                                  : static_cast<int64_t>(FObjStmCacheData.size());
  if (to < from) to = static_cast<int64_t>(FObjStmCacheData.size());
  out =
      FObjStmCacheData.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  return true;
}

int64_t TVuZUVDocument::GetObjectAsStream(int32_t ObjId, TMemoryStream& ObjStream) {
  const std::string text = GetObjectAsString(ObjId);
  ObjStream.Clear();
  ObjStream.WriteString(text);
  return ObjStream.Size();
}

std::string TVuZUVDocument::GetObjectAsString(int32_t ObjId) {
  const TVuZUVObject* entry = FindEntry(ObjId);
  if (entry == nullptr || entry->FreeObject) return "null";
  if (entry->Compressed) {
    std::string bytes;
    return CompressedObjectBytes(*entry, bytes) ? bytes : "null";
  }
  // Only the object's own bytes are copied out of the file.
  const int64_t obj = FindObjKeyword(FStream, entry->StreamOffset);
  const int64_t end = obj < 0 ? -1 : FindToken(FStream, "endobj", obj + 3);
  if (end <= obj + 3) return "null";
  return std::string(ViewOf(FStream).substr(static_cast<std::size_t>(obj + 3),
                                            static_cast<std::size_t>(end - 1 - (obj + 3))));
}

void TVuZUVDocument::ParseObject(int32_t ObjId) {
  try {
    ParseEntry(ObjId);
  } catch (EToolkitError& e) {
    e.AddObjectNumber(ObjId);
    throw;
  }
}

void TVuZUVDocument::ParseEntry(int32_t ObjId) {
  const TVuZUVObject* entry = FindEntry(ObjId);
  if (entry != nullptr && !entry->FreeObject) {
    if (entry->Compressed) {
      // Reading the host object stream may need this very path again: bounded.
      if (FObjStmDepth > 0) {
        throw EReadError("object stream inside an object stream", ErrorContext::InObject(ObjId));
      }
      ++FObjStmDepth;
      std::string bytes;
      const bool ok = CompressedObjectBytes(*entry, bytes);
      --FObjStmDepth;
      if (ok) {
        TMemoryStream s(bytes);
        try {
          FParser.LoadFromStream(s);
        } catch (EToolkitError& e) {
          // The offset is one into the decoded object stream, not the file.
          e.DropOffset();
          throw;
        }
        return;
      }
    } else {
      // Parsed straight from the file after "obj", so stream data is cut by
      // /Length and never by an "endobj" inside binary data.
      const int64_t obj = FindObjKeyword(FStream, entry->StreamOffset);
      if (obj >= 0) {
        FParser.LoadFromStreamStatic(FStream, obj + 3, 0);
        return;
      }
    }
  }
  TMemoryStream null("null");
  FParser.LoadFromStream(null);
}

bool TVuZUVDocument::GetObject(int32_t ObjId, VuZUVObjectPtr& AObj) {
  ParseObject(ObjId);
  AObj = std::move(FParser.AObject);
  return AObj != nullptr;
}

TVuZUVBaseObject* TVuZUVDocument::GetStaticObject(int32_t ObjId) {
  ParseObject(ObjId);
  return FParser.AObject.get();
}

bool TVuZUVDocument::GetDictValueObject(const TVuZUVDictionary& aDictObj, std::string_view aName,
                                        VuZUVObjectPtr& AObj) {
  const TVuZUVBaseObject* value = aDictObj.ValueByName(aName);
  if (value == nullptr) return false;
  if (const auto* ref = dynamic_cast<const TVuZUVIndirectObject*>(value)) {
    GetObject(ref->ExtObjID(), AObj);
  } else {
    value->CloneTo(AObj);
  }
  return true;
}

}  // namespace pagrin
