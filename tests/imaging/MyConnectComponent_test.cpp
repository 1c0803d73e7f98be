// Connected components: records, rows, the labelling of the fast bitmap, and
// leptonica's 4-connected components as the independent reference.
#include "MyConnectComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "MyFastBitmap.h"
#include "PackedRuns.h"
#include "imaging/PageTestSupport.h"

namespace pagrin {
namespace {

using test::Box4;
using test::FillRect;
using test::PageFromArt;
using test::WhitePage;

Box4 BoxOf(const TMyCC& c) { return {c.X1, c.Y1, c.X2, c.Y2}; }

std::vector<Box4> BoxesOf(const TMyCCRow& row) {
  std::vector<Box4> out;
  for (const TMyCC& c : row.Items()) out.push_back(BoxOf(c));
  return out;
}

std::vector<Box4> AllBoxes(const TMyCCPool& pool) {
  std::vector<Box4> out;
  for (int i = 0; i < pool.CCRowCount(); ++i) {
    for (const Box4& b : BoxesOf(pool.GetCCRow(i))) out.push_back(b);
  }
  return out;
}

TMyCC MakeCC(int x1, int y1, int x2, int y2, int runs, int dots) {
  TMyCC c;
  c.X1 = x1;
  c.Y1 = y1;
  c.X2 = x2;
  c.Y2 = y2;
  c.Calculate();
  c.HRLCount = runs;
  c.DotCount = dots;
  return c;
}

TEST(ComponentRow, CloneCombineAndExtentsKeepTheCounts) {
  TMyCCRow row;
  row.AddCC(MakeCC(0, 0, 4, 4, 5, 25));
  row.AddCC(MakeCC(3, 3, 9, 5, 3, 10));    // overlaps the first
  row.AddCC(MakeCC(20, 0, 29, 30, 31, 40));  // apart
  EXPECT_EQ(row.CloneCC(1).DotCount, 10);
  EXPECT_EQ(row.CloneCC(1).HRLCount, 3);
  EXPECT_EQ(row.CloneCC(1).CCID, 1);
  EXPECT_EQ(row.Y2(), 30);
  row.Refine();
  ASSERT_EQ(row.CCCount(), 2);
  const TMyCC& merged = row.GetCC(0);
  EXPECT_EQ(BoxOf(merged), (Box4{0, 0, 9, 5}));
  EXPECT_EQ(merged.Width, 10);
  EXPECT_EQ(merged.MidY, 3);
  EXPECT_EQ(merged.HRLCount, 8);
  EXPECT_EQ(merged.DotCount, 35);
  // Removing the tall component by size brings the extent down to what is left.
  row.FilterNoise(1, 1, 0, 20);
  ASSERT_EQ(row.CCCount(), 1);
  EXPECT_EQ(row.X2(), 9);
  EXPECT_EQ(row.Y2(), 5);
  EXPECT_EQ(row.Height(), 6);
  row.FilterNoise(11, 1, 0, 0);
  EXPECT_EQ(row.CCCount(), 0);
  EXPECT_EQ(row.X1(), 65536);
  EXPECT_EQ(row.Y2(), 0);
  EXPECT_THROW(row.GetCC(0), std::out_of_range);
}

TEST(ComponentRow, RefineMergesChainsOfOverlapsToAFixpoint) {
  // a overlaps none of the others alone, only the union of c, d and b.
  TMyCCRow row;
  row.AddCC(MakeCC(0, 0, 2, 3, 1, 1));      // a
  row.AddCC(MakeCC(3, 3, 5, 5, 1, 1));      // c
  row.AddCC(MakeCC(2, 10, 8, 12, 1, 1));    // b: overlaps neither yet
  row.AddCC(MakeCC(4, 4, 4, 11, 1, 1));     // joins c and b, and b's box then reaches a
  row.Refine();
  EXPECT_EQ(BoxesOf(row), (std::vector<Box4>{{0, 0, 8, 12}}));
  EXPECT_EQ(row.GetCC(0).DotCount, 4);
}

// The merge as plainly stated: every pass walks all earlier components for each
// one; the row's faster walk must give the same list in the same order.
std::vector<TMyCC> PlainRefine(std::vector<TMyCC> items) {
  bool removed = true;
  while (removed) {
    removed = false;
    TListSort(items, [](const TMyCC& a, const TMyCC& b) { return a.X2 - b.X2; });
    const int n = static_cast<int>(items.size());
    if (n <= 1) break;
    for (int a = n - 1; a >= 1; --a) {
      const TMyCC b = items[a];
      for (int i = a - 1; i >= 0; --i) {
        TMyCC& c = items[i];
        if (c.X2 < b.X1) break;
        if (!(b.X2 < c.X1 || c.X2 < b.X1 || b.Y2 < c.Y1 || c.Y2 < b.Y1)) {
          c.CombineCC(b);
          items.erase(items.begin() + a);
          removed = true;
          break;
        }
      }
    }
  }
  return items;
}

TEST(ComponentRow, RefineGivesThePlainMergeOrderOnRandomBoxes) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TMyCCRow row;
    // Wide pages, and narrow tall ones where many components end in the same
    // columns (the case the faster walk is for).
    const bool narrow = seed > 6;
    const int count = narrow ? 500 + static_cast<int>(seed * 137 % 2500) : 50 + static_cast<int>(rng() % 900);
    const int maxSize = narrow ? 1 + static_cast<int>(seed % 5) : 1 + static_cast<int>(seed % 4) * 6;
    for (int i = 0; i < count; ++i) {
      const int x = static_cast<int>(rng() % (narrow ? 20 : 300));
      const int y = static_cast<int>(rng() % (narrow ? 2000 : 300));
      row.AddCC(MakeCC(x, y, x + static_cast<int>(rng() % maxSize), y + static_cast<int>(rng() % maxSize), 1,
                       static_cast<int>(rng() % 20)));
    }
    const std::vector<TMyCC> expect = PlainRefine(row.Items());
    row.Refine();
    ASSERT_EQ(row.CCCount(), static_cast<int>(expect.size()));
    for (std::size_t i = 0; i < expect.size(); ++i) {
      EXPECT_EQ(BoxOf(row.Items()[i]), BoxOf(expect[i])) << i;
      EXPECT_EQ(row.Items()[i].CCID, expect[i].CCID) << i;
      EXPECT_EQ(row.Items()[i].DotCount, expect[i].DotCount) << i;
    }
  }
}

