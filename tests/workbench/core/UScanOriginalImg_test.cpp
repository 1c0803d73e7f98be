// The scanned-page store: numbering by category, renumbering, lookup errors,
// and the encoded-size estimate against the image-PDF writer's own stream.
#include "UScanOriginalImg.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Errors.h"
#include "MemStream.h"
#include "VuZUV.h"

namespace pagrin {
namespace {

// Makes a w by h bitmap of the given format with each byte set to (i*7 + y*13 + seed) mod 251, so
// the content varies by position. Row 0 starts 0, 7, 14, row 1 starts 13, and another seed gives
// other bytes.
Bitmap Page(int w, int h, PixelFormat f, int seed = 0) {
  Bitmap b(w, h, f);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.Row(y);
    for (std::size_t i = 0; i < b.RowBytes(); ++i)
      row[i] = static_cast<uint8_t>((i * 7 + static_cast<std::size_t>(y) * 13 + seed) % 251);
  }
  return b;
}

// A store holding pages of categories 0 and 1; FIdx tells them apart.
struct Layout {
  int category;
  int pages;
};
// Adds the pages category by category, passing the current count as the index. Each record's FIdx
// therefore equals its position in the store, and page numbers restart at 1 in each category.
void Fill(TScanOriginalImg& store, const std::vector<Layout>& layout) {
  const Bitmap bmp(4, 4, PixelFormat::pf1bit);
  for (const Layout& l : layout)
    for (int i = 0; i < l.pages; ++i) store.AddBmp(ShareBitmap(bmp), store.Count(), l.category, 200);
}

// The FIdx of the pages of a category in page-number order.
std::vector<int> Order(TScanOriginalImg& store, int category) {
  std::vector<int> result;
  // Walks page numbers 1 to GetMaxPageNo. A gap in the numbering would make GetImgRecByPageNo
  // throw and fail the test.
  for (int no = 1; no <= store.GetMaxPageNo(category); ++no)
    result.push_back(store.GetImgRecByPageNo(category, no).FIdx);
  return result;
}

TEST(ScanOriginalImg, AddBmpNumbersPagesPerCategoryAndSharesTheBitmap) {
  TScanOriginalImg store;
  const SharedBitmap bmp = ShareBitmap(Page(8, 3, PixelFormat::pf8bit));
  store.AddBmp(bmp, 0, 1, 300);
  // A null bitmap adds no record: four calls leave three, and the following call's record is the
  // one at position 1.
  store.AddBmp(nullptr, 1, 1, 300);
  store.AddBmp(bmp, 1, 0, 200);
  store.AddBmp(bmp, 2, 1, 150);
  ASSERT_EQ(store.Count(), 3);
  // Page numbers count per category: category 1 gets 1 and then 2, and category 0 its own 1.
  EXPECT_EQ(store.GetItems(0)->FPageNo, 1);
  EXPECT_EQ(store.GetItems(1)->FPageNo, 1);
  EXPECT_EQ(store.GetItems(2)->FPageNo, 2);
  EXPECT_EQ(store.GetItems(2)->FCategoryTag, 1);
  EXPECT_EQ(store.GetItems(2)->FResolution, 150);
  // New records start in fit-page view at zoom 1.0.
  EXPECT_EQ(store.GetItems(2)->FViewMode, vmFitPage);
  EXPECT_EQ(store.GetItems(2)->FZoomPer, 1.0);
  EXPECT_EQ(store.GetMaxPageNo(1), 2);
  // An unknown category has a highest page number of 0, and out-of-range indices give null instead
  // of throwing.
  EXPECT_EQ(store.GetMaxPageNo(7), 0);
  EXPECT_EQ(store.GetItems(-1), nullptr);
  EXPECT_EQ(store.GetItems(3), nullptr);

  EXPECT_EQ(store.GetItems(0)->FOriginalBmp, bmp);  // one pixel buffer for every holder

  // Clearing drops every record, so category 1's highest page number falls back to 0.
  store.ClearList();
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(store.GetMaxPageNo(1), 0);
}

TEST(ScanOriginalImg, ChangeBmpIgnoresNull) {
  TImgRec rec;
  const SharedBitmap bmp = ShareBitmap(Page(5, 5, PixelFormat::pf24bit));
  rec.ChangeBmp(bmp);
  // Passing a null bitmap leaves the current one in place.
  rec.ChangeBmp(nullptr);
  EXPECT_EQ(rec.FOriginalBmp, bmp);
}

struct RenumberCase {
  const char* name;
  int from, to;
  std::vector<int> category0;  // FIdx by page number afterwards
};

TEST(ScanOriginalImg, RenumbersWithinACategory) {
  // Pages 1..6 of category 0 are FIdx 0..5; category 1 (FIdx 6, 7) must not move.
  const RenumberCase cases[] = {
      {"5 to 2", 5, 2, {0, 4, 1, 2, 3, 5}},
      {"2 to 5", 2, 5, {0, 2, 3, 4, 1, 5}},
      {"1 to 6", 1, 6, {1, 2, 3, 4, 5, 0}},
      {"6 to 1", 6, 1, {5, 0, 1, 2, 3, 4}},
      {"same number", 3, 3, {0, 1, 2, 3, 4, 5}},
  };
  for (const RenumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScanOriginalImg store;
    Fill(store, {{0, 6}, {1, 2}});
    // Moving page 5 to 2 puts FIdx 4 before the old page 2 and shifts pages 2 to 4 down by one,
    // giving 0,4,1,2,3,5. The reverse move shifts them up, and the same number changes nothing.
    store.ChangePageNo(store.GetImgRecByPageNo(0, c.from), c.to, 0);
    EXPECT_EQ(Order(store, 0), c.category0);
    EXPECT_EQ(Order(store, 1), (std::vector<int>{6, 7}));
  }
}

TEST(ScanOriginalImg, MovesAcrossCategoriesWithoutChangingTheTag) {
  // Category 0 has four pages (FIdx 0..3), category 1 three (FIdx 4..6).
  TScanOriginalImg store;
  Fill(store, {{0, 4}, {1, 3}});
  TImgRec& rec = store.GetImgRecByPageNo(0, 2);
  // Moving page 2 of category 0 into category 1 with target 0 appends it after category 1's three
  // pages as page 4. Category 0 then closes the gap.
  store.ChangePageNo(rec, 0, 1);
  EXPECT_EQ(rec.FCategoryTag, 0);  // the caller's job
  EXPECT_EQ(rec.FPageNo, 4);       // last page of category 1
  // Order looks pages up by tag, so the record only shows up in category 1 once its tag is set.
  rec.FCategoryTag = 1;
  EXPECT_EQ(Order(store, 0), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(Order(store, 1), (std::vector<int>{4, 5, 6, 1}));
}

TEST(ScanOriginalImg, LookupErrorsCarryTheMessage) {
  TScanOriginalImg store;
  Fill(store, {{0, 3}, {2, 1}});
  // Page 0, a page past the last, and category 1 (which holds no pages while categories 0 and 2
  // do) each fail the lookup.
  for (const auto& [category, no] : std::vector<std::pair<int, int>>{{0, 0}, {0, 4}, {1, 1}}) {
    SCOPED_TRACE(std::to_string(category) + "/" + std::to_string(no));
    try {
      store.GetImgRecByPageNo(category, no);
      ADD_FAILURE() << "no error";
    } catch (const EToolkitError& e) {
      EXPECT_STREQ(e.what(), "GetImgRecByPageNo取信息出错！");
    }
  }
  // A failed lookup leaves the numbering unchanged.
  EXPECT_EQ(Order(store, 0), (std::vector<int>{0, 1, 2}));
}

TEST(ScanOriginalImg, DeletedPagesKeepTheirNumbersAndCount) {
  TScanOriginalImg store;
  Fill(store, {{0, 3}});
  // Marking a page deleted keeps its number. The next page added is still 4, and moving page 4 to
  // 1 makes the deleted record (FIdx 1) page 3.
  store.GetImgRecByPageNo(0, 2).Fdeleted = true;
  const Bitmap bmp(4, 4, PixelFormat::pf1bit);
  store.AddBmp(ShareBitmap(bmp), store.Count(), 0, 200);
  EXPECT_EQ(store.GetItems(3)->FPageNo, 4);
  EXPECT_EQ(store.GetMaxPageNo(0), 4);
  EXPECT_TRUE(store.GetImgRecByPageNo(0, 2).Fdeleted);
  store.ChangePageNo(store.GetImgRecByPageNo(0, 4), 1, 0);
  EXPECT_EQ(Order(store, 0), (std::vector<int>{3, 0, 1, 2}));
  EXPECT_TRUE(store.GetImgRecByPageNo(0, 3).Fdeleted);
}

// The /Length of the image stream in a one-page PDF made by the image-PDF writer.
int64_t WrittenImageLength(const Bitmap& bmp) {
  // Saves a one-page 200 dpi image PDF to memory. It then scans each object dictionary that
  // precedes a stream keyword for an image subtype, with or without a space, and returns that
  // object's /Length.
  TVuZUVDocument doc;
  EXPECT_TRUE(doc.AddPageImage(bmp, 200));
  EXPECT_TRUE(doc.GenerateImagePDF(0));
  TMemoryStream out;
  EXPECT_TRUE(doc.SaveToStream(out));
  const std::string pdf = out.ToString();
  // Every object's dictionary up to its "stream" keyword.
  const std::regex object(R"(\d+ 0 obj\s*<<([^]*?)>>\s*stream)");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), object); it != std::sregex_iterator();
       ++it) {
    const std::string dict = (*it)[1];
    if (dict.find("/Subtype /Image") == std::string::npos &&
        dict.find("/Subtype/Image") == std::string::npos)
      continue;
    std::smatch length;
    if (std::regex_search(dict, length, std::regex(R"(/Length (\d+))")))
      return std::stoll(length[1]);
  }
  // Reaching here means no image object carried a plain-number /Length, which fails the test and
  // returns -1.
  ADD_FAILURE() << "no image stream";
  return -1;
}

TEST(ScanOriginalImg, EstimateEqualsTheWrittenImageStream) {
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit,
                        PixelFormat::pf32bit}) {
    SCOPED_TRACE(static_cast<int>(f));
    TImgRec rec;
    // With no bitmap the estimate is 0.
    EXPECT_EQ(rec.EstimateJPEGSize(), 0);
    rec.FOriginalBmp = ShareBitmap(Page(173, 91, f));
    const int64_t estimate = rec.EstimateJPEGSize();
    EXPECT_GT(estimate, 0);
    // For every pixel format, the estimate must equal the bytes the writer actually stores for a
    // 173 by 91 page.
    EXPECT_EQ(estimate, WrittenImageLength(*rec.FOriginalBmp));
    // Another image (a turned or replaced page) is measured afresh.
    rec.ChangeBmp(ShareBitmap(Page(173, 91, f, 5)));
    EXPECT_EQ(rec.EstimateJPEGSize(), WrittenImageLength(*rec.FOriginalBmp));
    // The new page's other bytes give another length, so the estimate is not kept from the first
    // image.
    EXPECT_NE(rec.EstimateJPEGSize(), estimate);
  }
}

}  // namespace
}  // namespace pagrin
