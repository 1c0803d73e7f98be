// Loading a PDF file: header, cross-reference tables and streams (with hybrid
// files and object streams), catalog and page tree, and object access.
//
// Files from outside are untrusted: /Prev chains, page trees and object streams
// are followed with cycle guards and depth limits, indexes and offsets are
// checked, and inflating goes through the capped decoder of the parser.
#include <algorithm>
#include <cstring>

#include "Errors.h"
#include "PdfTokenizer.h"
#include "VuZUV.h"
#include "AtomicFile.h"

namespace pagrin {

namespace {

// The window at the end of the file that holds "%%EOF" and "startxref".
constexpr int64_t kTailWindow = 8292;
constexpr int64_t kHeaderWindow = 1024;
// Longest /Prev chain and deepest page tree followed.
constexpr int kMaxXrefSections = 1024;
// How far after an entry's offset the "obj" keyword may lie. Offsets that are
// a few bytes off still read; a bogus offset costs a short search, not one
// through the rest of the file for every object.
constexpr int64_t kObjKeywordWindow = 1024;
constexpr int kMaxPageTreeDepth = 256;

const char kXrefNotFound[] = "[文件结构错误]无法定位交叉引用表";

bool IsDigit(int b) {
  return b >= '0' && b <= '9';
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
  const TPdfTokenizer t(stream.Bytes(), static_cast<std::size_t>(from), TPdfLexMode::Xref);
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

}  // namespace

// --- load ------------------------------------------------------------------

bool TVuZUVDocument::LoadFromFile(const std::filesystem::path& FileName) {
  std::string ext = FileName.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (ext != ".PDF") return false;
  try {
    TMemoryStream src(ReadWholeFile(FileName));
    return LoadFromStream(src);
  } catch (const std::exception&) {
    return false;
  }
}

bool TVuZUVDocument::LoadFromStream(TMemoryStream& Src) {
  try {
    FPDFKeyWord.clear();
    FUnkownSource = true;
    FStream.Clear();
    FEOFPositions.clear();
    ClearLists();
    FLastID = 0;
    // Every load starts its revision records afresh.
    FOldVersionSize.clear();
    FStream.Assign(Src.View());
    // The renderer holds its own copy of every file loaded, read or not.
    if (FQPL) FQPL->LoadFromData(ViewOf(FStream));
    FStartPos = 0;
    ReadVersion();
    LocateXref();
    BuildXrefIndex();
    ReadDocumentInfo();
    ReadCatalog();
    FUpdateMode = true;
    FStreamSize = FStream.Size();
    FUnkownSource = !DoFindFingerPrint();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TVuZUVDocument::ReadVersion() {
  const std::string_view all = ViewOf(FStream);
  std::string_view head = all.substr(0, static_cast<std::size_t>(kHeaderWindow));
  const std::size_t zero = head.find('\0');
  if (zero != std::string_view::npos) head = head.substr(0, zero);
  const std::size_t at = head.find("%PDF-");
  if (at == std::string_view::npos || at + 8 > head.size()) {
    throw EReadError("PDF header not found");
  }
  const int major = static_cast<uint8_t>(head[at + 5]);
  const int minor = static_cast<uint8_t>(head[at + 7]);
  if (!IsDigit(major) || !IsDigit(minor)) throw EReadError("PDF header without a version");
  FPDFVersion = FloatToNativeStr((major - '0') + (minor - '0') / 10.0);
}

void TVuZUVDocument::LocateXref() {
  const std::string_view all = ViewOf(FStream);
  const int64_t size = FStream.Size();
  const int64_t low = std::max<int64_t>(0, size - kTailWindow);
  int64_t eof = -1;
  for (int64_t p = size - 5; p >= low; --p) {
    if (all.compare(static_cast<std::size_t>(p), 5, "%%EOF") == 0) {
      eof = p;
      break;
    }
  }
  if (eof < 0) throw EReadError("%%EOF not found");
  int64_t sx = -1;
  for (int64_t p = eof - 9; p >= low; --p) {
    if (all.compare(static_cast<std::size_t>(p), 9, "startxref") == 0) {
      sx = p;
      break;
    }
  }
  if (sx < 0) throw EReadError("startxref not found");
  const TPdfNumber offset = ParsePdfNumber(
      all.substr(static_cast<std::size_t>(sx + 9), static_cast<std::size_t>(eof - sx - 9)),
      TPdfNumberForm::Xref);
  if (!offset.valid) throw EReadError("startxref is not a number");
  FXrefOffset = offset.intValue;
  ReadXrefSection(FXrefOffset, 0);
}

bool TVuZUVDocument::CheckXrefKind(int64_t offset, bool& isTable) {
  const std::string_view all = ViewOf(FStream);
  if (offset < 0 || offset + 4 > FStream.Size()) return false;
  const std::string_view four = all.substr(static_cast<std::size_t>(offset), 4);
  if (four == "xref") {
    isTable = true;
    return true;
  }
  for (char ch : four) {
    if (!IsDigit(static_cast<uint8_t>(ch)) && ch != ' ') return false;
  }
  isTable = false;
  return true;
}

void TVuZUVDocument::ReadXrefSection(int64_t offset, int depth) {
  bool isTable = false;
  if (!CheckXrefKind(offset, isTable)) {
    FErrorMessage = StrToNative(kXrefNotFound);
    throw EReadError("cross-reference section not found");
  }
  if (depth >= kMaxXrefSections || !FVisitedSections.insert(offset).second) {
    throw EReadError("cross-reference chain loops");
  }
  if (isTable) {
    ReadXrefTable(offset, depth);
  } else {
    ReadXrefStream(offset, depth);
  }
}

void TVuZUVDocument::RecordRevision(int64_t from) {
  const int64_t eof = FindToken(FStream, "%%EOF", from);
  if (eof < 0) return;
  FEOFPositions.push_back(eof + 4);
  FOldVersionSize.push_back(eof + 5);
}

void TVuZUVDocument::TakeTrailerIDs(const TVuZUVDictionary& trailer) {
  if (const int32_t id = RefNumber(trailer.ValueByName("Root")); id >= 0) FRootID = id;
  if (const int32_t id = RefNumber(trailer.ValueByName("Encrypt")); id >= 0) FEncryptID = id;
  if (const int32_t id = RefNumber(trailer.ValueByName("Info")); id >= 0) FInfoID = id;
}

void TVuZUVDocument::ReadXrefTable(int64_t offset, int depth) {
  RecordRevision(offset);
  TPdfTokenizer t(FStream.Bytes(), static_cast<std::size_t>(offset), TPdfLexMode::Xref);
  if (!t.StartsWith("xref")) throw EReadError("Invalid PDF stream: \"xref\" not found !");
  t.Skip(4);
  auto readNumber = [&t]() -> int64_t {
    const auto v = t.ReadLineInteger();
    if (!v || *v > INT32_MAX) throw EReadError("bad cross-reference subsection header");
    return *v;
  };
  const std::size_t sectionStart = FXref.size();
  t.SkipBlanks();
  while (!t.StartsWith("trailer")) {
    if (t.AtEnd()) throw EReadError("cross-reference table without trailer");
    const int64_t first = readNumber();
    const int64_t count = readNumber();
    if (first + count > INT32_MAX) throw EReadError("object number out of range");
    // Each entry needs at least 18 bytes, so the count is bounded by the data.
    if (count > static_cast<int64_t>(t.Remaining() / 18) + 1) {
      throw EReadError("cross-reference table cut short");
    }
    t.SkipBlanks();
    for (int64_t i = 0; i < count; ++i) {
      const TPdfXrefLine line = t.ReadXrefLine();
      if (!line.complete) throw EReadError("cross-reference entry too short");
      auto entry = std::make_unique<TVuZUVObject>();
      entry->Index = static_cast<int32_t>(first + i);
      if (line.inUse) {
        if (!line.offset || !line.generation || *line.generation > 65535) {
          throw EReadError("bad cross-reference entry");
        }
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
  FParser.LoadFromStreamStatic(FStream, static_cast<int64_t>(t.Pos()), 0);
  TVuZUVObjectPtr trailerObj = std::move(FParser.AObject);
  const auto* trailer = dynamic_cast<const TVuZUVDictionary*>(trailerObj.get());
  if (trailer == nullptr) throw EReadError("trailer is no dictionary");

  if (const TVuZUVNumber* stm = trailer->PdfNumberByName("XRefStm")) {
    const std::size_t streamStart = FXref.size();
    const int64_t stmOffset = WholeNumber(*stm);
    if (!FVisitedSections.insert(stmOffset).second) throw EReadError("cross-reference loop");
    ReadXrefStream(stmOffset, depth + 1, /*hybridPart=*/true);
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

void TVuZUVDocument::ReadXrefStream(int64_t offset, int depth, bool hybridPart) {
  if (!hybridPart) RecordRevision(offset);
  const int64_t objAt = FindObjKeyword(FStream, offset);
  if (objAt < 0) throw EReadError("cross-reference stream not found");
  TVuZUVObjectPtr obj;
  {
    TDecodeOnLoadScope decode(true);
    FParser.LoadFromStreamStatic(FStream, objAt + 3, 0);
    obj = std::move(FParser.AObject);
  }
  auto* st = dynamic_cast<TVuZUVStream*>(obj.get());
  if (st == nullptr) throw EReadError("cross-reference stream is no stream");
  const TVuZUVDictionary& dict = *st->Attributes();
  if (dict.ValueByName("Filter") != nullptr && !st->StreamDecoded()) {
    throw EReadError("cross-reference stream cannot be decoded");
  }
  const TVuZUVArray* w = dict.PdfArrayByName("W");
  if (w == nullptr || w->ItemCount() != 3) throw EReadError("bad /W");
  int widths[3] = {0, 0, 0};
  int rowLength = 0;
  for (int i = 0; i < 3; ++i) {
    const auto* n = dynamic_cast<const TVuZUVNumber*>(w->GetItems(i));
    if (n == nullptr || n->Value() < 0 || n->Value() > 9) throw EReadError("bad /W");
    widths[i] = static_cast<int>(n->Value());
    rowLength += widths[i];
  }
  if (rowLength > 9 || rowLength == 0) throw EReadError("bad /W");
  std::vector<std::pair<int64_t, int64_t>> sections;
  if (const TVuZUVArray* index = dict.PdfArrayByName("Index")) {
    for (int i = 0; i + 1 < index->ItemCount(); i += 2) {
      const auto* a = dynamic_cast<const TVuZUVNumber*>(index->GetItems(i));
      const auto* b = dynamic_cast<const TVuZUVNumber*>(index->GetItems(i + 1));
      if (a == nullptr || b == nullptr) throw EReadError("bad /Index");
      sections.emplace_back(WholeNumber(*a), WholeNumber(*b));
    }
  } else {
    const TVuZUVNumber* size = dict.PdfNumberByName("Size");
    if (size == nullptr) throw EReadError("cross-reference stream without /Size");
    sections.emplace_back(0, WholeNumber(*size));
  }
  const std::span<const uint8_t> data = st->Stream().Bytes();
  std::size_t pos = 0;
  for (const auto& [first, count] : sections) {
    if (first < 0 || count < 0 || first + count > INT32_MAX) throw EReadError("bad /Index");
    for (int64_t i = 0; i < count; ++i) {
      // Rows beyond the data end the section: a short stream lists fewer entries.
      if (pos + static_cast<std::size_t>(rowLength) > data.size()) break;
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
  TVuZUVObjectPtr info;
  GetObject(FInfoID, info);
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
  TVuZUVObjectPtr root;
  GetObject(FRootID, root);
  const auto* catalog = dynamic_cast<const TVuZUVDictionary*>(root.get());
  if (catalog == nullptr) throw EReadError("catalog is no dictionary");
  if (const int32_t id = RefNumber(catalog->ValueByName("ExtraInfo")); id >= 0) {
    FExtraInfoID = id;
    GetExtraInfo();
  }
  FPagesID = RefNumber(catalog->ValueByName("Pages"));
  FOutlinesID = std::max(0, RefNumber(catalog->ValueByName("Outlines")));
  FNamesID = std::max(0, RefNumber(catalog->ValueByName("Names")));
  FAcroFormID = std::max(0, RefNumber(catalog->ValueByName("AcroForm")));
  if (FPagesID < 0) throw EReadError("catalog without /Pages");
  ReadPageTree(FPagesID, 0);
}

namespace {

bool BoxOf(TVuZUVDocument& doc, const TVuZUVDictionary& node, TPdfIntRect& box) {
  TVuZUVObjectPtr value;
  if (!doc.GetDictValueObject(node, "MediaBox", value)) return false;
  const auto* arr = dynamic_cast<const TVuZUVArray*>(value.get());
  if (arr == nullptr || arr->ItemCount() != 4) return false;
  int32_t v[4];
  for (int i = 0; i < 4; ++i) {
    const auto* n = dynamic_cast<const TVuZUVNumber*>(arr->GetItems(i));
    if (n == nullptr) return false;
    v[i] = n->IntValue();
  }
  box = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace

void TVuZUVDocument::ReadPageTree(int32_t node, int depth) {
  if (depth >= kMaxPageTreeDepth) throw EReadError("page tree too deep");
  if (!FVisitedPageNodes.insert(node).second) throw EReadError("page tree loops");
  TVuZUVObjectPtr obj;
  GetObject(node, obj);
  const auto* dict = dynamic_cast<const TVuZUVDictionary*>(obj.get());
  if (dict == nullptr) throw EReadError("page tree node is no dictionary");
  TPdfIntRect box = FDefaultMediaBox;
  if (BoxOf(*this, *dict, box)) FDefaultMediaBox = box;
  const int32_t rotate = CeilOf(dict->ValueByName("Rotate"), 0);
  TVuZUVObjectPtr kidsObj;
  GetDictValueObject(*dict, "Kids", kidsObj);
  const auto* kids = dynamic_cast<const TVuZUVArray*>(kidsObj.get());
  if (kids != nullptr) {
    for (int i = 0; i < kids->ItemCount(); ++i) {
      const int32_t kidID = RefNumber(kids->GetItems(i));
      TVuZUVObjectPtr kidObj;
      GetObject(kidID, kidObj);
      const auto* kid = dynamic_cast<const TVuZUVDictionary*>(kidObj.get());
      const TVuZUVName* type = kid != nullptr ? kid->PdfNameByName("Type") : nullptr;
      if (type == nullptr) throw EReadError("page tree kid without /Type");
      if (type->Value() == "Pages") {
        ReadPageTree(kidID, depth + 1);
        continue;
      }
      if (!FVisitedPageNodes.insert(kidID).second) throw EReadError("page listed twice");
      auto page = std::make_unique<TVuZUVPage>();
      page->Index = kidID;
      page->MediaBox = box;
      page->Rotate = rotate;
      TPdfIntRect own;
      if (BoxOf(*this, *kid, own)) page->MediaBox = own;
      page->Rotate = CeilOf(kid->ValueByName("Rotate"), page->Rotate);
      FPages.push_back(std::move(page));
    }
  }
  FPageCount = CeilOf(dict->ValueByName("Count"), 0);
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

bool TVuZUVDocument::CompressedObjectBytes(const TVuZUVObject& entry, std::string& out) {
  if (FObjStmCacheID != entry.HostObjectID) {
    const TVuZUVObject* host = FindEntry(entry.HostObjectID);
    // An object stream is never itself inside an object stream.
    if (host == nullptr || host->Compressed || host->FreeObject) return false;
    TVuZUVObjectPtr hostObj;
    GetObject(entry.HostObjectID, hostObj);
    auto* st = dynamic_cast<TVuZUVStream*>(hostObj.get());
    if (st == nullptr) return false;
    if (!st->StreamDecoded()) st->DeflateStream();
    const TVuZUVNumber* n = st->Attributes()->PdfNumberByName("N");
    const TVuZUVNumber* first = st->Attributes()->PdfNumberByName("First");
    if (n == nullptr || first == nullptr) return false;
    const std::string data = st->Stream().ToString();
    const double firstValue = first->Value();
    if (!(firstValue >= 0 && firstValue <= static_cast<double>(data.size()))) return false;
    const std::size_t firstPos = static_cast<std::size_t>(firstValue);
    TMemoryStream header("[" + data.substr(0, firstPos) + "]");
    TVuZUVObjectParser parser;
    parser.LoadFromStream(header);
    const auto* arr = dynamic_cast<const TVuZUVArray*>(parser.AObject.get());
    if (arr == nullptr) return false;
    std::vector<int64_t> offsets;
    for (int i = 1; i < arr->ItemCount(); i += 2) {
      const auto* num = dynamic_cast<const TVuZUVNumber*>(arr->GetItems(i));
      if (num == nullptr || num->Value() < 0 ||
          num->Value() + firstValue > static_cast<double>(data.size())) {
        return false;
      }
      offsets.push_back(static_cast<int64_t>(num->Value()) + static_cast<int64_t>(firstPos));
    }
    FObjStmCacheID = entry.HostObjectID;
    FObjStmCacheData = data;
    FObjStmCacheOffsets = std::move(offsets);
  }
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
  std::string text = "null";
  if (const TVuZUVObject* entry = FindEntry(ObjId); entry != nullptr && !entry->FreeObject) {
    if (entry->Compressed) {
      std::string bytes;
      if (CompressedObjectBytes(*entry, bytes)) text = std::move(bytes);
    } else {
      const int64_t obj = FindObjKeyword(FStream, entry->StreamOffset);
      const int64_t end = obj < 0 ? -1 : FindToken(FStream, "endobj", obj + 3);
      if (end > obj + 3) {
        text = FStream.ToString().substr(static_cast<std::size_t>(obj + 3),
                                         static_cast<std::size_t>(end - 1 - (obj + 3)));
      }
    }
  }
  ObjStream.Clear();
  ObjStream.WriteString(text);
  return ObjStream.Size();
}

std::string TVuZUVDocument::GetObjectAsString(int32_t ObjId) {
  TMemoryStream s;
  GetObjectAsStream(ObjId, s);
  return s.ToString();
}

void TVuZUVDocument::ParseObject(int32_t ObjId) {
  const TVuZUVObject* entry = FindEntry(ObjId);
  if (entry != nullptr && !entry->FreeObject) {
    if (entry->Compressed) {
      // Reading the host object stream may need this very path again: bounded.
      if (FObjStmDepth > 0) throw EReadError("object stream inside an object stream");
      ++FObjStmDepth;
      std::string bytes;
      bool ok = false;
      try {
        ok = CompressedObjectBytes(*entry, bytes);
      } catch (...) {
        --FObjStmDepth;
        throw;
      }
      --FObjStmDepth;
      if (ok) {
        TMemoryStream s(bytes);
        FParser.LoadFromStream(s);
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

bool TVuZUVDocument::GetObject(int32_t ObjId, TVuZUVObjectPtr& AObj) {
  ParseObject(ObjId);
  AObj = std::move(FParser.AObject);
  return AObj != nullptr;
}

TVuZUVBaseObject* TVuZUVDocument::GetStaticObject(int32_t ObjId) {
  ParseObject(ObjId);
  return FParser.AObject.get();
}

bool TVuZUVDocument::GetDictValueObject(const TVuZUVDictionary& aDictObj, std::string_view aName,
                                        TVuZUVObjectPtr& AObj) {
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
