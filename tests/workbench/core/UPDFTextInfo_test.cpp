// Page text from the dump lines and the cycling search over it.
#include "UPDFTextInfo.h"

#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Errors.h"

namespace pagrin {
namespace {

std::string Line(const std::string& text, double x1 = 72, double y1 = 700) {
  return "\"SimSun\",0,12.4," + std::to_string(x1) + "," + std::to_string(y1) +
         ",144,712,72,712,144,700,\"" + text + "\"";
}

TEST(PDFTextInfo, ParsesTheDumpLine) {
  TPDFTextInfo info;
  const TPageTextInfo& page =
      info.Add(3, {"  ", "\"F1\",0,12.4,72,700,144,712,72,712,144,700,\"a,b \"\"c\"  ", ""}, 144,
               792.0f);
  ASSERT_EQ(info.Count(), 1);
  EXPECT_EQ(page.PageNo, 3);
  ASSERT_EQ(page.Count(), 1);
  const TTextInfo& run = page.GetItems(0);
  EXPECT_EQ(run.FontName, "F1");
  EXPECT_EQ(run.Text, "a,b ");  // up to the fourth quote
  EXPECT_EQ(run.FontSize, 12);
  EXPECT_EQ(run.FontColor, 0u);
  // Y is flipped against the page height: 792 - 700 = 92.
  EXPECT_FLOAT_EQ(run.FY1, 92.0f);
  EXPECT_FLOAT_EQ(run.FX4, 144.0f);
  EXPECT_FLOAT_EQ(run.FY4, 92.0f);
  // Rects are scaled by dpi/72, here 2: x 72 -> 144, y 92 -> 184, x 144 -> 288, y 792 - 712 = 80
  // -> 160; Rect2 holds the same edges with the smaller y first.
  EXPECT_EQ(run.Rect1, (PageRect{144, 184, 288, 160}));
  EXPECT_EQ(run.Rect2, (PageRect{144, 160, 288, 184}));
  EXPECT_THROW(page.GetItems(1), std::out_of_range);
}

TEST(PDFTextInfo, RoundsHalfToEvenAndIgnoresTheLocale) {
  // 1.25 pt at 72 dpi: 1.25 -> 1; 2.5 -> 2; size 12.5 -> 12, 13.5 -> 14.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // Under a comma-decimal locale a locale-aware parser would misread 2.5; the locale is restored
  // before any ASSERT can return early and leave it changed.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma locale where one exists
  TPDFTextInfo info;
  const TPageTextInfo& page = info.Add(
      1, {"\"F\",0,12.5,2.5,97.5,3.5,0,0,0,0,0,\"x\"", "\"F\",0,13.5,0,0,0,0,0,0,0,0,\"y\""}, 72,
      100.0f);
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_EQ(page.Count(), 2);
  EXPECT_EQ(page.GetItems(0).FontSize, 12);
  // At 72 dpi: x 2.5 -> 2, y 100 - 97.5 = 2.5 -> 2, x 3.5 -> 4, y 100 - 0 = 100.
  EXPECT_EQ(page.GetItems(0).Rect1, (PageRect{2, 2, 4, 100}));
  EXPECT_EQ(page.GetItems(1).FontSize, 14);
}

TEST(PDFTextInfo, UnreadableNumbersRaiseAndTheEntryIsNotAdded) {
  // A non-number, too few fields, an empty field, numbers too large for their type, nan, and a
  // line without quotes.
  for (const char* bad : {"\"F\",0,12,7x,0,0,0,0,0,0,0,\"t\"", "\"F\",0,12,1,2,\"t\"",
                          "\"F\",0,12,,0,0,0,0,0,0,0,\"t\"", "\"F\",0,1e300,0,0,0,0,0,0,0,0,\"t\"",
                          "\"F\",0,12,3e38,0,0,0,0,0,0,0,\"t\"", "\"F\",0,12,1e39,0,0,0,0,0,0,0,\"t\"",
                          "\"F\",0,12,nan,0,0,0,0,0,0,0,\"t\"", "no quotes at all"}) {
    SCOPED_TRACE(bad);
    TPDFTextInfo info;
    // The valid first line is not kept either: the whole Add fails.
    EXPECT_THROW(info.Add(1, {Line("ok"), bad}, 72, 792), EConvertError);
    EXPECT_EQ(info.Count(), 0);
  }
}

TPDFTextInfo ThreePages() {
  TPDFTextInfo info;
  info.Add(1, {Line("xx abc yy"), Line("nothing")}, 144, 792);
  info.Add(2, {Line("ABC upper")}, 144, 792);
  info.Add(3, {Line("abc", 300)}, 200, 792);
  return info;
}

TEST(PDFSearch, CyclesThroughTheHits) {
  const TPDFTextInfo info = ThreePages();
  TPDFSearch search;
  int listEvents = 0;
  search.OnResultListChanged = [&](TPDFSearch&) { ++listEvents; };
  // The match is case-sensitive, so page 2's "ABC upper" is no hit.
  EXPECT_EQ(search.DoSearch("abc", info), 0);
  ASSERT_EQ(search.Count(), 2);
  EXPECT_EQ(listEvents, 1);
  EXPECT_EQ(search.CurrentItem()->PageNo, 1);
  EXPECT_EQ(search.CurrentItem()->Text, "xx abc yy");
  EXPECT_EQ(search.GetItems(1).PageNo, 3);
  EXPECT_EQ(search.GetItems(1).DPI, 200);
  // Page 3 at 200 dpi: 300 × 200/72 = 833.3 -> 833, (792 - 700) × 200/72 = 255.6 -> 256, 144 ->
  // 400, 80 -> 222.2 -> 222.
  EXPECT_EQ(search.GetItems(1).TextRect, (PageRect{833, 256, 400, 222}));
  // Repeating the same key steps the current index and wraps from the last hit back to 0, with no
  // list event.
  EXPECT_EQ(search.DoSearch("abc", info), 1);
  EXPECT_EQ(search.DoSearch("abc", info), 0);
  EXPECT_EQ(listEvents, 1);

  EXPECT_EQ(search.DoSearch("", info), -1);
  EXPECT_EQ(search.Count(), 0);
  EXPECT_EQ(search.CurrentItem(), nullptr);
  EXPECT_EQ(listEvents, 2);  // the clear of two hits; no list for an empty key
  EXPECT_EQ(search.DoSearch("zzz", info), -1);
  EXPECT_EQ(listEvents, 3);  // a new key fires also without hits
}

TEST(PDFSearch, OneHitPerRun) {
  TPDFTextInfo info;
  info.Add(1, {Line("abc and abc"), Line("one abc")}, 72, 792);
  TPDFSearch search;
  EXPECT_EQ(search.DoSearch("abc", info), 0);
  // Both occurrences in the first run count as a single hit.
  EXPECT_EQ(search.Count(), 2);
  search.KeyRect = {1, 2, 3, 4};
  search.BKImg = Bitmap(3, 3, PixelFormat::pf24bit);
  // Clear resets the key, the index, the key rect and the background image together.
  search.Clear();
  EXPECT_EQ(search.KeyValue(), "");
  EXPECT_EQ(search.CurrIndex, -1);
  EXPECT_EQ(search.KeyRect, PageRect{});
  EXPECT_TRUE(search.BKImg.Empty());
}

}  // namespace
}  // namespace pagrin
