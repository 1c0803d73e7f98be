// Runs, their connectivity, the list and its quicksort.
#include "MyRunLength.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MyObjectList.h"
#include "PackedRuns.h"
#include "imaging/PageTestSupport.h"

namespace pagrin {
namespace {

using test::PageFromArt;

// Pools sized to the page, filled by the run scan over the whole page.
struct Scanned {
  TMyHRLPool h;
  TMyVRLPool v;
  explicit Scanned(const Bitmap& b) {
    for (int y = 0; y < b.Height(); ++y) h.AddHRLRow(y);
    for (int x = 0; x < b.Width(); ++x) v.AddVRLRow(x);
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < b.Height(); ++y) rows.push_back(b.Row(y));
    ScanRunLengths(rows.data(), 0, 0, b.Width() - 1, b.Height() - 1, h, v);
  }
};

// (start, end, count, mid) of each run of a row.
template <class Row>
std::vector<std::vector<int>> RunsOf(const Row& row) {
  std::vector<std::vector<int>> out;
  for (const auto& r : row.Runs()) out.push_back({r.Start, r.End, r.Count, r.Mid});
  return out;
}

TEST(RunScan, RowsAndColumnsGiveTheirRunsWithCountAndMiddle) {
  // Row 0 is "##.#": runs 0..1 (mid 1) and 3..3. Column 0 is black in rows 0, 1
  // and 3: vertical runs 0..1 and 3..3; a pixel in row 0 opens a run at row 0.
  const Bitmap page = PageFromArt({"##.#", "#...", "....", "#..#"});
  Scanned s(page);
  using V = std::vector<std::vector<int>>;
  EXPECT_EQ(RunsOf(s.h.GetHRLRow(0)), (V{{0, 1, 2, 1}, {3, 3, 1, 3}}));
  EXPECT_EQ(RunsOf(s.h.GetHRLRow(2)), V{});
  EXPECT_EQ(RunsOf(s.h.GetHRLRow(3)), (V{{0, 0, 1, 0}, {3, 3, 1, 3}}));
  EXPECT_EQ(RunsOf(s.v.GetVRLRow(0)), (V{{0, 1, 2, 1}, {3, 3, 1, 3}}));
  EXPECT_EQ(RunsOf(s.v.GetVRLRow(1)), (V{{0, 0, 1, 0}}));
  EXPECT_EQ(RunsOf(s.v.GetVRLRow(3)), (V{{0, 0, 1, 0}, {3, 3, 1, 3}}));
  EXPECT_EQ(s.h.GetHRLRow(0).X1(), 0);
  EXPECT_EQ(s.h.GetHRLRow(0).X2(), 3);
  EXPECT_EQ(s.v.GetVRLRow(0).GetVRL(1).X(), 0);
  EXPECT_EQ(s.h.GetHRLRow(3).GetHRL(1).Y(), 3);
  // New runs: horizontal ones belong to nothing (-1), vertical ones start at 0.
  EXPECT_EQ(s.h.GetHRLRow(0).GetHRL(0).DSCCID, -1);
  EXPECT_EQ(s.v.GetVRLRow(0).GetVRL(0).DSCCID, 0);
}

// The scan of a new pool allocates each row and column once, to the size of
// its runs, instead of growing it run by run (three runs would leave room for
// four after growing).
TEST(RunScan, NewPoolsGetRoomForExactlyTheirRuns) {
  const Bitmap page = PageFromArt({"#.#.#.", "#.#...", "......", "#.#.##", "#....."});
  Scanned s(page);
  for (const auto& row : s.h.Rows()) EXPECT_EQ(row.Runs().capacity(), row.Runs().size()) << "row " << row.Y();
  for (const auto& column : s.v.Rows()) {
    EXPECT_EQ(column.Runs().capacity(), column.Runs().size()) << "column " << column.X();
  }
  EXPECT_EQ(s.h.GetHRLRow(0).Count(), 3);
  EXPECT_EQ(s.v.GetVRLRow(0).Count(), 2);
}

// Pools keep their runs in a store of their own: a copy outlives the pool it
// was made from, a pool moved into another keeps its runs, and emptying and
// refilling a pool many times gives the same runs again.
TEST(RunScan, PoolsKeepTheirRunsThroughCopiesMovesAndRefills) {
  const Bitmap page = PageFromArt({"##..#.###", ".#.##...#", "####.#..#"});
  TMyHRLPool copy;
  TMyVRLPool movedInto;
  std::vector<std::vector<std::vector<int>>> rows;
  std::vector<std::vector<std::vector<int>>> columns;
  {
    Scanned s(page);
    for (int y = 0; y < page.Height(); ++y) rows.push_back(RunsOf(s.h.GetHRLRow(y)));
    for (int x = 0; x < page.Width(); ++x) columns.push_back(RunsOf(s.v.GetVRLRow(x)));
    copy = s.h;
    movedInto = std::move(s.v);
  }
  for (int y = 0; y < page.Height(); ++y) EXPECT_EQ(RunsOf(copy.GetHRLRow(y)), rows[static_cast<std::size_t>(y)]);
  for (int x = 0; x < page.Width(); ++x) EXPECT_EQ(RunsOf(movedInto.GetVRLRow(x)), columns[static_cast<std::size_t>(x)]);

  Scanned again(page);
  std::vector<const uint8_t*> lines;
  for (int y = 0; y < page.Height(); ++y) lines.push_back(page.Row(y));
  for (int round = 0; round < 50; ++round) {
    // Rows that grow by one run a time leave outgrown storage behind.
    for (auto& r : again.h.Rows()) r.AddClosedRun(1000 + round, 1000 + round);
    again.h.Clear();
    again.v.Clear();
    ScanRunLengths(lines.data(), 0, 0, page.Width() - 1, page.Height() - 1, again.h, again.v);
  }
  for (int y = 0; y < page.Height(); ++y) EXPECT_EQ(RunsOf(again.h.GetHRLRow(y)), rows[static_cast<std::size_t>(y)]);
  for (int x = 0; x < page.Width(); ++x) EXPECT_EQ(RunsOf(again.v.GetVRLRow(x)), columns[static_cast<std::size_t>(x)]);
}

TEST(RunScan, BadIndexesThrowInsteadOfReadingOutside) {
  const Bitmap page = PageFromArt({"#.", ".."});
  Scanned s(page);
  EXPECT_THROW(s.h.GetHRLRow(2), std::out_of_range);
  EXPECT_THROW(s.h.GetHRLRow(0).GetHRL(1), std::out_of_range);
  EXPECT_THROW(s.v.GetVRLRow(-1), std::out_of_range);
  EXPECT_THROW(s.h.GetHRLRow(1).SetX2(3), std::out_of_range);
}

TEST(RunRows, DeleteAndResetRenumberTheRuns) {
  TMyHRLRow row(7);
  for (int x : {0, 10, 20}) {
    row.AddHRL(x);
    row.SetX2(x + 2);
  }
  row.DeleteHRL(1);
  EXPECT_EQ(row.HRLCount(), 2);
  EXPECT_EQ(row.GetHRL(1).ID, 2);
  row.ResetRLID();
  EXPECT_EQ(row.GetHRL(1).ID, 1);
  EXPECT_EQ(row.GetHRL(1).X1(), 20);
  EXPECT_THROW(row.DeleteHRL(2), std::out_of_range);
}

struct Touch {
  const char* name;
  std::vector<std::string> art;
  // Connected2 / ConnectedID2 of the runs of row 0, Connected1 / ConnectedID1 of row 1.
  std::vector<std::pair<int, int>> upper;
  std::vector<std::pair<int, int>> lower;
};

TEST(Connectivity, RunsTouchOnlyWhenTheyShareAColumn) {
  const std::vector<Touch> cases = {
      {"disjoint", {"#####.....", ".....#####"}, {{0, 0}}, {{0, 0}}},
      {"share one column", {"#####.....", "....######"}, {{1, 0}}, {{1, 0}}},
      {"corner only", {"#.........", ".#........"}, {{0, 0}}, {{0, 0}}},
      {"one over two", {"##########", "###..###.."}, {{2, 1}}, {{1, 0}, {1, 0}}},
      {"two over one", {"###..###..", "##########"}, {{1, 0}, {1, 0}}, {{2, 1}}},
      {"chain of overlaps", {"##.##.##..", ".##.##.##."}, {{1, 0}, {1, 1}, {1, 2}}, {{1, 0}, {1, 1}, {1, 2}}},
  };
  for (const Touch& t : cases) {
    SCOPED_TRACE(t.name);
    Scanned s(PageFromArt(t.art));
    s.h.DoCheckConnectivity();
    const auto& up = s.h.GetHRLRow(0).Runs();
    const auto& low = s.h.GetHRLRow(1).Runs();
    ASSERT_EQ(up.size(), t.upper.size());
    ASSERT_EQ(low.size(), t.lower.size());
    for (std::size_t i = 0; i < up.size(); ++i) {
      EXPECT_EQ(std::make_pair(up[i].Connected2, up[i].Connected2 ? up[i].ConnectedID2 : 0), t.upper[i]) << i;
    }
    for (std::size_t i = 0; i < low.size(); ++i) {
      EXPECT_EQ(std::make_pair(low[i].Connected1, low[i].Connected1 ? low[i].ConnectedID1 : 0), t.lower[i]) << i;
    }
  }
}

// Brute force: the runs of the neighbour row that share a column with r.
template <class Row>
std::vector<int> Touching(const Row& other, int start, int end) {
  std::vector<int> ids;
  for (const auto& s : other.Runs()) {
    if (s.End >= start && s.Start <= end) ids.push_back(s.ID);
  }
  return ids;
}

template <class Pool>
void ExpectConnectivityMatchesBruteForce(Pool& pool) {
  pool.DoCheckConnectivity();
  for (int i = 0; i < pool.RowCount(); ++i) {
    for (const auto& r : pool.GetRow(i).Runs()) {
      const auto check = [&](int neighbour, int count, int lastId) {
        const std::vector<int> ids =
            neighbour < 0 || neighbour >= pool.RowCount() ? std::vector<int>{}
                                                           : Touching(pool.GetRow(neighbour), r.Start, r.End);
        ASSERT_EQ(count, static_cast<int>(ids.size())) << "row " << i << " run " << r.ID;
        if (!ids.empty()) {
          EXPECT_EQ(lastId, ids.back());
          EXPECT_EQ(lastId - count + 1, ids.front());
        }
      };
      check(i - 1, r.Connected1, r.ConnectedID1);
      check(i + 1, r.Connected2, r.ConnectedID2);
    }
  }
}

TEST(Connectivity, MatchesABruteForceCheckOnRandomPages) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Scanned s(test::RandomPage(97, 61, 0.15 * seed, seed));
    ExpectConnectivityMatchesBruteForce(s.h);
    ExpectConnectivityMatchesBruteForce(s.v);
  }
}

