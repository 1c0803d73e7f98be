/*
 * Models open PDFs on three levels: a TVuZUVList owns TVuZUVDoc documents, and each document owns
 * TVuZUVPage pages plus a TVuZUVDocument engine that loads, renders, builds, saves and supplies
 * the stream for signing. Documents and pages keep FIndex equal to their list position, and
 * MoveSelection keeps one active item per level with matching FSelected flags. A page takes its
 * image from its scanned bitmap if it has one, and otherwise from the engine, where pages are
 * numbered FIndex + 1. Thumbnail and mark changes are passed upward as events on the document and
 * the list.
 */
#include "UVuZUVDocs.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "UMyGraphicFunc.h"
#include "VuZUVExtraInfo.h"
#include "VuZUVSigner.h"

namespace pagrin::UVuZUVDocs {
namespace {

struct Size {
  int width = 0;
  int height = 0;
};

// Fits width x height into the thumbnail box without enlarging; each side is
// truncated to whole pixels.
Size FitIntoThumbnail(double width, double height) {
  // The scale is the smallest of the two box ratios and 1, so a small picture keeps its size. With
  // a 100 x 100 box, a 400 x 200 image gets scale 0.25 and becomes 100 x 50.
  const double scale = std::min({TVuZUVPage::kIcoWidth / width,
                                 TVuZUVPage::kIcoHeight / height, 1.0});
  return {static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

}  // namespace

// Moves the selection from the active page or document to `next`: nothing
// happens when both have the same index; otherwise the old one is deselected.
template <class Item>
void MoveSelection(Item*& active, Item* next) {
  // Null counts as index -1, so clearing an empty selection does nothing. Because items are
  // compared by index, a different item at the same index does not take the selection.
  const int newIndex = next == nullptr ? -1 : next->Index();
  const int oldIndex = active == nullptr ? -1 : active->Index();
  if (newIndex == oldIndex) return;
  if (active != nullptr) active->FSelected = false;
  active = next;
  if (active != nullptr) active->FSelected = true;
}

// --- TVuZUVPage ------------------------------------------------------------------

TVuZUVPage::TVuZUVPage(TVuZUVDoc& Doc) : FDoc(&Doc) {
  // Every change to this page's marks is raised as the document's OnMarkChanged; this relies on
  // FDoc staying alive while the marks can change.
  FPageMarks.OnMarkChanged = [this](TPageMarks&) {
    if (FDoc->OnMarkChanged) FDoc->OnMarkChanged(*FDoc);
  };
}

void TVuZUVPage::SetScanedBmp(SharedBitmap Bmp) {
  // A null or empty bitmap is ignored, and the previous scanned image stays.
  if (Bmp == nullptr || Bmp->Empty()) return;
  FScanedBmp = std::move(Bmp);
}

int TVuZUVPage::FullFrameImageResolution() const {
  TVuZUVDocument& engine = FDoc->VuZUV();
  const int pageNo = FIndex + 1;
  const int image = engine.GetPageFullFrameImageIndex(pageNo);
  // An image index below 1 means there is no full-frame image, and the result is 0; a negative
  // resolution is also returned as 0.
  if (image < 1) return 0;
  return std::max(engine.GetPageImageResolutionByIndex(pageNo, image), 0);
}

bool TVuZUVPage::GetIco(bool bShowSign, int /*ImageSmothing*/, bool FourceGet) {
  // An existing thumbnail is kept unless the call is forced. In that case the result is false, and
  // callers raise no change event.
  if (!FourceGet && !FIcoBmp.Empty()) return false;
  if (FScanedBmp != nullptr) {
    const Size size = FitIntoThumbnail(FScanedBmp->Width(), FScanedBmp->Height());
    // The scanned image is only read: the thumbnail is a new bitmap.
    ResizeBitmap(*FScanedBmp, FIcoBmp, size.width, size.height);
    return true;
  }
  if (FDoc->Empty()) return false;
  TVuZUVDocument& engine = FDoc->VuZUV();
  const int pageNo = FIndex + 1;
  Resolution = FullFrameImageResolution();
  // The engine's page sizes are multiplied by 72 before fitting. The longer fitted side becomes
  // the render size, and smoothing is fixed at 1 whatever ImageSmothing says.
  const Size fitted = FitIntoThumbnail(engine.GetPageWidth(pageNo) * 72.0,
                                       engine.GetPageHeight(pageNo) * 72.0);
  // Thumbnails are always smoothed.
  Bitmap rendering;
  if (!engine.GetPageRenderedImage(pageNo, std::max(fitted.width, fitted.height), bShowSign, 1,
                                   rendering))
    return false;
  FIcoBmp = std::move(rendering);
  return true;
}

bool TVuZUVPage::GetPageBmp(SharedBitmap& aBmp, bool bShowSign, int ImageSmothing) {
  if (FScanedBmp != nullptr) {
    // A scanned page is handed out as the shared bitmap itself. FLogicWidth, FLogicHeight,
    // FImageWidth and FImageHeight change only on the rendered path below.
    aBmp = FScanedBmp;
  } else {
    if (FDoc->Empty()) return false;
    TVuZUVDocument& engine = FDoc->VuZUV();
    const int pageNo = FIndex + 1;
    Resolution = FullFrameImageResolution();
    Bitmap rendering;
    if (!engine.GetPageRenderedImage(pageNo, kPageImageSize, bShowSign, ImageSmothing, rendering))
      return false;
    FLogicWidth = engine.GetPageWidth(pageNo);
    FLogicHeight = engine.GetPageHeight(pageNo);
    FImageWidth = rendering.Width();
    FImageHeight = rendering.Height();
    aBmp = ShareBitmap(std::move(rendering));
  }
  // The document keeps the last bitmap given out by any of its pages.
  FDoc->FCurrentBmp = aBmp;
  return true;
}

// --- TVuZUVDoc -------------------------------------------------------------------

TVuZUVDoc::TVuZUVDoc(TVuZUVList& Owner)
    : FOwner(&Owner), FVuZUV(std::make_unique<TVuZUVDocument>(true)) {}

TVuZUVDoc::~TVuZUVDoc() {
  // Pages first: their mark events refer to this document.
  FActivePage = nullptr;
  FPages.clear();
}

TVuZUVPage* TVuZUVDoc::Pages(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FPages[static_cast<std::size_t>(Index)].get();
}

TVuZUVPage& TVuZUVDoc::AddPage() {
  auto page = std::make_unique<TVuZUVPage>(*this);
  page->FIndex = Count();
  page->FPageMarks.PageIndex = Count();
  FPages.push_back(std::move(page));
  FModified = true;
  return *FPages.back();
}

void TVuZUVDoc::SetActivePage(TVuZUVPage* Page) { MoveSelection(FActivePage, Page); }

void TVuZUVDoc::Clear() {
  // The page is deselected before the pages are freed, so FActivePage never points at a freed
  // page.
  SetActivePage(nullptr);
  FPages.clear();
  FVuZUV->Clear();
  FEmpty = true;
  FPDFTextInfo.Clear();
  FPDFSearch.Clear();
}

bool TVuZUVDoc::CreatePDF(const NativeString& aTitle, const std::filesystem::path& aFileName) {
  // Only resets the document in memory: nothing is written, and the file name is just stored for
  // SavePDF.
  Clear();
  FTitle = aTitle;
  FSaveFileName = aFileName;
  FModified = false;
  return true;
}

void TVuZUVDoc::DropDeletedPages() {
  // The engine is emptied because GenerateFromPages rebuilds it from the pages. Deleting from the
  // back keeps the indices still to be checked valid.
  FVuZUV->Clear();
  for (int i = Count() - 1; i >= 0; --i)
    if (FPages[static_cast<std::size_t>(i)]->Deleted) DeleteItem(i);
}

bool TVuZUVDoc::GenerateFromPages() {
  // A page without an image has nothing to write; the writer refuses it.
  static const Bitmap kNoImage;
  for (const auto& page : FPages) {
    FVuZUV->AddPageImage(page->FScanedBmp != nullptr ? *page->FScanedBmp : kNoImage,
                         page->Resolution);
  }
  if (FVuZUV->GenerateImagePDF(0)) return true;
  // Nothing half-written stays behind; the engine keeps its error text.
  FVuZUV->Clear();
  return false;
}

bool TVuZUVDoc::SavePDFBindScanner(const NativeString& aScannerName, const NativeString& acert,
                                   IDeviceIdResolver& devices) {
  // Deleted pages are gone and the engine is empty even when building the extra info fails. That
  // failure's text becomes the engine's error message.
  DropDeletedPages();
  NativeString extraInfo;
  try {
    extraInfo = BuildPDFExtraInfo(acert, aScannerName, devices);
  } catch (const std::exception& e) {
    FVuZUV->SetErrorMessage(StrToNative(e.what()));
    return false;
  }
  FVuZUV->SetExtraInfo(std::move(extraInfo));
  if (!GenerateFromPages()) return false;
  FModified = false;
  return true;
}

bool TVuZUVDoc::SavePDF() {
  DropDeletedPages();
  if (!GenerateFromPages()) return false;
  // With no file name, the PDF is only built in the engine, yet FModified is still cleared.
  if (!FSaveFileName.empty() && !FVuZUV->SaveToFile(FSaveFileName)) return false;
  FModified = false;
  return true;
}

bool TVuZUVDoc::SaveToFile(const std::filesystem::path& aFileName) {
  // The name is stored even if the save fails, and FModified is not touched.
  FSaveFileName = aFileName;
  return FVuZUV->SaveToFile(aFileName);
}

bool TVuZUVDoc::SaveToStream(TMemoryStream& Stream) { return FVuZUV->SaveToStream(Stream); }

bool TVuZUVDoc::SignWithCard(TVuZUVSigner& signer, const NativeString& CertPassword,
                             const NativeString& filetypecode, const NativeString& filetype,
                             NativeString& retCode, NativeString& retMessage) {
  // The signer gets the engine's current PDF, fixed stamp and signer fields, and the card
  // certificate source. LoadCert must return exactly 1 and DoSign must not return a negative
  // value. Only on failure are retCode and retMessage set.
  signer.LoadPDFStream(PDFStream());
  signer.PageNo = 1;
  StampSettings& stamp = signer.Stamp();
  stamp.StampType = 3;
  stamp.StampOwner = StrToNative(kSigOwner);
  stamp.StampUsage = StrToNative(kStampUsage);
  stamp.SigType = filetype;
  stamp.SigTypeCode = filetypecode;
  stamp.StampImageEmpty = false;
  signer.SigOwner = StrToNative(kSigOwner);
  signer.SigName = StrToNative(kSigName);
  signer.SigReason = StrToNative(kSigReason);
  signer.SigLocation = StrToNative(kSigLocation);
  signer.SetCertURL(StrToNative(kCardCertURL));
  signer.SetCertPassword(CertPassword);
  if (signer.LoadCert() != 1) {
    retCode = kCertLoadFailedCode;
    retMessage = StrToNative(kCertLoadFailed);
    return false;
  }
  if (signer.DoSign() < 0) {
    retCode = kSignFailedCode;
    retMessage = signer.ErrorMessage();
    return false;
  }
  return true;
}

bool TVuZUVDoc::DoSign(const std::filesystem::path& aFileName, const NativeString& CertPassword,
                       const NativeString& filetypecode, const NativeString& filetype,
                       NativeString& retCode, NativeString& retMessage) {
  TVuZUVSigner signer;
  if (!SignWithCard(signer, CertPassword, filetypecode, filetype, retCode, retMessage))
    return false;
  signer.SaveSignedPDFFile(aFileName);
  // From here on, the document's file name is the signed file.
  FSaveFileName = aFileName;
  return true;
}

bool TVuZUVDoc::DoSign(TMemoryStream& aStream, const NativeString& CertPassword,
                       const NativeString& filetypecode, const NativeString& filetype,
                       NativeString& retCode, NativeString& retMessage) {
  TVuZUVSigner signer;
  if (!SignWithCard(signer, CertPassword, filetypecode, filetype, retCode, retMessage))
    return false;
  signer.SaveSignedPDFStream(aStream);
  return true;
}

void TVuZUVDoc::RaisePageIcoChanged(int PageIndex, const Bitmap& Ico) {
  // The list-level event carries both this document's index and the page index.
  if (FOwner->OnPageIcoChanged) FOwner->OnPageIcoChanged(*FOwner, FIndex, PageIndex, Ico);
}

void TVuZUVDoc::RefreshPagesIco(int FirstIndex, int LastIndex, int ImageSmothing) {
  // The range is inclusive, and an invalid or reversed range does nothing.
  if (FirstIndex < 0 || FirstIndex > LastIndex || LastIndex >= Count()) return;
  for (int i = FirstIndex; i <= LastIndex; ++i) {
    TVuZUVPage& page = *FPages[static_cast<std::size_t>(i)];
    // GetIco is not forced, so pages that already have a thumbnail raise no event.
    if (!page.GetIco(true, ImageSmothing, false)) continue;
    if (OnDocPageIcoChanged) OnDocPageIcoChanged(*this, i, page.IcoBmp());
    RaisePageIcoChanged(i, page.IcoBmp());
  }
}

// Moves a page by adjacent swaps. For example, 1 to 3 swaps 1 with 2 and then 2 with 3: the page
// ends at 3 and the old pages 2 and 3 become 1 and 2. Every position passed raises a thumbnail
// event, and then the final position does too.
void TVuZUVDoc::MoveItem(int oldIndex, int newIndex) {
  if (oldIndex == newIndex || !Pages(oldIndex) || !Pages(newIndex)) return;
  const int step = newIndex > oldIndex ? 1 : -1;
  for (int at = oldIndex; at != newIndex; at += step) {
    auto& from = FPages[static_cast<std::size_t>(at)];
    auto& to = FPages[static_cast<std::size_t>(at + step)];
    std::swap(from, to);
    from->FIndex = at;
    to->FIndex = at + step;
    RaisePageIcoChanged(at, from->IcoBmp());
  }
  RaisePageIcoChanged(newIndex, FPages[static_cast<std::size_t>(newIndex)]->IcoBmp());
}

void TVuZUVDoc::ReindexFrom(int First) {
  for (int i = First; i < Count(); ++i) FPages[static_cast<std::size_t>(i)]->FIndex = i;
}

void TVuZUVDoc::DeleteItem(int Index) {
  TVuZUVPage* page = Pages(Index);
  if (page == nullptr) return;
  // Deselecting first keeps FActivePage from pointing at the erased page.
  if (page == FActivePage) SetActivePage(nullptr);
  FPages.erase(FPages.begin() + Index);
  // Each page after the erased one takes its new position as FIndex.
  ReindexFrom(Index);
}

// --- TVuZUVList ------------------------------------------------------------------

TVuZUVDoc* TVuZUVList::Docs(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FDocs[static_cast<std::size_t>(Index)].get();
}

void TVuZUVList::SetActiveDoc(TVuZUVDoc* Doc) { MoveSelection(FActiveDoc, Doc); }

TVuZUVDoc& TVuZUVList::Add() {
  auto doc = std::make_unique<TVuZUVDoc>(*this);
  doc->FIndex = Count();
  FDocs.push_back(std::move(doc));
  return *FDocs.back();
}

void TVuZUVList::Delete(int Index) {
  if (Docs(Index) == nullptr) return;
  // The active document is cleared on every delete, even when a different document is removed.
  SetActiveDoc(nullptr);
  // Later documents move down a place, so each FIndex drops by one before the erase.
  for (int i = Index + 1; i < Count(); ++i) --FDocs[static_cast<std::size_t>(i)]->FIndex;
  FDocs.erase(FDocs.begin() + Index);
}

void TVuZUVList::Clear() {
  SetActiveDoc(nullptr);
  // First to last, as documents are freed one by one.
  for (auto& doc : FDocs) doc.reset();
  FDocs.clear();
}

}  // namespace pagrin::UVuZUVDocs
