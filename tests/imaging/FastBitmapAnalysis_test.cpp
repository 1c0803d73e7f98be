// Reset, region of interest, gap closing and the skew angle of the fast bitmap.
// The skew references are pages turned by netpbm's pnmrotate and leptonica's
// own skew finder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MyConnectComponent.h"
#include "MyFastBitmap.h"
#include "imaging/ImageTestSupport.h"
#include "imaging/PageTestSupport.h"

namespace pagrin {
namespace {

using namespace test;

// Row y's horizontal runs as "x1-x2 x1-x2 ...".
std::string RowRuns(TMyFastBitmap& fb, int y) {
  std::string s;
  // Reads the runs the horizontal pool holds for row y, in stored order; a row without runs gives
  // the empty string, which is what the tests expect outside the scanned region.
  for (const auto& r : fb.HRLPool().GetHRLRow(y).Runs()) {
    // The first run gets no leading space, so one run reads "3-7" and several read "0-9 13-15".
    s += (s.empty() ? "" : " ") + std::to_string(r.Start) + "-" + std::to_string(r.End);
  }
  return s;
}

TEST(FastBitmapAnalysis, RegionOfInterestBoundsAndReset) {
  // Black everywhere inside the white frame of the load.
  Bitmap page = WhitePage(1000, 800);
  FillRect(page, 0, 0, 999, 799);
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(page));
  struct Case {
    int x1, y1, x2, y2;
    int rowFrom, rowTo;
    std::string runs;  // of the rows inside
  };
  // rowFrom and rowTo give the rows that must carry the runs; every other row must be empty, and a
  // case with rowTo -1 has no rows inside at all.
  const Case cases[] = {
      {-5, 10, 5000, 20, 10, 20, "1-998"},  // out of the image: 0 .. 999
      {5000, 10, 500, 20, 10, 20, "1-500"},  // x1 beyond the right edge becomes 0, not 999
      {3, -1, 7, 900, 1, 798, "3-7"},       // y1 0, y2 the last row
      {600, 10, 500, 20, 10, 20, ""},       // x1 > x2: no columns
      {10, 30, 20, 25, 0, -1, ""},          // y1 > y2: no rows
  };
  // All cases share one bitmap with no DoInit between them, so each ScanImage must replace the
  // runs of the case before: rows 10 to 20 from the first case must be empty again in later cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) + "," +
                 std::to_string(c.y2));
    fb.SetROI(c.x1, c.y1, c.x2, c.y2);
    fb.ScanImage();
    for (int y = 0; y < 800; ++y) {
      const bool inside = y >= c.rowFrom && y <= c.rowTo;
      EXPECT_EQ(RowRuns(fb, y), inside ? c.runs : "") << "row " << y;
    }
  }
  // The last case left an empty region; the scan after DoInit yields full rows again at 1 and 798,
  // so DoInit also brings the region back to the whole image.
  fb.DoInit();
  EXPECT_EQ(fb.HRLPool().RunCount(), 0);
  fb.ScanImage();
  EXPECT_EQ(RowRuns(fb, 1), "1-998");
  EXPECT_EQ(RowRuns(fb, 798), "1-998");
  // Column 500 holds one vertical run, so ScanImage also fills the vertical pool.
  EXPECT_EQ(fb.VRLPool().GetVRLRow(500).Count(), 1);
}