TEST(RunScan, RunListsEqualLeptonicasOnRandomAndDrawnPages) {
  std::vector<Bitmap> pages;
  for (uint32_t seed = 1; seed <= 5; ++seed)
    pages.push_back(test::RandomPage(203, 149, 0.12 * seed, seed));
  Bitmap ruled = test::WhitePage(640, 480);
  for (int i = 0; i < 8; ++i)
    test::DrawRule(ruled, 20, 30.0 + 50 * i, 600, 1 + i % 4, -2.0 + 0.5 * i);
  test::FillRect(ruled, 100, 10, 103, 470);
  pages.push_back(ruled);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const Bitmap& page = pages[p];
    Scanned s(page);
    test::PixPtr pix = test::ToPix(page);
    std::vector<l_int32> a(static_cast<std::size_t>(std::max(page.Width(), page.Height())) + 1);
    std::vector<l_int32> b(a.size());
    for (int y = 0; y < page.Height(); ++y) {
      l_int32 n = 0;
      ASSERT_EQ(pixFindHorizontalRuns(pix.get(), y, a.data(), b.data(), &n), 0);
      std::vector<std::pair<int, int>> expect;
      for (int i = 0; i < n; ++i) expect.emplace_back(a[i], b[i]);
      std::vector<std::pair<int, int>> got;
      for (const auto& r : s.h.GetHRLRow(y).Runs()) got.emplace_back(r.X1(), r.X2());
      ASSERT_EQ(got, expect) << "row " << y;
    }
    for (int x = 0; x < page.Width(); ++x) {
      l_int32 n = 0;
      ASSERT_EQ(pixFindVerticalRuns(pix.get(), x, a.data(), b.data(), &n), 0);
      std::vector<std::pair<int, int>> expect;
      for (int i = 0; i < n; ++i) expect.emplace_back(a[i], b[i]);
      std::vector<std::pair<int, int>> got;
      for (const auto& r : s.v.GetVRLRow(x).Runs()) got.emplace_back(r.Y1(), r.Y2());
      ASSERT_EQ(got, expect) << "column " << x;
    }
  }
}

