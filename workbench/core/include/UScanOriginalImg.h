// The scanned-page store: a copy of every page the scanner delivered in the
// current scan session, tagged with its category (the category bar's item
// index) and its page number inside that category.
//
// Records are only ever removed all at once (`ClearList`), so a record's
// position in the store never changes and equals its `FIdx`. Pages marked
// deleted stay in the store, keep their numbers and count in `GetMaxPageNo`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Bitmap.h"

namespace pagrin {

// How the viewer last showed a page.
enum TViewMode : uint8_t { vmFitPage, vmFitWidth, vmOrgSize, vmCustom };

// One scanned page. All fields are read and written directly by the workbench.
class TImgRec {
 public:
  TImgRec() = default;

  // The page as the scanner delivered it, in its pixel format (a quarter turn
  // keeps that format); shared with the document page that shows it. Never
  // null for a record of the store.
  SharedBitmap FOriginalBmp;
  int FIdx = 0;           // position in the store
  int FCategoryTag = 0;   // item index of the category
  bool Fdeleted = false;  // marked deleted; the save path skips it
  int FPageNo = 0;        // 1-based number within the category
  int FResolution = 0;    // dpi
  TViewMode FViewMode = vmFitPage;
  double FZoomPer = 1.0;  // zoom of vmCustom, 1.0 = 100 %
  int BarImgLeft = 0;
  int BarImgTop = 0;

  // Replaces the stored image by Bmp; nullptr is ignored.
  void ChangeBmp(SharedBitmap Bmp);

  // Length in bytes of the page's encoded image stream exactly as the image-PDF
  // writer stores it: JBIG2 generic region for 1-bit, JPEG quality 50 for 8- and
  // 24-bit, Flate for any other format; 0 without an image. The page is
  // encoded once per image: shared bitmaps never change, so the length is
  // kept until FOriginalBmp points at another one.
  int64_t EstimateJPEGSize() const;

 private:
  mutable SharedBitmap FEstimatedBmp;
  mutable int64_t FEstimate = 0;
};

// The store; one per workbench window.
class TScanOriginalImg {
 public:
  TScanOriginalImg() = default;
  ~TScanOriginalImg() { ClearList(); }
  TScanOriginalImg(const TScanOriginalImg&) = delete;
  TScanOriginalImg& operator=(const TScanOriginalImg&) = delete;

  // Frees every record, last to first.
  void ClearList();
  // Adds bmp as the last page of the category; nullptr adds nothing.
  void AddBmp(SharedBitmap bmp, int idx, int CategoryTag, int Resolution);
  // Highest page number in the category; 0 when it has no pages.
  int GetMaxPageNo(int CategoryTag) const;
  // Renumbers ImgRec to NewPageNo within its category, shifting the pages in
  // between by one; or, for another category, closes the gap it leaves and
  // numbers it as the new category's last page. The record's FCategoryTag is
  // not changed: the caller sets it after the call.
  void ChangePageNo(TImgRec& ImgRec, int NewPageNo, int NewCategoryTag);
  // First record of the category with the page number; raises
  // EToolkitError("GetImgRecByPageNo取信息出错！") when there is none.
  TImgRec& GetImgRecByPageNo(int CategoryTag, int PageNo);

  int Count() const { return static_cast<int>(FList.size()); }
  // The record at Index, or nullptr outside 0..Count-1.
  TImgRec* GetItems(int Index) const;

 private:
  std::vector<std::unique_ptr<TImgRec>> FList;
};

}  // namespace pagrin