TEST(FastBitmapAnalysis, CombineClosesSmallGapsInRowsAndColumns) {
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(WhitePage(40, 40)));
  struct Case {
    std::vector<std::pair<int, int>> runs;
    int gap;
    std::string after;
  };
  // The gap counts the white pixels between two runs: 0-4 and 7-9 have 5 and 6 between them (2),
  // so gap 2 joins them; 9 and 13 have 10, 11 and 12 between them (3), which needs gap 3.
  const Case cases[] = {
      {{{0, 4}, {7, 9}, {13, 15}}, 2, "0-9 13-15"},   // gap 2 closes, gap 3 does not
      {{{0, 4}, {7, 9}, {13, 15}}, 3, "0-15"},        // merges chain from the back
      {{{1, 2}, {4, 5}, {7, 8}, {20, 21}}, 1, "1-8 20-21"},
      {{{1, 2}, {4, 5}}, 0, "1-2 4-5"},
      {{{1, 2}, {4, 5}}, -3, "1-2 4-5"},
      {{{5, 30}}, 100, "5-30"},
  };
  for (const Case& c : cases) {
    // DoInit empties row 6 and column 9 before each case, so runs never carry over from the case
    // before.
    fb.DoInit();
    TMyHRLRow& row = fb.HRLPool().GetHRLRow(6);
    TMyVRLRow& column = fb.VRLPool().GetVRLRow(9);
    // The same runs go into a row and a column, so one expectation covers merging in both
    // directions.
    for (const auto& [a, b] : c.runs) {
      row.AddHRL(a);
      row.SetX2(b);
      column.AddRun(a);
      column.CloseRun(b);
    }
    row.GetHRL(0).Connected2 = 7;  // connectivity is not touched
    fb.DoCombineRL(c.gap);
    EXPECT_EQ(RowRuns(fb, 6), c.after);
    std::string col;
    for (const auto& r : column.Runs()) col += (col.empty() ? "" : " ") + std::to_string(r.Start) + "-" + std::to_string(r.End);
    EXPECT_EQ(col, c.after);
    // After merging, the runs are numbered again from 0, and Count and Mid are derived from the
    // new ends: 0-9 gives Count 10 and Mid 0 + 10 / 2 = 5.
    for (int i = 0; i < row.Count(); ++i) {
      EXPECT_EQ(row.GetHRL(i).ID, i);
      EXPECT_EQ(row.GetHRL(i).Count, row.GetHRL(i).End - row.GetHRL(i).Start + 1);
      EXPECT_EQ(row.GetHRL(i).Mid, row.GetHRL(i).Start + row.GetHRL(i).Count / 2);
    }
    EXPECT_EQ(row.GetHRL(0).Connected2, 7);
  }
}

// A ruled form: horizontal rules 2..5 pixels thick and two vertical rules, with
// lines of text from pbmtext between the rules.
Bitmap RuledForm(const TempDir& dir, int w, int h) {
  Bitmap page = WhitePage(w, h);
  // Rule i spans rows 150 + 150i to 150 + 150i + 1 + i % 4, so its thickness cycles through 2, 3,
  // 4, 5; the last one starts at row 1200.
  for (int i = 0; i < 8; ++i) FillRect(page, 120, 150 + 150 * i, w - 120, 150 + 150 * i + 1 + i % 4);
  // The two vertical rules are 3 and 5 columns wide and run from the first rule down to row 1200.
  FillRect(page, 120, 150, 122, 1200);
  FillRect(page, w - 124, 150, w - 120, 1200);
  // pamscale enlarges the text threefold and pamdepth 255 gives it grey levels, which the
  // threshold below turns back into black pixels.
  test::Run(
      "pbmtext -builtin fixed 'Declaration 2026 No. 4711 invoice packing list' 2>/dev/null | "
      "pamscale 3 2>/dev/null"
      " | pamdepth 255 | pamtopnm > " +
      (dir / "text.pgm").string());
  const Bitmap text = ReadPnm(dir / "text.pgm");
  // Text goes 40 rows below each of the first seven rules, at column 160, and is clipped to the
  // page.
  for (int i = 0; i < 7; ++i) {
    const int top = 150 + 150 * i + 40;
    for (int y = 0; y < text.Height() && top + y < h; ++y) {
      for (int x = 0; x < text.Width() && 160 + x < w; ++x) {
        if (text.Row(y)[x] < 128) page.Row(top + y)[160 + x] = 0;
      }
    }
  }
  return page;
}

double SkewOf(const Bitmap& page) {
  TMyFastBitmap fb;
  EXPECT_TRUE(fb.LoadImage(page));
  // Passing true lets the skew search run its own line detection.
  return fb.GetSkewAngle(true);
}

// leptonica's skew of the same page, in degrees.
double LeptonicaSkew(const Bitmap& page) {
  PixPtr pix = ToPix(page);
  l_float32 angle = 0;
  l_float32 conf = 0;
  // pixFindSkew returns 0 on success; a failure is reported but still returns the angle as it
  // stands.
  EXPECT_EQ(pixFindSkew(pix.get(), &angle, &conf), 0);
  return angle;
}