struct Labelled {
  TMyFastBitmap fb;
  explicit Labelled(const Bitmap& page) { EXPECT_TRUE(fb.LoadImage(page)); }
};

TEST(Labelling, ShapesGiveTheirComponents) {
  struct Case {
    const char* name;
    std::vector<std::string> art;
    std::vector<Box4> boxes;
    std::vector<int> dots;
  };
  const std::vector<Case> cases = {
      {"L shape around a dot becomes one component with the union box",
       {"........", ".#......", ".#......", ".#..#...", ".#......", ".#####..", "........"},
       {{1, 1, 5, 5}},
       {10}},
      {"diagonal neighbours are two components",
       {"........", ".#......", "..#.....", "........"},
       {{1, 1, 1, 1}, {2, 2, 2, 2}},
       {1, 1}},
      {"a U is one component",
       {".......", ".#...#.", ".#...#.", ".#####.", "......."},
       {{1, 1, 5, 3}},
       {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Labelled l(PageFromArt(c.art));
    l.fb.DoCCL();
    std::vector<Box4> boxes = AllBoxes(l.fb.CCPool());
    EXPECT_EQ(boxes, c.boxes);
    std::vector<int> dots;
    for (int i = 0; i < l.fb.CCPool().CCRowCount(); ++i) {
      for (const TMyCC& cc : l.fb.CCPool().GetCCRow(i).Items()) dots.push_back(cc.DotCount);
    }
    EXPECT_EQ(dots, c.dots);
  }
}

// Two text lines: three "words" on the first, two on the second, given out of
// order on the page, with a blank row between the lines.
Bitmap TwoTextLines() {
  Bitmap page = WhitePage(200, 60);
  FillRect(page, 120, 5, 150, 14);
  FillRect(page, 10, 6, 40, 15);
  FillRect(page, 60, 4, 90, 13);
  FillRect(page, 90, 30, 130, 42);
  FillRect(page, 10, 31, 50, 40);
  FillRect(page, 170, 50, 171, 51);  // a 2 x 2 fleck, on a third line
  return page;
}

TEST(Labelling, TextLinesBecomeGroupsSortedLeftToRight) {
  Labelled l(TwoTextLines());
  l.fb.SetNoiseFilter(2, 2);
  l.fb.DoCCL();
  const TMyCCPool& pool = l.fb.CCPool();
  ASSERT_EQ(pool.CCRowCount(), 3);
  EXPECT_EQ(BoxesOf(pool.GetCCRow(0)), (std::vector<Box4>{{10, 6, 40, 15}, {60, 4, 90, 13}, {120, 5, 150, 14}}));
  EXPECT_EQ(BoxesOf(pool.GetCCRow(1)), (std::vector<Box4>{{10, 31, 50, 40}, {90, 30, 130, 42}}));
  EXPECT_EQ(pool.GetCCRow(0).Y1(), 4);
  EXPECT_EQ(pool.GetCCRow(0).Y2(), 15);
  EXPECT_EQ(pool.GetCCRow(0).GetCC(0).DotCount, 31 * 10);
  // The fleck is copied into the noise list and stays in its group.
  EXPECT_EQ(BoxesOf(l.fb.NoiseList()), (std::vector<Box4>{{170, 50, 171, 51}}));
  EXPECT_EQ(BoxesOf(pool.GetCCRow(2)), (std::vector<Box4>{{170, 50, 171, 51}}));

  // The size filter removes the fleck, and the group it leaves empty.
  l.fb.SetCCFilter(3, 3, 0, 0);
  l.fb.DoCCL();
  EXPECT_EQ(l.fb.CCPool().CCRowCount(), 2);
  // With an upper width limit only the narrower words stay.
  l.fb.SetCCFilter(3, 3, 31, 0);
  l.fb.DoCCL();
  EXPECT_EQ(AllBoxes(l.fb.CCPool()), (std::vector<Box4>{{10, 6, 40, 15}, {60, 4, 90, 13}, {120, 5, 150, 14}}));
}

// A page without ink labelled on the bitmap that labelled a page of text
// before: nothing of the earlier labelling is kept, neither its groups nor its
// noise.
TEST(Labelling, EmptyPageGivesNoGroups) {
  Labelled l(TwoTextLines());
  l.fb.SetNoiseFilter(2, 2);
  l.fb.DoCCL();
  ASSERT_EQ(l.fb.CCPool().CCRowCount(), 3);
  ASSERT_EQ(l.fb.NoiseList().CCCount(), 1);

  ASSERT_TRUE(l.fb.LoadImage(WhitePage(40, 30)));
  l.fb.DoInit();
  l.fb.SetNoiseFilter(2, 2);
  l.fb.DoCCL();
  EXPECT_EQ(l.fb.CCPool().CCRowCount(), 0);
  EXPECT_EQ(l.fb.NoiseList().CCCount(), 0);
}

TEST(Labelling, ColumnsGroupTopToBottomAndRepeatedCallsDoNotAccumulate) {
  Labelled l(TwoTextLines());
  l.fb.DoCCL2();
  const std::vector<Box4> first = AllBoxes(l.fb.CCPool());
  // Columns: x 10..50 (two words), 60..130 (three), 170..171 (the fleck).
  ASSERT_EQ(l.fb.CCPool().CCRowCount(), 3);
  EXPECT_EQ(BoxesOf(l.fb.CCPool().GetCCRow(0)), (std::vector<Box4>{{10, 6, 40, 15}, {10, 31, 50, 40}}));
  EXPECT_EQ(BoxesOf(l.fb.CCPool().GetCCRow(1)),
            (std::vector<Box4>{{60, 4, 90, 13}, {120, 5, 150, 14}, {90, 30, 130, 42}}));
  l.fb.DoCCL2();
  EXPECT_EQ(AllBoxes(l.fb.CCPool()), first);
  l.fb.DoCCL();
  l.fb.DoCCL();
  EXPECT_EQ(l.fb.CCPool().CCRowCount(), 3);
  EXPECT_EQ(l.fb.CCPool().GetCCRow(0).GetCC(0).DotCount, 310);
}

TEST(Labelling, ALongSerpentineIsOneComponentWithoutDeepRecursion) {
  // One path of 1-pixel rows joined at alternate ends: every run touches the
  // next, so the trace runs through thousands of runs in one component.
  const int w = 50;
  const int h = 6001;
  Bitmap page = WhitePage(w, h);
  for (int y = 1; y < h - 1; y += 2) {
    FillRect(page, 1, y, w - 2, y);
    const int x = (y / 2) % 2 == 0 ? w - 2 : 1;
    if (y + 1 < h - 1) FillRect(page, x, y + 1, x, y + 1);
  }
  Labelled l(page);
  l.fb.DoCCL();
  ASSERT_EQ(l.fb.CCPool().CCRowCount(), 1);
  const TMyCC& c = l.fb.CCPool().GetCCRow(0).GetCC(0);
  EXPECT_EQ(BoxOf(c), (Box4{1, 1, w - 2, h - 2}));
  EXPECT_EQ(c.HRLCount, h - 2);
}

// Leptonica's 4-connected components: boxes with their pixel counts.
std::multiset<std::pair<Box4, int>> LeptonicaComponents(const Bitmap& page) {
  test::PixPtr pix = test::ToPix(page);
  PIXA* pixa = nullptr;
  test::BoxaPtr boxa(pixConnComp(pix.get(), &pixa, 4));
  std::multiset<std::pair<Box4, int>> out;
  for (int i = 0; i < boxaGetCount(boxa.get()); ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxa.get(), i, &x, &y, &w, &h);
    PIX* one = pixaGetPix(pixa, i, L_CLONE);
    l_int32 count = 0;
    pixCountPixels(one, &count, nullptr);
    pixDestroy(&one);
    out.insert({Box4{x, y, x + w - 1, y + h - 1}, count});
  }
  pixaDestroy(&pixa);
  return out;
}

// Merges boxes that share a pixel until none do.
std::vector<Box4> UnionClosure(std::vector<Box4> boxes) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const Box4& a = boxes[i];
        const Box4& b = boxes[j];
        if (a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1) continue;
        boxes[i] = {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  std::sort(boxes.begin(), boxes.end());
  return boxes;
}

std::vector<Bitmap> ReferencePages() {
  std::vector<Bitmap> pages;
  for (uint32_t seed = 1; seed <= 4; ++seed)
    pages.push_back(test::RandomPage(120, 90, 0.1 * seed + 0.05, seed));
  Bitmap text = WhitePage(300, 200);
  std::mt19937 rng(9);
  for (int line = 0; line < 6; ++line) {
    for (int x = 5; x < 280;) {
      const int w = 3 + static_cast<int>(rng() % 9);
      const int top = 10 + 30 * line + static_cast<int>(rng() % 4);
      FillRect(text, x, top, x + w - 1, top + 8 + static_cast<int>(rng() % 6));
      if (rng() % 3 == 0) FillRect(text, x + 1, top - 3, x + 1, top - 2);  // a dot above
      x += w + 1 + static_cast<int>(rng() % 4);
    }
  }
  pages.push_back(text);
  return pages;
}

// The components of a pool as tracing from each untaken run in row order then
// run order gives them, one TraceCC at a time.
std::vector<TMyCC> TracedOneByOne(TMyHRLPool& pool) {
  std::vector<TMyCC> out;
  for (TMyHRLRow& row : pool.Rows()) {
    for (TMyHRLObj& run : row.Runs()) {
      if (run.DSCCID >= 0) continue;
      TMyCC cc;
      TraceCC(pool, cc, run);
      out.push_back(cc);
    }
  }
  return out;
}

// Random blobs, strokes and some runs taken before the labelling: all the
// components come in the order, with the boxes, counts and run marks, that
// tracing one component at a time gives.
TEST(Labelling, AllComponentsComeInTheOrderOfTracingOneByOne) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Bitmap page = WhitePage(300, 200);
    for (int i = 0; i < 150; ++i) {
      const int x = static_cast<int>(rng() % 290);
      const int y = static_cast<int>(rng() % 190);
      FillRect(page, x, y, x + static_cast<int>(rng() % 12), y + static_cast<int>(rng() % 9));
    }
    TMyFastBitmap a;
    TMyFastBitmap b;
    ASSERT_TRUE(a.LoadImage(page));
    ASSERT_TRUE(b.LoadImage(page));
    for (TMyFastBitmap* fb : {&a, &b}) {
      fb->ScanImage();
      fb->HRLPool().DoCheckConnectivity();
      // Every seventh run of every third row counts as taken already.
      for (int y = 0; y < fb->HRLPool().RowCount(); y += 3) {
        auto& runs = fb->HRLPool().GetHRLRow(y).Runs();
        for (std::size_t r = 0; r < runs.size(); r += 7) runs[r].DSCCID = 5;
      }
    }
    const TMyCCRow all = TraceAllCC(a.HRLPool());
    const std::vector<TMyCC> plain = TracedOneByOne(b.HRLPool());
    ASSERT_EQ(all.CCCount(), static_cast<int>(plain.size()));
    ASSERT_GT(all.CCCount(), 20);
    for (int i = 0; i < all.CCCount(); ++i) {
      const TMyCC& x = all.GetCC(i);
      const TMyCC& y = plain[static_cast<std::size_t>(i)];
      EXPECT_EQ(BoxOf(x), BoxOf(y)) << i;
      EXPECT_EQ(x.HRLCount, y.HRLCount) << i;
      EXPECT_EQ(x.DotCount, y.DotCount) << i;
      EXPECT_EQ(std::make_pair(x.MidX, x.MidY), std::make_pair(y.MidX, y.MidY)) << i;
    }
    for (int y = 0; y < a.HRLPool().RowCount(); ++y) {
      for (int r = 0; r < a.HRLPool().GetHRLRow(y).HRLCount(); ++r) {
        EXPECT_EQ(a.HRLPool().GetHRLRow(y).GetHRL(r).DSCCID, b.HRLPool().GetHRLRow(y).GetHRL(r).DSCCID);
      }
    }
  }
}

