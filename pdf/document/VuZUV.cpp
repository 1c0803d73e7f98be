// The document's data, life cycle and page queries.
#include "VuZUV.h"

#include <algorithm>
#include <limits>

namespace pagrin {

// The renderer is created only when it is enabled. Otherwise FQPL stays empty, and LoadFromStream
// tests FQPL before handing it the file's bytes.
TVuZUVDocument::TVuZUVDocument(bool QPLEnabled) : FQPLEnabled(QPLEnabled) {
  if (FQPLEnabled) FQPL = CreatePageRenderer();
}

TVuZUVDocument::~TVuZUVDocument() = default;

// Resets what reading the cross-reference and page tree builds, including the one-entry
// object-stream cache (ID -1 matches no host) and the nesting counter that ParseEntry checks. The
// stream, revision records and identifiers stay, so loading and copying can call it after the
// bytes are in place.
void TVuZUVDocument::ClearLists() {
  FXref.clear();
  FPages.clear();
  FAppendedObjects.clear();
  FDeletedObjects.clear();
  FXrefIndex.clear();
  FVisitedSections.clear();
  FVisitedPageNodes.clear();
  FObjStmCacheID = -1;
  FObjStmCacheData.clear();
  FObjStmCacheOffsets.clear();
  FObjStmDepth = 0;
}

// Returns the document to its empty state, including the bitmaps queued for the image writer.
// Every catalog object number becomes -1, FUnkownSource is true and no fingerprint check is
// pending.
void TVuZUVDocument::Clear() {
  FStream.Clear();
  FEOFPositions.clear();
  ClearLists();
  FPageImageList.clear();
  FPageImageResolutions.clear();
  FOldVersionSize.clear();
  FStreamSize = 0;
  FPDFVersion.clear();
  FPDFKeyWord.clear();
  FUseXrefStream = false;
  FUnkownSource = true;
  FFingerPrintPending = false;
  FUpdateMode = false;
  FDocumentID.clear();
  FLastID = 0;
  FRootID = FInfoID = FEncryptID = FAcroFormID = FPagesID = FOutlinesID = FNamesID = FExtraInfoID =
      -1;
  FEncrypted = false;
  FExtraInfo.clear();
  FPageCount = 0;
  FStartPos = 0;
  FXrefOffset = 0;
}

// Copies a loaded document for updating. The byte buffer is reserved updateRoom bytes beyond the
// loaded size, and every cross-reference entry is copied deeply. Pages keep only their object
// number, box and rotation, so their images are analysed again on demand. A copy onto itself
// returns before anything is cleared.
void TVuZUVDocument::CopyLoadedDocument(const TVuZUVDocument& loaded, std::size_t updateRoom) {
  if (&loaded == this) return;
  FErrorMessage.clear();
  FStream.Clear();
  FStream.Reserve(static_cast<std::size_t>(loaded.FStream.Size()) + updateRoom);
  FStream.Assign(loaded.FStream.View());
  FStartPos = 0;
  FEOFPositions = loaded.FEOFPositions;
  FOldVersionSize = loaded.FOldVersionSize;
  // ClearLists comes after the stream is assigned, because it only empties lists. The index is
  // copied right after the entries, so its positions point at the same slots of FXref.
  ClearLists();
  FXref.reserve(loaded.FXref.size());
  for (const auto& entry : loaded.FXref) FXref.push_back(std::make_unique<TVuZUVObject>(*entry));
  FXrefIndex = loaded.FXrefIndex;
  for (const auto& page : loaded.FPages) {
    auto copy = std::make_unique<TVuZUVPage>();
    copy->Index = page->Index;
    copy->MediaBox = page->MediaBox;
    copy->Rotate = page->Rotate;
    FPages.push_back(std::move(copy));
  }
  FPDFVersion = loaded.FPDFVersion;
  FPDFKeyWord = loaded.FPDFKeyWord;
  FDocumentProducer = loaded.FDocumentProducer;
  FDocumentTitle = loaded.FDocumentTitle;
  FDocumentSubject = loaded.FDocumentSubject;
  FUseXrefStream = loaded.FUseXrefStream;
  FUnkownSource = loaded.FUnkownSource;
  FFingerPrintPending = loaded.FFingerPrintPending;
  FLastID = loaded.FLastID;
  FRootID = loaded.FRootID;
  FInfoID = loaded.FInfoID;
  FEncryptID = loaded.FEncryptID;
  FEncrypted = loaded.FEncrypted;
  FAcroFormID = loaded.FAcroFormID;
  FPagesID = loaded.FPagesID;
  FOutlinesID = loaded.FOutlinesID;
  FNamesID = loaded.FNamesID;
  FExtraInfoID = loaded.FExtraInfoID;
  FExtraInfo = loaded.FExtraInfo;
  FPageCount = loaded.FPageCount;
  FXrefOffset = loaded.FXrefOffset;
  // The copy counts as an update of an existing file, and FStreamSize marks where the loaded bytes
  // end.
  FUpdateMode = true;
  FStreamSize = FStream.Size();
}

// The fingerprint search is lazy and runs once. The first call after a load clears the pending
// flag and stores the inverted result of DoFindFingerPrint, and later calls return that stored
// value.
bool TVuZUVDocument::UnkownSource() {
  if (FFingerPrintPending) {
    FFingerPrintPending = false;
    FUnkownSource = !DoFindFingerPrint();
  }
  return FUnkownSource;
}

TVuZUVPage* TVuZUVDocument::PageAt(int32_t PageNo) const {
  // /Count comes from the file; only the page records read are real pages.
  const int64_t limit = std::min<int64_t>(FPageCount, static_cast<int64_t>(FPages.size()));
  // Page numbers are 1-based. For example, /Count 5 with 3 page records read gives a limit of 3,
  // so page 4 yields nullptr.
  if (PageNo < 1 || PageNo > limit) return nullptr;
  return FPages[static_cast<std::size_t>(PageNo - 1)].get();
}

PdfIntRect TVuZUVDocument::getPageMediaBox(int32_t PageNo) const {
  const TVuZUVPage* page = PageAt(PageNo);
  // A box of all -1 marks a page number outside the pages read.
  return page != nullptr ? page->MediaBox : PdfIntRect{-1, -1, -1, -1};
}

namespace {

// The difference of two box coordinates from the file, held to the 32-bit range.
int32_t BoxSide(int32_t from, int32_t to) {
  // Subtracting in 64 bits keeps the difference from overflowing. Left -2147483648 with Right
  // 2147483647 gives 4294967295, which is clamped to 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{to} - from,
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t TVuZUVDocument::GetPageWidth(int32_t PageNo) const {
  const TVuZUVPage* page = PageAt(PageNo);
  // Width is Right minus Left and height is Bottom minus Top, so a box stored with reversed
  // corners yields a negative side rather than -1.
  return page != nullptr ? BoxSide(page->MediaBox.Left, page->MediaBox.Right) : -1;
}

int32_t TVuZUVDocument::GetPageHeight(int32_t PageNo) const {
  const TVuZUVPage* page = PageAt(PageNo);
  return page != nullptr ? BoxSide(page->MediaBox.Top, page->MediaBox.Bottom) : -1;
}

int32_t TVuZUVDocument::GetPageRotate(int32_t PageNo) const {
  const TVuZUVPage* page = PageAt(PageNo);
  return page != nullptr ? page->Rotate : -1;
}

int32_t TVuZUVDocument::GetPageID(int32_t PageNo) const {
  // Unlike PageAt, this bound is the number of page records alone, not limited by /Count.
  if (PageNo < 1 || PageNo > static_cast<int64_t>(FPages.size())) return -1;
  return FPages[static_cast<std::size_t>(PageNo - 1)]->Index;
}

int32_t TVuZUVDocument::GetPageImageCount(int32_t PageNO) {
  TVuZUVPage* page = PageAt(PageNO);
  if (page == nullptr) return -1;
  // An ImageCount of -1 means the page is not analysed yet. AnalysePageImages always leaves it at
  // 0 or more, so later calls skip the content parse.
  if (page->ImageCount == -1) AnalysePageImages(*page);
  return page->ImageCount;
}

int32_t TVuZUVDocument::GetPageFullFrameImageIndex(int32_t PageNO) {
  TVuZUVPage* page = PageAt(PageNO);
  if (page == nullptr) return -1;
  if (page->ImageCount == -1) AnalysePageImages(*page);
  return page->PageFullFrameImageID();
}

TMyPDFXObjectInfo* TVuZUVDocument::GetPageImageInfoByIndex(int32_t PageNO, int32_t aIndex) const {
  const TVuZUVPage* page = PageAt(PageNO);
  // This const query never analyses the page. For a page not yet analysed, ImageCount is -1 and
  // the result is nullptr.
  if (page == nullptr || page->ImageCount <= 0) return nullptr;
  return page->GetImageXObjectInfo(aIndex);
}

namespace {

// -1 bad page, -2 not analysed or no images, -3 bad index; 0 and the record otherwise.
int LookupImage(const TVuZUVPage* page, int32_t aIndex, TMyPDFXObjectInfo*& info) {
  info = nullptr;
  if (page == nullptr) return -1;
  if (page->ImageCount <= 0) return -2;
  info = page->GetImageXObjectInfo(aIndex);
  return info == nullptr ? -3 : 0;
}

}  // namespace

int32_t TVuZUVDocument::GetPageImageResolutionByIndex(int32_t aPageNo, int32_t aIndex) const {
  TMyPDFXObjectInfo* info = nullptr;
  const int rc = LookupImage(PageAt(aPageNo), aIndex, info);
  return rc != 0 ? rc : info->ImageResolution;
}

int32_t TVuZUVDocument::GetPageImageBPPByIndex(int32_t aPageNo, int32_t aIndex) const {
  TMyPDFXObjectInfo* info = nullptr;
  const int rc = LookupImage(PageAt(aPageNo), aIndex, info);
  return rc != 0 ? rc : info->ImagePixelFormat;
}

double TVuZUVDocument::GetPageImageCompressRatioByIndex(int32_t aPageNo, int32_t aIndex) const {
  TMyPDFXObjectInfo* info = nullptr;
  const int rc = LookupImage(PageAt(aPageNo), aIndex, info);
  // A lookup failure comes back as its code in double form, so -2.0 means no analysed images.
  return rc != 0 ? static_cast<double>(rc) : info->ImageCompressRatio();
}

int64_t TVuZUVDocument::GetEOFPosition(int32_t index) const {
  // Positions are numbered from 1 here, while GetOldVersionSize counts from 0.
  if (index < 1 || index > GetEOFPositionCount()) return -1;
  return FEOFPositions[static_cast<std::size_t>(index - 1)];
}

int64_t TVuZUVDocument::GetOldVersionSize(int32_t aVerNo) const {
  // aVerNo counts from 0, and -1 is returned outside the recorded revisions.
  if (aVerNo < 0 || aVerNo >= OldVersionCount()) return -1;
  return FOldVersionSize[static_cast<std::size_t>(aVerNo)];
}

}  // namespace pagrin