TEST(FastBitmapAnalysis, SkewOfPagesTurnedByPnmrotate) {
  TempDir dir;
  const Bitmap level = RuledForm(dir, 1400, 1300);
  EXPECT_NEAR(SkewOf(level), 0.0, 0.05);
  WritePnm(level, dir / "level.pgm");
  double leptonicaSign = 0;
  for (const double theta : {-3.0, -1.0, 0.5, 2.0, 4.0}) {
    SCOPED_TRACE(theta);
    const auto turned = dir / "turned.pgm";
    // pnmrotate turns counter-clockwise for positive angles: the skew is -theta.
    test::Run("pnmrotate -noantialias -background=white " + std::to_string(theta) + " " +
              (dir / "level.pgm").string() + " > " + turned.string());
    const Bitmap page = ReadPnm(turned);
    const double skew = SkewOf(page);
    EXPECT_NEAR(skew, -theta, 0.1);
    const double lept = LeptonicaSkew(page);
    // Only the size of leptonica's angle is compared, since its sign convention may differ from
    // ours.
    EXPECT_NEAR(std::fabs(lept), std::fabs(skew), 0.2);
    // The first angle fixes whether leptonica agrees or disagrees with our sign, and every later
    // angle must keep that same relation.
    const double sign = (lept > 0) == (skew > 0) ? 1 : -1;
    if (leptonicaSign == 0) leptonicaSign = sign;
    EXPECT_EQ(sign, leptonicaSign) << "leptonica " << lept << ", ours " << skew;
  }
}

TEST(FastBitmapAnalysis, SkewRoundTripThroughRotate) {
  TempDir dir;
  const Bitmap level = RuledForm(dir, 1400, 1300);
  for (const double theta : {2.5, -1.5}) {
    SCOPED_TRACE(theta);
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(level));
    // (700, 650) is the page centre. Unlike pnmrotate, DoRotate by theta reads back as a skew of
    // +theta.
    fb.DoRotate({700, 650}, theta);
    const double skew = fb.GetSkewAngle(true);
    EXPECT_NEAR(skew, theta, 0.1);
    // Turning back by the measured skew must level the page to within 0.1 degrees.
    fb.DoRotate({700, 650}, -skew);
    EXPECT_NEAR(fb.GetSkewAngle(true), 0.0, 0.1);
  }
}

TEST(FastBitmapAnalysis, SkewFromVerticalRulesHasTheSignOfTheTurn) {
  Bitmap page = WhitePage(900, 900);
  // Six vertical rules, 3 columns wide and 700 rows tall, with no horizontal rule, so the angle
  // can only come from vertical lines.
  for (int i = 0; i < 6; ++i) FillRect(page, 100 + 130 * i, 100, 102 + 130 * i, 800);
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(page));
  fb.DoRotate({450, 450}, 2.0);
  const double skew = fb.GetSkewAngle(true);
  EXPECT_EQ(fb.HorLineCount(), 0);
  EXPECT_GT(fb.VerLineCount(), 0);
  EXPECT_NEAR(skew, 2.0, 0.1);
}

TEST(FastBitmapAnalysis, SkewPresetsStayAndNoDetectionGivesZeroWithoutSideEffects) {
  TempDir dir;
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(RuledForm(dir, 1400, 1300)));
  fb.DoDetectLine();
  const int lines = fb.HorLineCount();
  ASSERT_GT(lines, 0);
  // With false the skew is 0; the lines already found and the parameters used for them stay as
  // they were.
  EXPECT_EQ(fb.GetSkewAngle(false), 0.0);
  EXPECT_EQ(fb.HorLineCount(), lines);
  EXPECT_EQ(fb.HorLineParameter().MinLineLength(), 50);
  EXPECT_EQ(fb.VerLineParameter().MaxGap(), 10);

  const double first = fb.GetSkewAngle(true);
  const int found = fb.HorLineCount();
  EXPECT_EQ(fb.GetSkewAngle(true), first);  // each run starts from empty results
  EXPECT_EQ(fb.HorLineCount(), found);
  // After a search with true the skew presets are still in place.
  EXPECT_EQ(fb.HorLineParameter().MinLineLength(), 100);
  EXPECT_EQ(fb.HorLineParameter().MaxLineThickness(), 25);
  EXPECT_EQ(fb.HorLineParameter().MinDSCCLength(), 2);
  EXPECT_EQ(fb.HorLineParameter().MaxGap(), 8);
  EXPECT_EQ(fb.VerLineParameter().MinDSCCLength(), 1);

  // A blank page, and a text page without lines of 100 pixels, give 0.
  TMyFastBitmap blank;
  ASSERT_TRUE(blank.LoadImage(WhitePage(500, 400)));
  EXPECT_EQ(blank.GetSkewAngle(true), 0.0);
  Bitmap text = WhitePage(600, 300);
  // Blocks 9 columns wide and 31 rows tall at a 12-column pitch, so no run in either direction
  // reaches 100 pixels.
  for (int x = 50; x < 550; x += 12) FillRect(text, x, 100, x + 8, 130);
  EXPECT_EQ(SkewOf(text), 0.0);
}