// The labelling of packed runs gives what tracing the pool's runs gives: the
// same components in the same order, with their boxes and counts, for whole
// pages and for regions (whose first row is not the image's).
TEST(Labelling, PackedRunsGiveTheComponentsOfTracingThePool) {
  struct Region {
    int x1, y1, x2, y2;
  };
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    Bitmap page = test::RandomPage(260, 150, 0.06 * seed, seed);
    for (int i = 0; i < 60; ++i) {
      const int x = static_cast<int>(rng() % 250);
      const int y = static_cast<int>(rng() % 140);
      FillRect(page, x, y, x + static_cast<int>(rng() % 70), y + static_cast<int>(rng() % 9));
    }
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < page.Height(); ++y) rows.push_back(page.Row(y));
    for (const Region& g : {Region{0, 0, 259, 149}, Region{3, 11, 200, 140}, Region{64, 40, 127, 41}}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " region from " << g.x1 << "," << g.y1);
      TMyHRLPool h;
      TMyVRLPool v;
      for (int y = 0; y < page.Height(); ++y) h.AddHRLRow(y);
      for (int x = 0; x < page.Width(); ++x) v.AddVRLRow(x);
      ScanRunLengths(rows.data(), g.x1, g.y1, g.x2, g.y2, h, v);
      h.DoCheckConnectivity();
      const TMyCCRow traced = TraceAllCC(h);
      PackedRuns packed;
      packed.Scan(rows.data(), g.x1, g.y1, g.x2, g.y2);
      std::vector<int32_t> scratch(5, 77);  // a kept buffer with stale entries
      const TMyCCRow labelled = LabelPackedRuns(packed, scratch);
      ASSERT_GT(traced.CCCount(), 0);
      ASSERT_EQ(labelled.CCCount(), traced.CCCount());
      for (int i = 0; i < traced.CCCount(); ++i) {
        const TMyCC& a = labelled.GetCC(i);
        const TMyCC& b = traced.GetCC(i);
        EXPECT_EQ(BoxOf(a), BoxOf(b)) << i;
        EXPECT_EQ(std::make_tuple(a.CCID, a.HRLCount, a.DotCount, a.MidX, a.MidY, a.Width, a.Height),
                  std::make_tuple(b.CCID, b.HRLCount, b.DotCount, b.MidX, b.MidY, b.Width, b.Height))
            << i;
      }
    }
  }
}

