#include "MyConnectComponent.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "PackedRuns.h"

namespace pagrin {

void TMyCC::AddHRL(TMyHRLObj& aHRL) {
  X1 = std::min(X1, aHRL.X1());
  X2 = std::max(X2, aHRL.X2());
  Y1 = std::min(Y1, aHRL.Y());
  Y2 = std::max(Y2, aHRL.Y());
  aHRL.DSCCID = CCID;
  Calculate();
  ++HRLCount;
  DotCount += aHRL.Count;
}

void TMyCC::Calculate() {
  Width = X2 - X1 + 1;
  Height = Y2 - Y1 + 1;
  MidX = X1 + Width / 2;
  MidY = Y1 + Height / 2;
}

void TMyCC::CombineCC(const TMyCC& bCC) {
  X1 = std::min(X1, bCC.X1);
  X2 = std::max(X2, bCC.X2);
  Y1 = std::min(Y1, bCC.Y1);
  Y2 = std::max(Y2, bCC.Y2);
  Calculate();
  HRLCount += bCC.HRLCount;
  DotCount += bCC.DotCount;
}

void TMyCCRow::Widen(const TMyCC& aCC) {
  FY1 = std::min(FY1, aCC.Y1);
  FY2 = std::max(FY2, aCC.Y2);
  FHeight = FY2 - FY1 + 1;
  FMidY = FY1 + FHeight / 2;
  FX1 = std::min(FX1, aCC.X1);
  FX2 = std::max(FX2, aCC.X2);
  FWidth = FX2 - FX1 + 1;
  FMidX = FX1 + FWidth / 2;
}

void TMyCCRow::ResetExtent() {
  FY1 = FX1 = 65536;
  FY2 = FX2 = 0;
  FMidX = FMidY = FHeight = FWidth = 0;
}

void TMyCCRow::RecomputeExtent() {
  ResetExtent();
  for (const TMyCC& c : FCCList.Items()) Widen(c);
}

void TMyCCRow::AddCC(TMyCC aCC) {
  aCC.CCID = CCCount();
  Widen(aCC);
  FCCList.Add(aCC);
}

void TMyCCRow::RemoveCC(int id) { FCCList.Delete(id); }

void TMyCCRow::Clear() {
  FCCList.Clear();
  ResetExtent();
}

namespace {

// For each box, whether it shares a pixel with another box of the list: one
// coverage count per pixel (2-D difference array, then prefix sums), then the
// number of pixels covered twice or more inside each box. Empty when the boxes
// do not fit a grid of reasonable size, or when walking is cheaper (the caller
// then walks for every component).
std::vector<char> OverlapsAnother(const std::vector<TMyCC>& items) {
  int maxX = 0;
  int maxY = 0;
  for (const TMyCC& c : items) {
    if (c.X1 < 0 || c.Y1 < 0 || c.X1 > c.X2 || c.Y1 > c.Y2) return {};
    maxX = std::max(maxX, c.X2);
    maxY = std::max(maxY, c.Y2);
  }
  const int64_t w = int64_t{maxX} + 2;
  const int64_t h = int64_t{maxY} + 2;
  if (w * h > (int64_t{1} << 26)) return {};
  // The walks look at the components whose X2 lies within the walking one's
  // columns; when those are few, the grid costs more than it saves.
  std::vector<int64_t> endsUpTo(static_cast<std::size_t>(w), 0);
  for (const TMyCC& c : items) ++endsUpTo[static_cast<std::size_t>(c.X2) + 1];
  for (std::size_t x = 1; x < endsUpTo.size(); ++x) endsUpTo[x] += endsUpTo[x - 1];
  int64_t walk = 0;
  for (const TMyCC& c : items) {
    walk += endsUpTo[static_cast<std::size_t>(c.X2) + 1] - endsUpTo[static_cast<std::size_t>(c.X1)];
  }
  if (walk <= 4 * w * h) return {};
  std::vector<int32_t> grid(static_cast<std::size_t>(w * h), 0);
  const auto at = [&](int64_t x, int64_t y) -> int32_t& { return grid[static_cast<std::size_t>(y * w + x)]; };
  for (const TMyCC& c : items) {
    ++at(c.X1, c.Y1);
    --at(c.X2 + 1, c.Y1);
    --at(c.X1, c.Y2 + 1);
    ++at(c.X2 + 1, c.Y2 + 1);
  }
  // Coverage counts, then 1 where covered twice or more, then prefix sums of that.
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        int32_t v = at(x, y);
        if (x > 0) v += at(x - 1, y);
        if (y > 0) v += at(x, y - 1);
        if (x > 0 && y > 0) v -= at(x - 1, y - 1);
        at(x, y) = v;
      }
    }
    if (pass == 0) {
      for (int32_t& v : grid) v = v >= 2 ? 1 : 0;
    }
  }
  std::vector<char> flags(items.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TMyCC& c = items[i];
    int64_t sum = at(c.X2, c.Y2);
    if (c.X1 > 0) sum -= at(c.X1 - 1, c.Y2);
    if (c.Y1 > 0) sum -= at(c.X2, c.Y1 - 1);
    if (c.X1 > 0 && c.Y1 > 0) sum += at(c.X1 - 1, c.Y1 - 1);
    flags[i] = sum > 0 ? 1 : 0;
  }
  return flags;
}

}  // namespace