// Regions that start and end inside and on the edges of the scan's 64-pixel
// words, on pages whose runs cross them: the pools' rows and columns and the
// packed runs hold exactly the runs of the region's pixels, cut at its edges.
TEST(RunScan, RegionsGiveTheRunsOfTheirPixelsWhateverTheirEdges) {
  struct Region {
    int x1, y1, x2, y2;
  };
  const std::vector<Region> regions = {{0, 0, 199, 69}, {5, 3, 140, 60}, {63, 0, 64, 69}, {64, 10, 191, 10},
                                       {1, 1, 128, 68}, {130, 20, 199, 21}, {7, 7, 7, 7}};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Bitmap page = test::RandomPage(200, 70, 0.2 * seed, seed);
    test::FillRect(page, 0, 30, 199, 31);   // whole rows black
    test::FillRect(page, 60, 40, 131, 42);  // across word edges
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < page.Height(); ++y) rows.push_back(page.Row(y));
    for (const Region& g : regions) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " region " << g.x1 << "," << g.y1 << "-" << g.x2 << ","
                                      << g.y2);
      TMyHRLPool h;
      TMyVRLPool v;
      for (int y = 0; y < page.Height(); ++y) h.AddHRLRow(y);
      for (int x = 0; x < page.Width(); ++x) v.AddVRLRow(x);
      ScanRunLengths(rows.data(), g.x1, g.y1, g.x2, g.y2, h, v);
      PackedRuns packed;
      packed.Scan(rows.data(), g.x1, g.y1, g.x2, g.y2);
      ASSERT_EQ(packed.FirstLine(), g.y1);
      ASSERT_EQ(packed.RowCount(), g.y2 - g.y1 + 1);
      const auto runsOf = [](const std::vector<bool>& black, int from) {
        std::vector<std::pair<int, int>> out;
        for (std::size_t i = 0; i < black.size(); ++i) {
          if (black[i] && (i == 0 || !black[i - 1])) out.emplace_back(from + static_cast<int>(i), 0);
          if (black[i] && (i + 1 == black.size() || !black[i + 1])) out.back().second = from + static_cast<int>(i);
        }
        return out;
      };
      for (int y = 0; y < page.Height(); ++y) {
        std::vector<bool> black;
        if (y >= g.y1 && y <= g.y2) {
          for (int x = g.x1; x <= g.x2; ++x) black.push_back(page.Row(y)[x] == 0);
        }
        const auto expect = runsOf(black, g.x1);
        std::vector<std::pair<int, int>> got;
        for (const auto& r : h.GetHRLRow(y).Runs()) got.emplace_back(r.X1(), r.X2());
        ASSERT_EQ(got, expect) << "row " << y;
        if (y < g.y1 || y > g.y2) continue;
        std::vector<std::pair<int, int>> packedGot;
        for (int64_t i = packed.RowStart(y - g.y1); i < packed.RowStart(y - g.y1 + 1); ++i) {
          const PackedRun& r = packed.Runs()[static_cast<std::size_t>(i)];
          packedGot.emplace_back(r.first, r.last);
        }
        ASSERT_EQ(packedGot, expect) << "packed row " << y;
      }
      for (int x = 0; x < page.Width(); ++x) {
        std::vector<bool> black;
        if (x >= g.x1 && x <= g.x2) {
          for (int y = g.y1; y <= g.y2; ++y) black.push_back(page.Row(y)[x] == 0);
        }
        std::vector<std::pair<int, int>> got;
        for (const auto& r : v.GetVRLRow(x).Runs()) got.emplace_back(r.Y1(), r.Y2());
        ASSERT_EQ(got, runsOf(black, g.y1)) << "column " << x;
      }
    }
  }
}

