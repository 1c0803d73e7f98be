// Writing: objects appended to the document stream, the closing
// cross-reference section (table or stream), byte patches, saving, the
// fingerprint and the extra-information stream.
#include <algorithm>

#include "Errors.h"
#include "MySHA1.h"
#include "VuZUV.h"
#include "AtomicFile.h"

namespace pagrin {

namespace {

// Kept as UTF-8 text; SaveToFile passes it through StrToNative before storing it in ErrorMessage.
const char kSaveFileFailed[] = "[文件保存错误]无法写入文件";

// Left-pads with zeros up to `digits` characters, and leaves longer text as it is; for example
// Padded(1234, 10) gives "0000001234".
std::string Padded(int64_t value, int digits) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < digits) {
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  }
  return text;
}

// Inserts in ascending number; a record for a number already listed replaces
// the earlier one, so an object written twice gets one cross-reference entry.
void InsertObjectSorted(std::vector<std::unique_ptr<TVuZUVObject>>& list,
                        std::unique_ptr<TVuZUVObject> record) {
  // Only keeps the list sorted if it was sorted already; lower_bound finds the first record whose
  // number is not below the new one.
  const auto at = std::lower_bound(
      list.begin(), list.end(), record->Index,
      [](const std::unique_ptr<TVuZUVObject>& r, int32_t index) { return r->Index < index; });
  if (at != list.end() && (*at)->Index == record->Index) {
    *at = std::move(record);
  } else {
    list.insert(at, std::move(record));
  }
}

// Moves to the end of `stream`, where the next object goes, and returns that offset.
int64_t PositionAtEnd(TMemoryStream& stream) {
  // Objects always go after everything already written, wherever an earlier RawUpdate or read left
  // the position.
  stream.SetPosition(stream.Size());
  return stream.Size();
}

}  // namespace

void TVuZUVDocument::WriteHeader(std::string_view Version) {
  FStream.WriteString("%PDF-");
  FStream.WriteString(Version);
  FStream.WriteString("\r%\xE2\xE3\xCF\xD3\r\n");
}

int32_t TVuZUVDocument::GetNewObjectID() {
  // Stops one short of INT32_MAX so that the increment cannot overflow and WriteXrefStream's "n +
  // 1" still fits.
  if (FLastID >= INT32_MAX - 1) throw EPdfInvalidOperation("no object number left");
  return ++FLastID;
}

void TVuZUVDocument::RecordAppended(int32_t id, int32_t revision, int64_t offset) {
  auto record = std::make_unique<TVuZUVObject>();
  record->StreamOffset = offset;
  record->Index = id;
  // Generations are kept in 16 bits, as cross-reference entries hold them.
  record->Revision = static_cast<uint16_t>(revision);
  record->Status = kObjStatusAppended;
  InsertObjectSorted(FAppendedObjects, std::move(record));
}

int32_t TVuZUVDocument::AddObject(int32_t aObjID, int32_t aRevision, TVuZUVBaseObject& aObject) {
  // The recorded offset is where "N G obj" starts, which is what the closing section lists for
  // this object.
  const int64_t at = PositionAtEnd(FStream);
  FStream.WriteString(std::to_string(aObjID) + " " + std::to_string(aRevision) + " obj");
  aObject.WriteValue(FStream);
  FStream.WriteString("\rendobj\r\n");
  RecordAppended(aObjID, aRevision, at);
  return aObjID;
}

int32_t TVuZUVDocument::AddRawObject(int32_t aObjID, int32_t aRevision,
                                     const TMemoryStream& ObjectStream) {
  const int64_t at = PositionAtEnd(FStream);
  // The caller's bytes are copied unchanged and followed by '\r'; FLastID grows by one whatever
  // aObjID is.
  FStream.Write(ObjectStream.Memory(), static_cast<std::size_t>(ObjectStream.Size()));
  FStream.WriteByte('\r');
  RecordAppended(aObjID, aRevision, at);
  ++FLastID;
  return aObjID;
}

