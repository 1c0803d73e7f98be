#include "UScanFileInfo.h"

#include <utility>

namespace pagrin {

TScanFileInfo::~TScanFileInfo() {
  // The signer holds its own copies of the document; it goes before the stream.
  VuZUVSigner.reset();
}

TScanFileInfo& ScanFileInfoList::Add(NativeString fileTypeCode, NativeString fileType) {
  items_.push_back(std::make_unique<TScanFileInfo>(std::move(fileTypeCode), std::move(fileType)));
  return *items_.back();
}

void ScanFileInfoList::Clear() {
  for (std::size_t i = items_.size(); i-- > 0;) {
    // Empty the slot before the record goes, so the list never holds a freed record.
    std::unique_ptr<TScanFileInfo> record = std::move(items_[i]);
    record.reset();
  }
  items_.clear();
}

bool ScanFileInfoListIsSingle(const ScanFileInfoList& list) {
  return list.Count() == 1;
}

void ClearScanFileInfoList(ScanFileInfoList& list) {
  list.Clear();
}

TScanFileInfo* FindScanFileInfo(ScanFileInfoList& list, std::string_view FileTypeCode) {
  for (std::size_t i = 0; i < list.Count(); ++i) {
    if (list[i].FileTypeCode == FileTypeCode) return &list[i];
  }
  return nullptr;
}

TVuZUVResult& TVuZUVResults::Add(NativeString FileTypeCode, NativeString FileType) {
  FItems.push_back(std::make_unique<TVuZUVResult>(std::move(FileTypeCode), std::move(FileType)));
  return *FItems.back();
}

void TVuZUVResults::Clear() {
  for (auto& item : FItems) item.reset();
  FItems.clear();
}

TVuZUVResult* TVuZUVResults::GetItemByTypeCode(std::string_view TypeCode) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (Item(i)->FileTypeCode == TypeCode) return Item(i);
  }
  return nullptr;
}

}  // namespace pagrin
