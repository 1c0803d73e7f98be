// Line detection by directional single-connected chains: the chain record, the
// detection of the fast bitmap on drawn rules, and rules turned by pnmrotate.
#include "MyDSCC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "MyFastBitmap.h"
#include "imaging/ImageTestSupport.h"
#include "imaging/PageTestSupport.h"

namespace pagrin {
namespace {

using test::DrawRule;
using test::FillRect;
using test::WhitePage;

struct Detected {
  TMyFastBitmap fb;
  explicit Detected(const Bitmap& page, void (*setup)(TMyFastBitmap&) = nullptr) {
    EXPECT_TRUE(fb.LoadImage(page));
    if (setup != nullptr) setup(fb);
    fb.DoDetectLine();
  }
  std::vector<TMyLine> Hor() const {
    std::vector<TMyLine> out;
    for (int i = 1; i <= fb.HorLineCount(); ++i) out.push_back(fb.GetHorLine(i));
    return out;
  }
  std::vector<TMyLine> Ver() const {
    std::vector<TMyLine> out;
    for (int i = 1; i <= fb.VerLineCount(); ++i) out.push_back(fb.GetVerLine(i));
    return out;
  }
};

std::string Describe(const TMyLine& l) {
  return "(" + std::to_string(l.P1.X) + "," + std::to_string(l.P1.Y) + ")-(" + std::to_string(l.P2.X) + "," +
         std::to_string(l.P2.Y) + ") t" + std::to_string(l.Thickness) + " a" + std::to_string(l.angle);
}

std::vector<std::string> Describe(const std::vector<TMyLine>& lines) {
  std::vector<std::string> out;
  for (const TMyLine& l : lines) out.push_back(Describe(l));
  return out;
}

// Pages with a 3-pixel rule over columns 100 .. 400, rows 50 .. 52, and variants.
Bitmap Rule() {
  Bitmap p = WhitePage(500, 100);
  FillRect(p, 100, 50, 400, 52);
  return p;
}

TEST(LineDetection, RulesGiveTheirLines) {
  struct Case {
    const char* name;
    Bitmap page;
    std::vector<std::string> hor;
    std::vector<std::string> ver;
  };
  Bitmap gapped = Rule();
  for (int y = 50; y <= 52; ++y) gapped.Row(y)[250] = gapped.Row(y)[251] = 255;
  Bitmap crossed = Rule();
  FillRect(crossed, 250, 10, 250, 90);
  Bitmap pieces = WhitePage(500, 100);
  FillRect(pieces, 100, 50, 300, 52);
  FillRect(pieces, 303, 50, 316, 52);  // 14 columns, absorbed across the gap
  Bitmap three = WhitePage(500, 400);
  FillRect(three, 50, 300, 450, 301);
  FillRect(three, 50, 100, 450, 101);
  FillRect(three, 50, 200, 450, 201);
  const std::vector<Case> cases = {
      {"level rule", Rule(), {"(100,51)-(400,51) t3 a0.000000"}, {}},
      {"two-column gap: the longer half absorbs the other", std::move(gapped),
       {"(100,51)-(400,51) t3 a0.000000"}, {}},
      {"crossing stroke is left out of the fit", std::move(crossed),
       {"(100,51)-(400,51) t3 a0.000000"}, {"(250,10)-(250,90) t1 a0.000000"}},
      {"a 14-run piece is absorbed", std::move(pieces), {"(100,51)-(316,51) t3 a0.000000"}, {}},
      // 2-pixel runs: stored middle 1 below the exact centre, half of it in the fit.
      {"lines sorted by b", std::move(three),
       {"(50,101)-(450,101) t2 a0.000000", "(50,201)-(450,201) t2 a0.000000",
        "(50,301)-(450,301) t2 a0.000000"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Detected d(c.page);
    EXPECT_EQ(Describe(d.Hor()), c.hor);
    EXPECT_EQ(Describe(d.Ver()), c.ver);
  }
  Detected level(Rule());
  const TMyLine& l = level.fb.GetHorLine(1);
  EXPECT_EQ(l.k, 0.0);
  EXPECT_EQ(l.b, 51.0);
  EXPECT_EQ(l.Length, 300);
  EXPECT_EQ(l.RealThickness, 3.0);
  EXPECT_THROW(level.fb.GetHorLine(0), std::out_of_range);
  EXPECT_THROW(level.fb.GetHorLine(2), std::out_of_range);
}

TEST(LineDetection, ChainsOfFifteenRunsAreBasesAndFourteenAreNot) {
  const auto shortLines = [](TMyFastBitmap& fb) { fb.HorLineParameter().SetMinLineLength(10); };
  for (int columns : {14, 15}) {
    SCOPED_TRACE(columns);
    Bitmap page = WhitePage(400, 60);
    // Four pieces far apart (beyond MaxGap), all of the same length.
    for (int i = 0; i < 4; ++i) FillRect(page, 20 + 90 * i, 30, 20 + 90 * i + columns - 1, 31);
    Detected d(page, shortLines);
    EXPECT_EQ(d.fb.HorLineCount(), columns == 15 ? 4 : 0);
  }
}

TEST(LineDetection, SkewBeyondTheLimitIsRejected) {
  Bitmap page = WhitePage(400, 220);
  DrawRule(page, 30, 20.0, 300, 3, 25.0);
  EXPECT_EQ(Detected(page).fb.HorLineCount(), 0);
  Detected wide(page, [](TMyFastBitmap& fb) { fb.HorLineParameter().SetMaxSkewAngle(30.0); });
  ASSERT_EQ(wide.fb.HorLineCount(), 1);
  EXPECT_NEAR(wide.fb.GetHorLine(1).angle, 25.0, 0.1);
}

TEST(LineDetection, RepeatedDetectionGivesTheSameLinesAndConsistentTimings) {
  Bitmap page = Rule();
  FillRect(page, 20, 5, 22, 95);
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(page));
  fb.HorLineParameter().SetMaxGap(0);  // clamped to 1: still ends
  EXPECT_EQ(fb.HorLineParameter().MaxGap(), 1);
  for (int round = 0; round < 3; ++round) {
    fb.DoDetectLine();
    EXPECT_EQ(fb.HorLineCount(), 1);
    EXPECT_EQ(fb.VerLineCount(), 1);
  }
  EXPECT_EQ(fb.HorScanTime(), fb.VRLCheckTime() + fb.HorBuildTime() + fb.HorLinkTime());
  EXPECT_EQ(fb.VerScanTime(), fb.HRLCheckTime() + fb.VerBuildTime() + fb.VerLinkTime());
  EXPECT_EQ(fb.ProcessTime(), fb.ImageLoadTime() + fb.ScanRLTime() + fb.HorScanTime() + fb.VerScanTime());
  fb.ScanImage();
  const int64_t runs = fb.HRLPool().RunCount();
  fb.ScanImage();
  EXPECT_EQ(fb.HRLPool().RunCount(), runs);
  EXPECT_EQ(runs, 3 + 91);  // the rule's three rows and the stroke's 91
  fb.SetDetectVerLine(false);
  fb.DoDetectLine();
  EXPECT_EQ(fb.VerLineCount(), 0);
  EXPECT_EQ(fb.VerScanTime(), 0);
}

TEST(Chain, GetStringNamesTheEndRunsAndTheLength) {
  std::vector<TMyVRLObj> runs(41);
  TMyHorDSCC::Runs store;
  TMyHorDSCC chain;
  for (int i = 0; i < 41; ++i) {
    runs[i].Line = 10 + i;
    runs[i].Start = i < 20 ? 20 : 21;
    runs[i].SetEnd(runs[i].Start + 2);
    chain.AddRun(store, runs[i]);
  }
  EXPECT_EQ(chain.GetString(store), "(10,20-22)-(50,21-23)=41");
  EXPECT_EQ(chain.MinPos, 10);
  EXPECT_EQ(chain.MaxPos, 50);
  EXPECT_EQ(chain.GetMeanThickness(), 3);
  chain.CheckDSCC(store);
  EXPECT_EQ(chain.CenterLine().Thickness, 3);
  EXPECT_EQ(chain.CenterLine().P1.X, 10);
  EXPECT_EQ(chain.CenterLine().P2.X, 50);
  EXPECT_EQ(chain.GetRun(store, 21).Start, 21);
  EXPECT_THROW(chain.GetRun(store, 42), std::out_of_range);
}

TEST(Chain, JoinedChainsKeepTheirRunsInOrder) {
  std::vector<TMyVRLObj> runs(9);
  for (int i = 0; i < 9; ++i) {
    runs[i].Line = i;
    runs[i].SetEnd(i);
  }
  TMyHorDSCC::Runs store;
  TMyHorDSCC left, middle, right;
  for (int i = 0; i < 3; ++i) left.AddRun(store, runs[i]);
  for (int i = 3; i < 6; ++i) middle.AddRun(store, runs[i]);
  for (int i = 6; i < 9; ++i) right.AddRun(store, runs[i]);
  middle.InsertDSCC(store, left);
  middle.AddDSCC(store, right);
  std::vector<int> lines;
  middle.ForEachRun(store, [&](const TMyVRLObj& r) { lines.push_back(r.Line); });
  EXPECT_EQ(lines, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(middle.Length, 9);
  EXPECT_EQ(middle.MinPos, 0);
  EXPECT_EQ(middle.MaxPos, 8);
}

// A piece beyond a gap whose last two runs climb off the base's centre line:
// 20 of its 22 runs lie on it (more than 0.8 of them), so it is absorbed.
TEST(LineDetection, APiecePartlyOffTheCentreLineIsAbsorbed) {
  Bitmap page = WhitePage(500, 100);
  FillRect(page, 100, 50, 300, 52);
  FillRect(page, 303, 50, 320, 52);
  // A staircase, each step touching the one before: rows 52..54, 54..56 are
  // within the tolerance of 3 around y = 51, rows 56..58 and 58..60 are not.
  for (int i = 0; i < 4; ++i) FillRect(page, 321 + i, 52 + 2 * i, 321 + i, 54 + 2 * i);
  Detected d(page);
  ASSERT_EQ(d.fb.HorLineCount(), 1) << testing::PrintToString(Describe(d.Hor()));
  EXPECT_EQ(d.fb.GetHorLine(1).P1.X, 100);
  EXPECT_EQ(d.fb.GetHorLine(1).P2.X, 324);
}

// A line must reach beyond MinLineLength: an extent of exactly 50 columns is none.
TEST(LineDetection, AnExtentEqualToTheMinimumIsNoLine) {
  for (int last : {150, 151}) {
    SCOPED_TRACE(last);
    Bitmap page = WhitePage(300, 60);
    FillRect(page, 100, 30, last, 32);
    Detected d(page);
    EXPECT_EQ(d.fb.HorLineCount(), last - 100 > 50 ? 1 : 0);
  }
}

TEST(Markers, RowsKeepTheirEntriesInOrderAndDeleteRemovesOne) {
  TMyIDMarker marker;
  marker.SetRowCount(2);
  marker.SetRowCount(1);  // appends
  ASSERT_EQ(marker.RowCount(), 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(marker.GetMarkRow(row).RowID(), row);
  EXPECT_EQ(marker.AddMarkID(2, 7), 0);
  EXPECT_EQ(marker.AddMarkID(2, 8), 1);
  EXPECT_EQ(marker.AddMarkID(2, 9), 2);
  marker.DeleteMarkID(2, 1);
  TMyMarkerRow& row = marker.GetMarkRow(2);
  ASSERT_EQ(row.GetIDCount(), 2);
  EXPECT_EQ(marker.GetMarkRowIDCount(2), 2);
  EXPECT_EQ(row.GetMarkID(0).ID, 7);
  EXPECT_EQ(marker.GetMarkID(2, 1).ID, 9);  // the entry after moved down
  EXPECT_EQ(marker.GetMarkRowIDCount(0), 0);
  EXPECT_THROW(marker.DeleteMarkID(2, 2), std::out_of_range);
  EXPECT_THROW(marker.GetMarkRow(3), std::out_of_range);
  EXPECT_EQ(row.GetIDCount(), 2);
}

TEST(Geometry, CrossPointAndDistance) {
  TMyLine h;
  h.k = 0.5;
  h.b = 1.0;
  TMyLine v;
  v.k = 0.0;
  v.b = 2.0;
  EXPECT_EQ(CrossPoint(h, v), (TPoint{2, 2}));
  h.k = 0.01;
  h.b = 100.0;
  v.k = -0.02;
  v.b = 300.0;
  // The point lies on both lines.
  const TPointF f = CrossPointF(h, v);
  EXPECT_NEAR(f.Y, h.k * f.X + h.b, 0.01);
  EXPECT_NEAR(f.X, v.k * f.Y + v.b, 0.01);
  EXPECT_EQ(f.X, std::round(f.X * 100) / 100);
  EXPECT_EQ(CrossPoint(h, v), (TPoint{static_cast<int>(std::lround(f.X)), static_cast<int>(std::lround(f.Y))}));
  EXPECT_EQ(PointDistance({0, 0}, {1, 1}), 1.41);
  EXPECT_EQ(PointDistance({1, 2}, {4, 6}), 5.0);
}

// Transposed copy of a page: a horizontal rule becomes a vertical one.
Bitmap Transposed(const Bitmap& b) {
  Bitmap t = WhitePage(b.Height(), b.Width());
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) t.Row(x)[y] = b.Row(y)[x];
  }
  return t;
}

TEST(LineDetection, DrawnRulesAreFoundWithTheirAngleThicknessAndEnds) {
  int checked = 0;
  for (double degrees : {-5.0, -3.3, -1.0, 0.0, 0.4, 2.5, 5.0}) {
    for (int thickness = 1; thickness <= 6; ++thickness) {
      for (int length : {60, 150, 700, 2000}) {
        const double slope = std::tan(degrees * std::numbers::pi / 180.0);
        const int columns = static_cast<int>(std::lround(length * std::cos(degrees * std::numbers::pi / 180.0)));
        const int height = static_cast<int>(std::abs(slope) * columns) + 40;
        const double y0 = slope < 0 ? height - 20.0 : 20.0;
        Bitmap page = WhitePage(columns + 40, height);
        DrawRule(page, 20, y0, columns, thickness, degrees);
        // The drawn centre: a span of t pixels starting at floor(yc - t/2 + 0.5).
        const auto centre = [&](int i) {
          const double yc = y0 + i * slope;
          return std::floor(yc - thickness / 2.0 + 0.5) + (thickness - 1) / 2.0;
        };
        for (bool vertical : {false, true}) {
          SCOPED_TRACE(std::to_string(degrees) + " deg, t" + std::to_string(thickness) + ", len " +
                       std::to_string(length) + (vertical ? ", vertical" : ""));
          Detected d(vertical ? Transposed(page) : page);
          const std::vector<TMyLine> lines = vertical ? d.Ver() : d.Hor();
          ASSERT_EQ(lines.size(), 1u);
          const TMyLine& l = lines[0];
          // A digital rule is only defined to one pixel of rise over its length:
          // below about 1150 columns that, not 0.05 degrees, bounds the error.
          const double quantum = std::atan(1.0 / columns) * 180.0 / std::numbers::pi;
          EXPECT_NEAR(l.angle, degrees, std::max(0.05, quantum));
          EXPECT_NEAR(l.Thickness, thickness, 1);
          // Along the line and across it, at both ends.
          const TPoint p1 = vertical ? TPoint{l.P1.Y, l.P1.X} : l.P1;
          const TPoint p2 = vertical ? TPoint{l.P2.Y, l.P2.X} : l.P2;
          EXPECT_EQ(p1.X, 20);
          EXPECT_EQ(p2.X, 20 + columns - 1);
          EXPECT_NEAR(p1.Y, centre(0), 1.0);
          EXPECT_NEAR(p2.Y, centre(columns - 1), 1.0);
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 7 * 6 * 4 * 2);
}

TEST(LineDetection, RulesTurnedByPnmrotateGiveTheTurnAngle) {
  // Level rules of several thicknesses, turned without anti-aliasing. pnmrotate
  // turns counter-clockwise as displayed for a positive angle, which makes a
  // horizontal line rise to the right: a negative angle here.
  Bitmap page = WhitePage(1700, 700);
  for (int i = 0; i < 5; ++i) FillRect(page, 100, 120 + 100 * i, 1599, 120 + 100 * i + i);
  test::TempDir dir;
  test::WritePnm(page, dir / "level.pgm");
  for (double degrees : {-4.0, -1.5, 0.8, 3.0}) {
    SCOPED_TRACE(degrees);
    const std::string out = (dir / "turned.pgm").string();
    test::Run("pnmrotate -noantialias -background=white " + std::to_string(degrees) + " " +
                  (dir / "level.pgm").string() + " > " + out);
    Detected d(test::ReadPnm(out));
    const std::vector<TMyLine> lines = d.Hor();
    ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(Describe(lines));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i].angle, -degrees, 0.05) << i;
      EXPECT_NEAR(lines[i].Thickness, static_cast<int>(i) + 1, 1) << i;
      // The turned ends are slanted and jagged: a few columns either way.
      EXPECT_NEAR(lines[i].P2.X - lines[i].P1.X, 1500 * std::cos(degrees * std::numbers::pi / 180.0), 5.0);
    }
  }
}

}  // namespace
}  // namespace pagrin