void TVuZUVDocument::DeleteObject(int32_t ObjectID) {
  // Both lists get the same record: the appended list gives the object its free entry, and the
  // deleted list feeds the free-list links that WriteXrefTable computes.
  auto make = [ObjectID] {
    auto record = std::make_unique<TVuZUVObject>();
    record->Index = ObjectID;
    record->Status = kObjStatusDeleted;
    record->FreeObject = true;
    return record;
  };
  InsertObjectSorted(FAppendedObjects, make());
  InsertObjectSorted(FDeletedObjects, make());
}

int64_t TVuZUVDocument::EnclosePDF() {
  if (FUseXrefStream) {
    WriteXrefStream();
  } else {
    WriteXrefTable();
  }
  return FStream.Size();
}

void TVuZUVDocument::WriteXrefTable() {
  // With nothing appended, no section is written and EnclosePDF returns the size unchanged.
  if (FAppendedObjects.empty()) return;
  FStream.SetPosition(FStream.Size());
  const int64_t xrefAt = FStream.Size();
  FStream.WriteString("xref\r\n");
  // Object 0, the head of the free list, sorts first and is written as a free entry.
  DeleteObject(0);
  // The free-list head's generation is 65535.
  for (auto& r : FAppendedObjects) {
    if (r->Index == 0) r->Revision = 65535;
  }
  // Gives the next deleted number above `index`, or 0 at the end of the chain. With 4 and 9
  // deleted, entry 4 points to 9 and entry 9 points to 0.
  auto nextDeleted = [this](int32_t index) -> int64_t {
    if (index == 0) return 0;
    for (const auto& d : FDeletedObjects) {
      if (d->Index > index) return d->Index;
    }
    return 0;
  };
  std::size_t i = 0;
  // Consecutive numbers share one subsection. For objects 0, 1, 2, 7 and 8 this writes "0 3" with
  // three entries, then "7 2" with two.
  while (i < FAppendedObjects.size()) {
    std::size_t j = i + 1;
    while (j < FAppendedObjects.size() &&
           FAppendedObjects[j]->Index == FAppendedObjects[j - 1]->Index + 1) {
      ++j;
    }
    FStream.WriteString(std::to_string(FAppendedObjects[i]->Index) + " " + std::to_string(j - i) +
                        "\r\n");
    for (std::size_t k = i; k < j; ++k) {
      const TVuZUVObject& r = *FAppendedObjects[k];
      if (r.Status == kObjStatusDeleted) {
        // Every entry is 20 bytes: ten digits, a blank, five digits, a blank, the letter, then CR
        // LF.
        FStream.WriteString(Padded(nextDeleted(r.Index), 10) +
                            (r.Index == 0 ? " 65535 f\r\n" : " 00001 f\r\n"));
      } else {
        FStream.WriteString(Padded(r.StreamOffset, 10) + " " + Padded(r.Revision, 5) + " n\r\n");
      }
    }
    i = j;
  }
  // The sum is taken in 64 bits, so FLastID at INT32_MAX does not overflow.
  std::string trailer = "trailer\r\n<</Size " + std::to_string(int64_t{FLastID} + 1);
  // Only an update links back to the section it extends.
  if (FUpdateMode) trailer += "/Prev " + std::to_string(FXrefOffset);
  trailer += "/Root " + std::to_string(FRootID) + " 0 R";
  if (FInfoID > 0) trailer += "/Info " + std::to_string(FInfoID) + " 0 R";
  if (!FDocumentID.empty()) trailer += "/ID [<" + FDocumentID + "><" + FDocumentID + ">]";
  trailer += ">>\r\n";
  FStream.WriteString(trailer);
  // startxref names the byte where "xref" begins.
  FStream.WriteString("startxref\r\n" + std::to_string(xrefAt) + "\r\n%%EOF\r\n");
}