// Each pass walks the components from the highest X2 down and merges each into
// the first earlier component whose box it shares a pixel with. A component
// that shares no pixel with any box of the pass's start, and none with a box
// grown in this pass, finds nothing in that walk, so the walk is skipped for it;
// merged components are removed at the end of the pass (only indexes above the
// walk are ever removed, so the walks see the same lists either way).
void TMyCCRow::Refine() {
  std::vector<TMyCC>& items = FCCList.Items();
  constexpr std::size_t kMaxGrownChecked = 256;
  // The marks of a pass, kept for the next one (which has fewer components).
  std::vector<char> dead;
  std::vector<char> grownFlag;
  std::vector<int> grown;
  bool removed = true;
  while (removed) {
    removed = false;
    DoSortX2();
    const int n = static_cast<int>(items.size());
    if (n <= 1) break;
    const std::vector<char> overlapping = OverlapsAnother(items);
    dead.assign(static_cast<std::size_t>(n), 0);
    grownFlag.assign(static_cast<std::size_t>(n), 0);
    grown.clear();
    grown.reserve(static_cast<std::size_t>(n));
    for (int a = n - 1; a >= 1; --a) {
      const TMyCC& b = items[static_cast<std::size_t>(a)];
      bool mayOverlap = overlapping.empty() || overlapping[static_cast<std::size_t>(a)] != 0 ||
                        grownFlag[static_cast<std::size_t>(a)] != 0 || grown.size() > kMaxGrownChecked;
      for (std::size_t g = 0; !mayOverlap && g < grown.size(); ++g) {
        mayOverlap = grown[g] < a && IsOverlapped(items[static_cast<std::size_t>(grown[g])], b);
      }
      if (!mayOverlap) continue;
      for (int i = a - 1; i >= 0; --i) {
        TMyCC& c = items[static_cast<std::size_t>(i)];
        if (c.X2 < b.X1) break;  // sorted by X2: no earlier component reaches b
        if (IsOverlapped(c, b)) {
          c.CombineCC(b);
          dead[static_cast<std::size_t>(a)] = 1;
          if (grownFlag[static_cast<std::size_t>(i)] == 0) {
            grownFlag[static_cast<std::size_t>(i)] = 1;
            grown.push_back(i);
          }
          removed = true;
          break;
        }
      }
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (dead[i] == 0) {
        if (out != i) items[out] = items[i];
        ++out;
      }
    }
    items.resize(out);
  }
  RecomputeExtent();
}

void TMyCCRow::FilterNoise(int w, int h, int w2, int h2) {
  std::vector<TMyCC>& items = FCCList.Items();
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
    const TMyCC& c = items[static_cast<std::size_t>(i)];
    if (c.Width < w || c.Height < h || (w2 > 0 && c.Width > w2) || (h2 > 0 && c.Height > h2)) {
      items.erase(items.begin() + i);
    }
  }
  RecomputeExtent();
}

void TMyCCRow::DoSortX1() {
  FCCList.Sort([](const TMyCC& a, const TMyCC& b) { return a.X1 - b.X1; });
}

void TMyCCRow::DoSortY1() {
  FCCList.Sort([](const TMyCC& a, const TMyCC& b) { return a.Y1 - b.Y1; });
}

void TMyCCRow::DoSortX2() {
  FCCList.Sort([](const TMyCC& a, const TMyCC& b) { return a.X2 - b.X2; });
}

TMyCCRow& TMyCCPool::AddCCRow() {
  FCCRowList.Add(TMyCCRow());
  return FCCRowList.Get(FCCRowList.Count() - 1);
}

void TMyCCPool::Refine() {
  for (int i = FCCRowList.Count() - 1; i >= 0; --i) {
    if (FCCRowList.Get(i).CCCount() <= 0) FCCRowList.Delete(i);
  }
}

