/*
 * Keeps the original scanned bitmaps as TImgRec records. Page numbers start at 1 and are counted
 * separately within each category tag. AddBmp appends a record with the next free number in its
 * category, and ChangePageNo shifts the neighbouring numbers so that a category stays 1..n without
 * gaps. Each record can estimate its image's size in the image PDF: it encodes the bitmap with the
 * filter and quality the writer would choose and caches the byte count for that bitmap.
 */
#include "UScanOriginalImg.h"

#include "Errors.h"
#include "MemStream.h"
#include "MyZLib.h"
#include "VuZUVTypes.h"

namespace pagrin {

namespace {

// The image-PDF writer's choices for a page image.
constexpr int32_t kPageJpegQuality = 50;
// The quality given for every filter other than DCT.
constexpr int32_t kOtherQuality = 65;

// The filter depends on bit depth: 1 bit gives JBIG2, 8 or 24 bits give DCT at quality 50, and any
// other depth gives Flate. The function returns the encoded byte count.
int64_t EncodedStreamLength(const Bitmap& bmp) {
  const int bpp = bmp.BitsPerPixel();
  const TVuZUVFilterTypes filter = bpp == 1                ? ftJBIG2Decode
                                   : bpp == 8 || bpp == 24 ? ftDCTDecode
                                                           : ftFlateDecode;
  TVuZUVSuperImage image;
  image.LoadFromBitmap(bmp, filter, filter == ftDCTDecode ? kPageJpegQuality : kOtherQuality);
  if (filter != ftFlateDecode) return image.Stream().Size();
  // Flate image data is held uncompressed; the stream writer compresses it.
  TMemoryStream& raw = image.Stream();
  raw.SetPosition(0);
  TMemoryStream compressed;
  // The Flate data is compressed here at the maximum zlib level, so that the count is of
  // compressed bytes rather than raw pixels.
  CompressPdfStream(raw, compressed, kZLevelMax);
  return compressed.Size();
}

}  // namespace

void TImgRec::ChangeBmp(SharedBitmap Bmp) {
  // A null argument keeps the current bitmap. A new bitmap makes EstimateJPEGSize encode again on
  // its next call.
  if (Bmp != nullptr) FOriginalBmp = std::move(Bmp);
}

int64_t TImgRec::EstimateJPEGSize() const {
  if (FOriginalBmp == nullptr) return 0;
  // The cache is keyed by bitmap pointer only, so pixels changed in place in the same shared
  // bitmap keep the old estimate.
  if (FEstimatedBmp != FOriginalBmp) {
    FEstimate = EncodedStreamLength(*FOriginalBmp);
    FEstimatedBmp = FOriginalBmp;
  }
  return FEstimate;
}

void TScanOriginalImg::ClearList() {
  while (!FList.empty()) FList.pop_back();
}

void TScanOriginalImg::AddBmp(SharedBitmap bmp, int idx, int CategoryTag, int Resolution) {
  if (bmp == nullptr) return;
  auto rec = std::make_unique<TImgRec>();
  rec->FOriginalBmp = std::move(bmp);
  rec->FIdx = idx;
  rec->FCategoryTag = CategoryTag;
  // One past the highest number already in the category, so the first record of a category gets 1.
  rec->FPageNo = GetMaxPageNo(CategoryTag) + 1;
  rec->FResolution = Resolution;
  FList.push_back(std::move(rec));
}

int TScanOriginalImg::GetMaxPageNo(int CategoryTag) const {
  int result = 0;
  for (const auto& rec : FList)
    if (rec->FCategoryTag == CategoryTag && rec->FPageNo > result) result = rec->FPageNo;
  return result;
}

TImgRec& TScanOriginalImg::GetImgRecByPageNo(int CategoryTag, int PageNo) {
  for (const auto& rec : FList)
    if (rec->FCategoryTag == CategoryTag && rec->FPageNo == PageNo) return *rec;
  // Throws when no record has this category and page number.
  throw EToolkitError("GetImgRecByPageNo取信息出错！");
}

TImgRec* TScanOriginalImg::GetItems(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FList[static_cast<std::size_t>(Index)].get();
}

void TScanOriginalImg::ChangePageNo(TImgRec& ImgRec, int NewPageNo, int NewCategoryTag) {
  const int p = ImgRec.FPageNo;
  const int c = ImgRec.FCategoryTag;
  if (NewCategoryTag == c) {
    if (NewPageNo == p) return;
    // When a page moves later, the pages it passes each move up one place. For example, p=2 to 4:
    // page 3 becomes 2, page 4 becomes 3, and then the record becomes 4. The search starts at p+1,
    // so the record itself is never matched.
    if (NewPageNo > p) {
      for (int no = p + 1; no <= NewPageNo; ++no) GetImgRecByPageNo(c, no).FPageNo = no - 1;
    } else {
      // From the top down, so that a moved page is never found again by its new number.
      for (int no = p - 1; no >= NewPageNo; --no) GetImgRecByPageNo(c, no).FPageNo = no + 1;
    }
    ImgRec.FPageNo = NewPageNo;
    return;
  }
  // When a page leaves its category, the later pages of the old category move down to close the
  // gap.
  const int n = GetMaxPageNo(c);
  for (int no = p + 1; no <= n; ++no) GetImgRecByPageNo(c, no).FPageNo = no - 1;
  ImgRec.FPageNo = GetMaxPageNo(NewCategoryTag) + 1;
}

}  // namespace pagrin