void TVuZUVDocument::WriteXrefStream() {
  // The stream is itself an object and is listed before the widths are worked out, so its own
  // offset counts toward them.
  const int32_t n = GetNewObjectID();
  const int64_t at = FStream.Size();
  RecordAppended(n, 0, at);
  // Offsets of 16 MiB and more need a four-byte field.
  int64_t maxOffset = 0;
  for (const auto& r : FAppendedObjects) maxOffset = std::max(maxOffset, r->StreamOffset);
  // Offsets up to 16,777,215 fit in three bytes. An offset of 20,000,000 needs four, which makes
  // rows 6 bytes wide.
  const int offsetWidth = maxOffset >= (int64_t{1} << 24) ? 4 : 3;
  if (maxOffset >= (int64_t{1} << 32)) throw EPdfInvalidOperation("offset beyond 4 GiB");
  const int rowWidth = 1 + offsetWidth + 1;

  auto dict = std::make_unique<TVuZUVDictionary>();
  dict->AddNameItem("Type", "XRef");
  dict->AddIndirectItem("Root", FRootID, 0);
  if (FInfoID > 0) dict->AddIndirectItem("Info", FInfoID, 0);
  dict->AddNumberItem("Size", n + 1);
  // Here the link back depends on FXrefOffset being above 0, not on FUpdateMode.
  if (FXrefOffset > 0) {
    dict->AddItem("Prev", std::make_unique<TVuZUVNumber>(static_cast<double>(FXrefOffset)));
  }
  dict->AddNameItem("Filter", "FlateDecode");
  auto parms = std::make_unique<TVuZUVDictionary>();
  parms->AddNumberItem("Columns", rowWidth);
  // Predictor 12 is the PNG Up filter; Columns must equal the unfiltered row width.
  parms->AddNumberItem("Predictor", 12);
  dict->AddItem("DecodeParms", std::move(parms));
  const double widths[3] = {1, static_cast<double>(offsetWidth), 1};
  dict->AddItem("W", TVuZUVArray::CreateNumArray(widths));
  auto index = std::make_unique<TVuZUVArray>();
  // "0 1" covers object 0 with the all-zero first row: type 0, next free 0, generation 0.
  index->AddNumberItem(0);
  index->AddNumberItem(1);

  // Rows: type, offset (big-endian), generation; each PNG-Up filtered against the row before.
  std::vector<std::vector<uint8_t>> rows;
  rows.push_back(std::vector<uint8_t>(static_cast<std::size_t>(rowWidth), 0));
  for (const auto& r : FAppendedObjects) {
    // Object 0 already has the first row.
    if (r->Index == 0) continue;
    // Each object gets its own one-entry subsection, so gaps between numbers need no filler rows.
    index->AddNumberItem(r->Index);
    index->AddNumberItem(1);
    std::vector<uint8_t> row(static_cast<std::size_t>(rowWidth), 0);
    if (r->Status == kObjStatusDeleted) {
      // A deleted object becomes type 0 with next free 0 and generation 1.
      row[static_cast<std::size_t>(rowWidth - 1)] = 1;
    } else {
      row[0] = 1;
      for (int b = 0; b < offsetWidth; ++b) {
        // The offset is stored big-endian; offset 0x012345 with width 3 gives bytes 01 23 45.
        row[static_cast<std::size_t>(1 + b)] =
            static_cast<uint8_t>(r->StreamOffset >> (8 * (offsetWidth - 1 - b)));
      }
      row[static_cast<std::size_t>(rowWidth - 1)] = static_cast<uint8_t>(r->Revision);
    }
    rows.push_back(std::move(row));
  }
  dict->AddItem("Index", std::move(index));

  TVuZUVStream xref;
  xref.ReplaceAttributes(std::move(dict));
  std::vector<uint8_t> previous(static_cast<std::size_t>(rowWidth), 0);
  for (const auto& row : rows) {
    // Each row starts with filter byte 2 and holds its bytes minus the previous row's, modulo 256;
    // the row before the first counts as all zeros.
    xref.Stream().WriteByte(2);
    for (std::size_t b = 0; b < row.size(); ++b) {
      xref.Stream().WriteByte(static_cast<uint8_t>(row[b] - previous[b]));
    }
    previous = row;
  }
  AddObject(n, 0, xref);
  // `at` is still the stream object's offset, because nothing was written after RecordAppended.
  FStream.WriteString("startxref\r\n" + std::to_string(at) + "\r\n%%EOF\r\n");
}