namespace {

// Each entry is a run to take in; a run is taken (DSCCID >= 0) when it is
// pushed, so no run is pushed twice. The component (box and counts) does not
// depend on the visiting order.
void TraceWithStack(TMyHRLPool& pool, TMyCC& cc, TMyHRLObj& seed, std::vector<TMyHRLObj*>& stack) {
  stack.clear();
  cc.AddHRL(seed);
  stack.push_back(&seed);
  const auto pushTouching = [&](int row, int lastId, int count) {
    if (count <= 0) return;
    TMyHRLRow& r = pool.GetHRLRow(row);
    for (int id = lastId; id > lastId - count; --id) {
      TMyHRLObj& run = r.GetHRL(id);
      if (run.DSCCID < 0) {
        cc.AddHRL(run);
        stack.push_back(&run);
      }
    }
  };
  while (!stack.empty()) {
    const TMyHRLObj run = *stack.back();
    stack.pop_back();
    if (run.Connected2 > 0) pushTouching(run.Y() + 1, run.ConnectedID2, run.Connected2);
    if (run.Connected1 > 0) pushTouching(run.Y() - 1, run.ConnectedID1, run.Connected1);
  }
}

}  // namespace

void TraceCC(TMyHRLPool& pool, TMyCC& cc, TMyHRLObj& seed) {
  std::vector<TMyHRLObj*> stack;
  TraceWithStack(pool, cc, seed, stack);
}

namespace {

// Union-find over the runs of a pool, each run numbered in row order then run
// order, in a buffer the caller may keep; a set is named by its lowest number,
// so that the sets come out in the order of their first runs. Once the sets
// are complete, the first run of each set is given its component's slot (kept
// as -1 - slot in its own entry), and every later run of the set finds it.
class RunSets {
 public:
  RunSets(std::vector<int64_t>& parent, std::size_t n) : FParent(parent) {
    FParent.resize(n);
    for (std::size_t i = 0; i < n; ++i) FParent[i] = static_cast<int64_t>(i);
  }
  int64_t Find(int64_t a) {
    while (At(a) != a) {
      const int64_t up = At(At(a));
      At(a) = up;
      a = up;
    }
    return a;
  }
  void Join(int64_t a, int64_t b) {
    a = Find(a);
    b = Find(b);
    if (a < b) {
      At(b) = a;
    } else if (b < a) {
      At(a) = b;
    }
  }
  // After the last Join, in increasing order of a: the slot of a's set, or -1
  // when a is the first run of its set (whose slot is then set to `next`).
  int64_t SlotOf(int64_t a, int64_t next) {
    int64_t root = a;
    while (At(root) >= 0 && At(root) != root) root = At(root);
    if (At(root) < 0) {
      const int64_t slot = -1 - At(root);
      if (root != a) At(a) = root;
      return slot;
    }
    At(root) = -1 - next;
    return -1;
  }

 private:
  int64_t& At(int64_t a) { return FParent[static_cast<std::size_t>(a)]; }
  std::vector<int64_t>& FParent;
};

// The found components, each with its figures calculated, as one row in
// the order found.
TMyCCRow RowOfComponents(std::vector<TMyCC>& found) {
  TMyCCRow all;
  all.Reserve(static_cast<int>(found.size()));
  for (TMyCC& cc : found) {
    cc.Calculate();
    all.AddCC(cc);
  }
  return all;
}

}  // namespace

// The components that tracing from each untaken run in row order then run
// order gives, found in two sequential passes instead: the untaken runs that
// touch (through the runs each lists below and above) are joined, then every
// run is taken into the component of its set, in the order of the sets' first
// runs. A component's box and counts do not depend on the order its runs are
// taken in, and its runs are marked as the tracing marks them.
TMyCCRow TraceAllCC(TMyHRLPool& pool) {
  std::vector<int64_t> scratch;
  std::vector<TMyHRLRow>& rows = pool.Rows();
  std::vector<int64_t> first(rows.size() + 1, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) first[i + 1] = first[i] + rows[i].Count();
  RunSets sets(scratch, static_cast<std::size_t>(first.back()));
  const auto joinTouching = [&](int64_t self, int row, int lastId, int count) {
    if (count <= 0) return;
    const TMyHRLRow& r = pool.GetHRLRow(row);
    // The touching runs lie within the row (checked once for the range).
    (void)r.GetHRL(lastId);
    (void)r.GetHRL(lastId - count + 1);
    const TMyHRLObj* runs = r.Runs().data();
    const int64_t base = first[static_cast<std::size_t>(row)];
    for (int id = lastId; id > lastId - count; --id) {
      if (runs[id].DSCCID < 0) sets.Join(self, base + id);
    }
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TMyHRLRow::RunList& runs = rows[i].Runs();
    for (std::size_t a = 0; a < runs.size(); ++a) {
      const TMyHRLObj& run = runs[a];
      if (run.DSCCID >= 0) continue;
      const int64_t self = first[i] + static_cast<int64_t>(a);
      joinTouching(self, run.Y() + 1, run.ConnectedID2, run.Connected2);
      joinTouching(self, run.Y() - 1, run.ConnectedID1, run.Connected1);
    }
  }
  std::vector<TMyCC> found;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    TMyHRLRow::RunList& runs = rows[i].Runs();
    for (std::size_t a = 0; a < runs.size(); ++a) {
      TMyHRLObj& run = runs[a];
      if (run.DSCCID >= 0) continue;
      int64_t slot = sets.SlotOf(first[i] + static_cast<int64_t>(a), static_cast<int64_t>(found.size()));
      if (slot < 0) {
        slot = static_cast<int64_t>(found.size());
        found.emplace_back();
      }
      TMyCC& cc = found[static_cast<std::size_t>(slot)];
      cc.X1 = std::min(cc.X1, run.X1());
      cc.X2 = std::max(cc.X2, run.X2());
      cc.Y1 = std::min(cc.Y1, run.Y());
      cc.Y2 = std::max(cc.Y2, run.Y());
      ++cc.HRLCount;
      cc.DotCount += run.Count;
      run.DSCCID = cc.CCID;
    }
  }
  return RowOfComponents(found);
}