TEST(FastBitmapAnalysis, InitEmptiesResultsAndResetsTheComponentFilter) {
  TempDir dir;
  Bitmap page = RuledForm(dir, 1400, 1300);
  // Five 3 x 3 flecks at column 1300, inside the region set below, are smaller than the filter's
  // lower bound of 5.
  for (int i = 0; i < 5; ++i) FillRect(page, 1300, 40 + 20 * i, 1302, 42 + 20 * i);  // flecks of 3 x 3
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(page));
  fb.SetCCFilter(5, 5, 100, 100);
  fb.SetROI(0, 0, 1350, 700);
  fb.DoDetectLine();
  ASSERT_GT(fb.HorLineCount(), 0);
  const auto flecks = [&fb] {
    int n = 0;
    for (int i = 0; i < fb.CCPool().CCRowCount(); ++i) {
      // A fleck is recognised by its left column and its 3 x 3 size; rule and text components
      // never match.
      for (const TMyCC& c : fb.CCPool().GetCCRow(i).Items()) n += c.X1 == 1300 && c.Width == 3 && c.Height == 3;
    }
    return n;
  };
  fb.DoCCL();
  EXPECT_EQ(flecks(), 0);
  fb.DoInit();
  EXPECT_EQ(fb.HorLineCount(), 0);
  EXPECT_EQ(fb.VerLineCount(), 0);
  EXPECT_EQ(fb.CCPool().CCRowCount(), 0);
  EXPECT_EQ(fb.HRLPool().RunCount() + fb.VRLPool().RunCount(), 0);
  // DoInit keeps one row per image line (1300), but every row is empty.
  EXPECT_EQ(fb.HRLPool().RowCount(), 1300);  // the rows stay
  EXPECT_EQ(fb.GetBlockCount(), 0);
  EXPECT_EQ(fb.Barcode1DCount(), 0);
  // The filter is off again: small components are kept in the groups.
  fb.DoCCL();
  EXPECT_EQ(flecks(), 5);
}

// One fast bitmap that detected lines on a larger page before (its chain
// memory is reused) finds on the next page what a new one finds.
TEST(FastBitmapAnalysis, LinesOfAPageDoNotDependOnThePageBefore) {
  TempDir dir;
  const Bitmap first = RuledForm(dir, 1400, 1300);
  Bitmap second = WhitePage(900, 700);
  for (int i = 0; i < 6; ++i) DrawRule(second, 40, 60.0 + 100 * i, 860, 1 + i % 3, 0.7);
  for (int x = 50; x < 850; x += 120) FillRect(second, x, 30, x + 2, 660);
  TMyFastBitmap reused;
  ASSERT_TRUE(reused.LoadImage(first));
  reused.DoDetectLine();
  ASSERT_GT(reused.HorLineCount(), 0);
  // The second page is smaller, so the buffers left from the first page are larger than this page
  // needs.
  ASSERT_TRUE(reused.LoadImage(second));
  reused.DoInit();
  reused.DoDetectLine();
  TMyFastBitmap fresh;
  ASSERT_TRUE(fresh.LoadImage(second));
  fresh.DoDetectLine();
  ASSERT_EQ(reused.HorLineCount(), fresh.HorLineCount());
  ASSERT_EQ(reused.VerLineCount(), fresh.VerLineCount());
  ASSERT_GT(fresh.HorLineCount(), 0);
  ASSERT_GT(fresh.VerLineCount(), 0);
  const auto same = [](const TMyLine& a, const TMyLine& b) {
    return a.P1 == b.P1 && a.P2 == b.P2 && a.k == b.k && a.b == b.b && a.Thickness == b.Thickness &&
           a.RealThickness == b.RealThickness && a.angle == b.angle && a.Length == b.Length;
  };
  // Lines are indexed from 1; every field that detection sets must match exactly.
  for (int i = 1; i <= fresh.HorLineCount(); ++i) EXPECT_TRUE(same(reused.GetHorLine(i), fresh.GetHorLine(i))) << i;
  for (int i = 1; i <= fresh.VerLineCount(); ++i) EXPECT_TRUE(same(reused.GetVerLine(i), fresh.GetVerLine(i))) << i;
  // The skew must be bit-for-bit equal, not just close.
  EXPECT_DOUBLE_EQ(reused.GetSkewAngle(true), fresh.GetSkewAngle(true));
}

}  // namespace
}  // namespace pagrin