TEST(MyList, InsertListAddListAndTheIndexError) {
  TMyList<char> list;
  for (char c : {'a', 'b', 'c'}) list.Add(c);
  TMyList<char> xy;
  xy.Add('x');
  xy.Add('y');
  list.InsertList(1, xy);
  EXPECT_EQ(std::string(list.Items().begin(), list.Items().end()), "axybc");
  list.AddList(xy);
  EXPECT_EQ(std::string(list.Items().begin(), list.Items().end()), "axybcxy");
  list.Delete(0);
  EXPECT_EQ(list.Get(0), 'x');

  TMyList<char> three;
  for (char c : {'a', 'b', 'c'}) three.Add(c);
  try {
    three.Get(3);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (3)");
  }
  EXPECT_THROW(three.Put(-1, 'z'), std::out_of_range);
  EXPECT_THROW(three.Delete(3), std::out_of_range);
}

TEST(MyList, CapacityGrowsByFourSixteenAndHalf) {
  TMyList<int> list;
  EXPECT_EQ(list.Capacity(), 0);
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    list.Add(i);
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 114}));
  // AddList and InsertList raise it by the other list's count, always.
  TMyList<int> two;
  two.Add(1);
  two.Add(2);
  list.AddList(two);
  EXPECT_EQ(list.Capacity(), 116);
  list.InsertList(0, two);
  EXPECT_EQ(list.Capacity(), 118);
  EXPECT_EQ(list.Count(), 104);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(MyList, SetCountAndSetCapacity) {
  int a = 1, b = 2, c = 3;
  TMyList<int*> list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  list.SetCount(6);  // beyond the capacity of 4: it follows the count
  EXPECT_EQ(list.Capacity(), 6);
  EXPECT_EQ(list.Items(), (std::vector<int*>{&a, &b, &c, nullptr, nullptr, nullptr}));
  list.SetCount(2);  // removes from the end; the capacity stays
  EXPECT_EQ(list.Items(), (std::vector<int*>{&a, &b}));
  EXPECT_EQ(list.Capacity(), 6);
  list.SetCapacity(2);  // shrinks to the items, keeping them
  EXPECT_EQ(list.Capacity(), 2);
  EXPECT_EQ(list.Items(), (std::vector<int*>{&a, &b}));
  list.Add(&c);  // full: Grow by 4
  EXPECT_EQ(list.Capacity(), 6);
  // A capacity below the count, or a negative count, would lose items.
  try {
    list.SetCapacity(2);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "List capacity out of bounds (2)");
  }
  try {
    list.SetCount(-1);
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "List count out of bounds (-1)");
  }
  EXPECT_EQ(list.Items(), (std::vector<int*>{&a, &b, &c}));
  EXPECT_EQ(list.Capacity(), 6);
}

