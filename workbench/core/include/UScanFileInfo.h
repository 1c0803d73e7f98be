// The document-type records of one host session and the list of produced PDFs.
//
// A scan request (or the standalone program's document-type list) creates one
// `TScanFileInfo` per requested document type, in request order; record i
// belongs to category item i of the workbench. The save loop stores in each
// record its digest, its saved file name, the prepared PDF and the signer that
// prepared it; a later sign request finds the record by its document-type code
// and finishes the signature (UHGSigner.h).
//
// The list is an object of whoever owns the session (the library's host
// context or the program's window), handed to the workbench by reference.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "MemStream.h"
#include "UNativeString.h"
#include "VuZUVSigner.h"

namespace pagrin {

// One requested document type. Texts are GBK.
class TScanFileInfo {
 public:
  TScanFileInfo() = default;
  TScanFileInfo(NativeString fileTypeCode, NativeString fileType)
      : FileTypeCode(std::move(fileTypeCode)), FileType(std::move(fileType)) {}
  // Frees the signer first, then the prepared PDF.
  ~TScanFileInfo();
  TScanFileInfo(const TScanFileInfo&) = delete;
  TScanFileInfo& operator=(const TScanFileInfo&) = delete;

  NativeString FileTypeCode;  // as the request gives it, e.g. "00000001"
  NativeString FileType;      // the document-type name
  NativeString Digest;        // upper-case hex SHA-1 of the digest step; empty until then
  NativeString SaveFileName;  // the name the save loop wrote this type's document under

  // The prepared PDF as it was after the digest step; empty until then.
  TMemoryStream DocStream;
  // The signer that prepared this type's PDF and holds its prepared update;
  // none until the digest step.
  std::unique_ptr<TVuZUVSigner> VuZUVSigner;
};

// The records of one session; owns them and keeps them in the order added.
class ScanFileInfoList {
 public:
  ScanFileInfoList() = default;
  ~ScanFileInfoList() { Clear(); }
  ScanFileInfoList(const ScanFileInfoList&) = delete;
  ScanFileInfoList& operator=(const ScanFileInfoList&) = delete;

  // Appends a new record and returns it.
  TScanFileInfo& Add(NativeString fileTypeCode, NativeString fileType);
  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  // The record at a 0-based index (the index of its category item).
  TScanFileInfo& operator[](std::size_t index) { return *items_.at(index); }
  const TScanFileInfo& operator[](std::size_t index) const { return *items_.at(index); }
  // Frees every record, last to first, then empties the list.
  void Clear();

 private:
  std::vector<std::unique_ptr<TScanFileInfo>> items_;
};

// True when the list holds exactly one record (the workbench then offers its
// built-in document types instead).
bool ScanFileInfoListIsSingle(const ScanFileInfoList& list);
// Frees every record, last to first.
void ClearScanFileInfoList(ScanFileInfoList& list);
// The first record whose code equals `FileTypeCode` byte for byte (no
// trimming, case-sensitive); nullptr when none does.
TScanFileInfo* FindScanFileInfo(ScanFileInfoList& list, std::string_view FileTypeCode);

// One produced PDF of a document type.
class TVuZUVResult {
 public:
  TVuZUVResult(NativeString fileTypeCode, NativeString fileType)
      : FileTypeCode(std::move(fileTypeCode)), FileType(std::move(fileType)) {}
  TVuZUVResult(const TVuZUVResult&) = delete;
  TVuZUVResult& operator=(const TVuZUVResult&) = delete;

  NativeString FileTypeCode;
  NativeString FileType;
  TMemoryStream& PDFStream() { return FPDFStream; }
  const TMemoryStream& PDFStream() const { return FPDFStream; }

 private:
  TMemoryStream FPDFStream;
};

// The produced PDFs of one batch; owns its items.
class TVuZUVResults {
 public:
  TVuZUVResults() = default;
  ~TVuZUVResults() { Clear(); }
  TVuZUVResults(const TVuZUVResults&) = delete;
  TVuZUVResults& operator=(const TVuZUVResults&) = delete;

  NativeString BatchID;

  std::size_t Count() const { return FItems.size(); }
  // The last item; nullptr when the list is empty.
  TVuZUVResult* LastItem() const { return FItems.empty() ? nullptr : FItems.back().get(); }
  // Appends an item with the two texts and an empty stream and returns it.
  TVuZUVResult& Add(NativeString FileTypeCode, NativeString FileType);
  // Frees every item, first to last, and empties the list.
  void Clear();
  // The first item whose code equals `TypeCode` exactly; nullptr when none does.
  TVuZUVResult* GetItemByTypeCode(std::string_view TypeCode) const;

 private:
  TVuZUVResult* Item(std::size_t index) const { return FItems.at(index).get(); }

  std::vector<std::unique_ptr<TVuZUVResult>> FItems;
};

}  // namespace pagrin