void TVuZUVDocument::RawUpdate(int64_t Position, std::string_view Data) {
  // The test subtracts instead of adding Position to the size, so a huge Data cannot overflow.
  // Position equal to the size is allowed only for empty Data.
  if (Position < 0 || Position > FStream.Size() ||
      static_cast<int64_t>(Data.size()) > FStream.Size() - Position) {
    throw EPdfInvalidOperation("RawUpdate outside the document");
  }
  // Overwrites bytes in place; the stream never grows.
  std::copy(Data.begin(), Data.end(), FStream.Memory() + Position);
}

void TVuZUVDocument::RawRead(int64_t Position, int64_t Count, TMemoryStream& Data) {
  if (Position < 0 || Count < 0 || Position > FStream.Size() || Count > FStream.Size() - Position) {
    throw EPdfInvalidOperation("RawRead outside the document");
  }
  // Appends at Data's current position, after anything it already holds.
  Data.Write(FStream.Memory() + Position, static_cast<std::size_t>(Count));
}

bool TVuZUVDocument::SaveToStream(TMemoryStream& aStream) {
  // The position is left at the end, ready for more writes.
  aStream.Assign(FStream.View());
  aStream.SetPosition(aStream.Size());
  return true;
}

bool TVuZUVDocument::SaveToFile(const std::filesystem::path& FileName) {
  try {
    // Any exception from the write becomes false with the fixed message.
    WriteFileAtomic(FileName, FStream.View());
    return true;
  } catch (const std::exception&) {
    FErrorMessage = StrToNative(kSaveFileFailed);
    return false;
  }
}

std::string TVuZUVDocument::HashData(std::span<const uint8_t> data) {
  SHA1Context sha;
  sha.Update(data);
  // The salt is hashed after the data, so equal data always gives the same fingerprint.
  sha.Update(kFingerPrintSalt);
  return SHA1Hex(sha.Final());
}

bool TVuZUVDocument::DoFindFingerPrint() {
  try {
    VuZUVObjectPtr obj;
    {
      // The data as stored in the file, never inflated.
      DecodeOnLoadScope decode(false);
      // Only object number 6 is hashed. A missing object, an object that is not a stream, or any
      // exception reads as no fingerprint.
      GetObject(6, obj);
    }
    const auto* st = dynamic_cast<const TVuZUVStream*>(obj.get());
    if (st == nullptr) return false;
    // The hexadecimal digest has to match FPDFKeyWord exactly.
    return HashData(st->Stream()) == FPDFKeyWord;
  } catch (const std::exception&) {
    return false;
  }
}

NativeString TVuZUVDocument::GetExtraInfo() {
  // Cleared first, so a missing or non-stream object returns empty text rather than an earlier
  // value.
  FExtraInfo.clear();
  if (FExtraInfoID <= 0) return FExtraInfo;
  VuZUVObjectPtr obj;
  {
    // Decoding is on here, so the stream's text is read inflated, unlike the fingerprint check.
    DecodeOnLoadScope decode(true);
    GetObject(FExtraInfoID, obj);
  }
  if (const auto* st = dynamic_cast<const TVuZUVStream*>(obj.get())) FExtraInfo = st->GetString();
  return FExtraInfo;
}

}  // namespace pagrin