TEST(MyList, PutNotifiesOnlyWhenTheItemChanges) {
  struct Recording : TMyList<std::string> {
    std::vector<std::string> heard;
    void Notify(const std::string& item, ListNotification action) override {
      heard.push_back((action == ListNotification::lnAdded ? "+" : "-") + item);
    }
  } list;
  list.Add("a");
  list.Add("b");
  list.Put(1, "b");
  EXPECT_TRUE(list.heard.empty());
  list.Put(1, "c");
  EXPECT_EQ(list.heard, (std::vector<std::string>{"-b", "+c"}));
  EXPECT_EQ(list.Get(1), "c");
}

TEST(MyList, QuicksortPutsEqualKeysInItsOwnExactOrder) {
  // Items are key + tag; only the key is compared. The expected orders were
  // traced by hand through the partition steps; a stable sort keeps the tags in
  // input order and differs in each case.
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {{"1a", "1b"}, {"1b", "1a"}},
      {{"2a", "1a", "2b"}, {"1a", "2b", "2a"}},
      {{"3a", "3b", "3c"}, {"3c", "3b", "3a"}},
      {{"1a", "2a", "1b", "2b"}, {"1b", "1a", "2b", "2a"}},
      // The middle item (index (L + R) shr 1) is the pivot, not the one after it.
      {{"2a", "1b", "2c", "1d"}, {"1d", "1b", "2a", "2c"}},
  };
  for (const Case& c : cases) {
    TMyList<std::string> list;
    for (const auto& s : c.in) list.Add(s);
    list.Sort([](const std::string& a, const std::string& b) { return a[0] - b[0]; });
    EXPECT_EQ(list.Items(), c.out);
  }
}

TEST(MyList, QuicksortSortsLargeInputsWithManyTies) {
  std::mt19937 rng(5);
  std::vector<int> v(20000);
  for (int& x : v) x = static_cast<int>(rng() % 50);
  TListSort(v, [](int a, int b) { return a - b; });
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  std::vector<int> sorted(5000);
  for (int i = 0; i < 5000; ++i) sorted[i] = i;
  TListSort(sorted, [](int a, int b) { return b - a; });
  EXPECT_EQ(sorted.front(), 4999);
  EXPECT_TRUE(std::is_sorted(sorted.rbegin(), sorted.rend()));
}

}  // namespace
}  // namespace pagrin