TEST(Labelling, ComponentsEqualLeptonicasBeforeAndAfterMerging) {
  for (const Bitmap& page : ReferencePages()) {
    const auto expect = LeptonicaComponents(page);
    std::vector<Box4> expectBoxes;
    for (const auto& [box, count] : expect) expectBoxes.push_back(box);

    // Before merging: the traced components of the scanned runs.
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(page));
    fb.ScanImage();
    fb.HRLPool().DoCheckConnectivity();
    const TMyCCRow traced = TraceAllCC(fb.HRLPool());
    std::multiset<std::pair<Box4, int>> got;
    for (const TMyCC& c : traced.Items()) got.insert({BoxOf(c), c.DotCount});
    EXPECT_EQ(got, expect);

    // After merging: the union closure of those boxes, with every pixel counted.
    fb.DoCCL();
    std::vector<Box4> final = AllBoxes(fb.CCPool());
    std::sort(final.begin(), final.end());
    EXPECT_EQ(final, UnionClosure(expectBoxes));
    int64_t dots = 0;
    for (int i = 0; i < fb.CCPool().CCRowCount(); ++i) {
      for (const TMyCC& c : fb.CCPool().GetCCRow(i).Items()) dots += c.DotCount;
    }
    int64_t expectDots = 0;
    for (const auto& [box, count] : expect) expectDots += count;
    EXPECT_EQ(dots, expectDots);
  }
}

}  // namespace
}  // namespace pagrin