namespace {

// The root of a's set; every step on the way is pointed at its grandparent.
// A set's root is its lowest run, and every run points at a lower one.
template <class Index>
Index RootOf(Index* parent, Index a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

template <class Index>
void JoinRuns(Index* parent, Index a, Index b) {
  a = RootOf(parent, a);
  b = RootOf(parent, b);
  if (a < b) {
    parent[b] = a;
  } else if (b < a) {
    parent[a] = b;
  }
}

// Joins the runs of each pair of neighbouring rows that share a column, in
// the walk that the pool's connectivity check makes.
template <class Index>
void JoinTouchingRuns(const PackedRuns& packed, Index* parent) {
  const PackedRun* runs = packed.Runs().data();
  const int64_t* rowStart = packed.RowStarts().data();
  for (int64_t i = 0; i < packed.RunCount(); ++i) parent[i] = static_cast<Index>(i);
  for (int row = 1; row < packed.RowCount(); ++row) {
    Index a = static_cast<Index>(rowStart[row - 1]);
    const Index upperEnd = static_cast<Index>(rowStart[row]);
    Index b = upperEnd;
    const Index lowerEnd = static_cast<Index>(rowStart[row + 1]);
    while (a < upperEnd && b < lowerEnd) {
      const PackedRun& r = runs[a];
      const PackedRun& s = runs[b];
      if (s.last >= r.first && r.last >= s.first) JoinRuns(parent, a, b);
      if (s.last >= r.last) {
        ++a;
        if (s.last == r.last) ++b;
      } else {
        ++b;
      }
    }
  }
}

// Takes every run into the component of its set, the components numbered in
// the order of their first runs. Each run's entry is replaced by -1 - its
// component's number once it is taken in: a run that is not a root points at
// a lower run, which holds that number by then.
template <class Index>
std::vector<TMyCC> CollectComponents(const PackedRuns& packed, Index* parent) {
  std::vector<TMyCC> found;
  const PackedRun* runs = packed.Runs().data();
  for (int row = 0; row < packed.RowCount(); ++row) {
    const int y = packed.FirstLine() + row;
    const auto end = static_cast<Index>(packed.RowStart(row + 1));
    for (auto k = static_cast<Index>(packed.RowStart(row)); k < end; ++k) {
      const Index up = parent[k];
      Index slot = 0;
      if (up == k) {
        slot = static_cast<Index>(found.size());
        found.emplace_back();
      } else {
        slot = -1 - parent[up];
      }
      parent[k] = -1 - slot;
      TMyCC& cc = found[static_cast<std::size_t>(slot)];
      const PackedRun& run = runs[k];
      cc.X1 = std::min(cc.X1, static_cast<int>(run.first));
      cc.X2 = std::max(cc.X2, static_cast<int>(run.last));
      cc.Y1 = std::min(cc.Y1, y);
      cc.Y2 = std::max(cc.Y2, y);
      ++cc.HRLCount;
      cc.DotCount += run.last - run.first + 1;
    }
  }
  return found;
}

template <class Index>
std::vector<TMyCC> LabelWith(const PackedRuns& packed, std::vector<Index>& parent) {
  parent.resize(static_cast<std::size_t>(packed.RunCount()));
  JoinTouchingRuns(packed, parent.data());
  return CollectComponents(packed, parent.data());
}

}  // namespace

TMyCCRow LabelPackedRuns(const PackedRuns& packed, std::vector<int32_t>& scratch) {
  std::vector<TMyCC> found;
  if (packed.RunCount() < INT32_MAX) {
    found = LabelWith(packed, scratch);
  } else {
    std::vector<int64_t> wide;
    found = LabelWith(packed, wide);
  }
  return RowOfComponents(found);
}

}  // namespace pagrin
