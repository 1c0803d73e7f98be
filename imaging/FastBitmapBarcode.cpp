// The barcode search of the fast bitmap: bars are short vertical lines, grouped
// by perpendicular crossings from right to left, split into runs of regular bars
// and measured along the perpendicular through the middle of the first bar.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "MyFastBitmap.h"
#include "MyObjectList.h"

namespace pagrin {

namespace {

int Millis(int64_t ms) { return static_cast<int32_t>(ms); }

// Middle column of a vertical line.
int64_t MidX(const TMyLine& l) { return (static_cast<int64_t>(l.P1.X) + l.P2.X) / 2; }

// v + d kept within the int range (end points of degenerate fits lie at its
// ends).
int Moved(int v, int64_t d) { return static_cast<int>(std::clamp<int64_t>(v + d, INT_MIN, INT_MAX)); }

// The perpendicular through row yr of the vertical line v (x = k y + b):
// y = -k x + (1 + k^2) yr + k b.
TMyLine Perpendicular(const TMyLine& v, double yr) {
  TMyLine h;
  h.k = -v.k;
  h.b = (1.0 + v.k * v.k) * yr + v.k * v.b;
  return h;
}

// Some of the perpendiculars of the reference r at 1/2, 1/4 and 3/4 of its
// height crosses c within c's rows.
bool CrossedWithinRows(const TMyLine& r, const TMyLine& c) {
  const int dy = r.P2.Y - r.P1.Y;
  const int rows[3] = {r.P1.Y + dy / 2, r.P1.Y + dy / 4, r.P1.Y + 3 * (dy / 4)};
  for (const int yr : rows) {
    const TPoint q = CrossPoint(Perpendicular(r, yr), c);
    if (q.Y >= c.P1.Y && q.Y <= c.P2.Y) return true;
  }
  return false;
}

template <class T>
const T& At(const std::vector<T>& items, int oneBased) {
  return items.at(static_cast<std::size_t>(oneBased) - 1);
}

// A run of regular bars while a group is split.
struct BarRun {
  TLines bars;
  int64_t sumLength = 0;
  int64_t sumThickness = 0;
  int meanLength = 0;
  int meanThickness = 0;

  void Restart(const TMyLine& b, bool raiseThickness) {
    bars.assign(1, b);
    sumLength = b.Length;
    sumThickness = b.Thickness;
    meanLength = b.Length;
    meanThickness = b.Thickness;
    if (raiseThickness && meanThickness <= 2) meanThickness = 3;
  }
  void Add(const TMyLine& b) {
    bars.push_back(b);
    sumLength += b.Length;
    sumThickness += b.Thickness;
    const auto c = static_cast<int64_t>(bars.size());
    meanLength = static_cast<int>(sumLength / c);
    meanThickness = static_cast<int>(sumThickness / c);
    if (meanThickness <= 2) meanThickness = 3;
  }
  // b does not continue the run: its angle, its distance from the last bar or
  // its length differ too much.
  bool BrokenBy(const TMyLine& b) const {
    const TMyLine& p = bars.back();
    if (std::fabs(b.angle - p.angle) > 5.0) return true;
    const int64_t gap = MidX(b) - MidX(p) - (static_cast<int64_t>(p.Thickness) + b.Thickness) / 2;
    if (std::llabs(gap) > 5 * static_cast<int64_t>(meanThickness)) return true;
    if (meanLength == 0) return true;
    return std::fabs(static_cast<double>(b.Length) - meanLength) / meanLength > 0.3;
  }
};

}  // namespace

// Ascending by middle column: the list's quicksort (pivot in the middle).
void TMyFastBitmap::SortLinesByMidX(TLines& lines) {
  TListSort(lines, [](const TMyLine& a, const TMyLine& b) { return MidX(a) < MidX(b) ? -1 : (MidX(a) > MidX(b) ? 1 : 0); });
}

double TMyFastBitmap::GetBlockMeanSlope(const TLines& block) {
  if (block.empty()) return 0.0;
  double sum = 0.0;
  for (const TMyLine& l : block) sum += l.k;
  return sum / static_cast<double>(block.size());
}

namespace {

// The candidates left during the grouping, in their sorted order, with an
// index by rows: a busy page holds many rows of bars side by side, and a
// reference can only be joined by candidates near its own rows.
//
// Why that holds: the perpendicular through row yr of the reference r
// (x = kr y + br) meets a candidate c at (X, Y) with Y - yr = -kr (X - xr),
// xr = kr yr + br. When c qualifies, Y lies within c's rows, so X lies within
// c's columns (give or take a pixel for slopes of at most 1/2), and c's middle
// is less than 40 columns from r's. So |Y - yr| <= |kr| (2 e + 44) + 2, e the
// largest column extent of a candidate, and c's rows reach within that
// distance of r's three rows. Candidates whose rows do not are skipped: they
// cannot qualify, and the ones that can are visited in the same order as
// before. With steeper slopes (or numbers that are not finite) every
// candidate is visited.
class CandidateIndex {
 public:
  explicit CandidateIndex(const TLines& candidates) : FCandidates(candidates) {
    const auto n = static_cast<std::ptrdiff_t>(candidates.size());
    FPrev.resize(static_cast<std::size_t>(n));
    FNext.resize(static_cast<std::size_t>(n));
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      FPrev[static_cast<std::size_t>(i)] = i - 1;
      FNext[static_cast<std::size_t>(i)] = i + 1 < n ? i + 1 : -1;
    }
    FLast = n - 1;
    FIndexed = n > 0 && BuildRowIndex();
  }

  // The highest candidate left, or -1.
  std::ptrdiff_t Last() const { return FLast; }

  void Take(std::ptrdiff_t i) {
    const std::ptrdiff_t p = FPrev[static_cast<std::size_t>(i)];
    const std::ptrdiff_t q = FNext[static_cast<std::size_t>(i)];
    if (p >= 0) FNext[static_cast<std::size_t>(p)] = q;
    if (q >= 0) {
      FPrev[static_cast<std::size_t>(q)] = p;
    } else {
      FLast = p;
    }
    if (FIndexed) Unindex(i);
  }

  // The highest candidate left below `below` that may qualify for the
  // reference r, or -1.
  std::ptrdiff_t NextFor(const TMyLine& r, std::ptrdiff_t below) {
    // A taken candidate keeps the link to the one left before it.
    if (!FIndexed) return FPrev[static_cast<std::size_t>(below)];
    int lo = 0;
    int hi = 0;
    ReachOf(r, lo, hi);
    if (lo > FMaxRow || hi < FMinRow) return -1;
    const int b0 = BucketOf(std::max(lo, FMinRow));
    const int b1 = BucketOf(std::min(hi, FMaxRow));
    std::ptrdiff_t best = -1;
    for (int b = b0; b <= b1; ++b) best = std::max(best, Below(b, below));
    return best;
  }

 private:
  static constexpr int kBucketRows = 32;
  static constexpr double kMaxSlope = 0.5;

  static int Top(const TMyLine& l) { return std::min(l.P1.Y, l.P2.Y); }
  static int Bottom(const TMyLine& l) { return std::max(l.P1.Y, l.P2.Y); }

  bool BuildRowIndex() {
    FMinRow = INT_MAX;
    FMaxRow = INT_MIN;
    int64_t extent = 0;
    for (const TMyLine& l : FCandidates) {
      if (!std::isfinite(l.k) || !std::isfinite(l.b) || std::fabs(l.k) > kMaxSlope) return false;
      FMinRow = std::min(FMinRow, Top(l));
      FMaxRow = std::max(FMaxRow, Bottom(l));
      extent = std::max<int64_t>(extent, std::llabs(static_cast<int64_t>(l.P2.X) - l.P1.X));
    }
    FReachPerSlope = 2.0 * static_cast<double>(extent) + 44.0;
    const int buckets = BucketOf(FMaxRow) + 1;
    // Entries of each bucket, in ascending candidate order (counting pass,
    // then filling pass).
    FStart.assign(static_cast<std::size_t>(buckets) + 1, 0);
    for (const TMyLine& l : FCandidates) {
      for (int b = BucketOf(Top(l)); b <= BucketOf(Bottom(l)); ++b) ++FStart[static_cast<std::size_t>(b) + 1];
    }
    for (std::size_t b = 1; b < FStart.size(); ++b) FStart[b] += FStart[b - 1];
    FEntry.resize(static_cast<std::size_t>(FStart.back()));
    FLink.resize(FEntry.size());
    std::vector<int64_t> fill(FStart.begin(), FStart.end() - 1);
    for (std::size_t i = 0; i < FCandidates.size(); ++i) {
      const TMyLine& l = FCandidates[i];
      for (int b = BucketOf(Top(l)); b <= BucketOf(Bottom(l)); ++b) {
        const int64_t e = fill[static_cast<std::size_t>(b)]++;
        FEntry[static_cast<std::size_t>(e)] = static_cast<std::ptrdiff_t>(i);
        FLink[static_cast<std::size_t>(e)] = e;
      }
    }
    return true;
  }

  int BucketOf(int row) const { return static_cast<int>((static_cast<int64_t>(row) - FMinRow) / kBucketRows); }

  // Rows that a candidate must reach to qualify for the reference r.
  void ReachOf(const TMyLine& r, int& lo, int& hi) const {
    const int dy = r.P2.Y - r.P1.Y;
    const int rows[3] = {r.P1.Y + dy / 2, r.P1.Y + dy / 4, r.P1.Y + 3 * (dy / 4)};
    const double reach = std::fabs(r.k) * FReachPerSlope + 2.0;
    const auto slack = static_cast<int64_t>(std::ceil(reach));
    lo = static_cast<int>(std::max<int64_t>(INT_MIN, int64_t{*std::min_element(rows, rows + 3)} - slack));
    hi = static_cast<int>(std::min<int64_t>(INT_MAX, int64_t{*std::max_element(rows, rows + 3)} + slack));
  }

  // The highest entry at or below e of bucket b whose candidate is left, or
  // one before the bucket's first entry; taken entries are skipped through
  // their links, which are shortened on the way.
  int64_t Find(int b, int64_t e) {
    const int64_t first = FStart[static_cast<std::size_t>(b)];
    int64_t root = e;
    while (root >= first && FLink[static_cast<std::size_t>(root)] != root) root = FLink[static_cast<std::size_t>(root)];
    while (e >= first && FLink[static_cast<std::size_t>(e)] != e) {
      const int64_t up = FLink[static_cast<std::size_t>(e)];
      FLink[static_cast<std::size_t>(e)] = root;
      e = up;
    }
    return root;
  }

  // Position of candidate i (or of the first higher one) in bucket b.
  int64_t Position(int b, std::ptrdiff_t i) const {
    const auto first = FEntry.begin() + FStart[static_cast<std::size_t>(b)];
    const auto end = FEntry.begin() + FStart[static_cast<std::size_t>(b) + 1];
    return std::lower_bound(first, end, i) - FEntry.begin();
  }

  // The highest candidate left in bucket b below `below`, or -1.
  std::ptrdiff_t Below(int b, std::ptrdiff_t below) {
    const int64_t e = Find(b, Position(b, below) - 1);
    return e >= FStart[static_cast<std::size_t>(b)] ? FEntry[static_cast<std::size_t>(e)] : -1;
  }

  void Unindex(std::ptrdiff_t i) {
    const TMyLine& l = FCandidates[static_cast<std::size_t>(i)];
    for (int b = BucketOf(Top(l)); b <= BucketOf(Bottom(l)); ++b) {
      const int64_t e = Position(b, i);
      FLink[static_cast<std::size_t>(e)] = e - 1;
    }
  }

  const TLines& FCandidates;
  std::vector<std::ptrdiff_t> FPrev;
  std::vector<std::ptrdiff_t> FNext;
  std::ptrdiff_t FLast = -1;
  bool FIndexed = false;
  int FMinRow = 0;
  int FMaxRow = 0;
  double FReachPerSlope = 0.0;
  std::vector<int64_t> FStart;
  std::vector<std::ptrdiff_t> FEntry;
  std::vector<int64_t> FLink;
};

}  // namespace

// Groups the candidates (sorted by middle column): the rightmost one left opens
// a group as its reference; then, from right to left, a candidate crossed by a
// perpendicular of the reference within its rows, with its middle less than 40
// columns left of the reference's, joins and becomes the reference. Repeated
// until every candidate is in a group.
void TMyFastBitmap::GroupCandidates(const TLines& candidates) {
  CandidateIndex left(candidates);
  while (left.Last() >= 0) {
    std::ptrdiff_t ref = left.Last();
    left.Take(ref);
    TLines group(1, candidates[static_cast<std::size_t>(ref)]);
    for (std::ptrdiff_t i = left.NextFor(candidates[static_cast<std::size_t>(ref)], ref); i >= 0;) {
      const TMyLine& r = candidates[static_cast<std::size_t>(ref)];
      const TMyLine& c = candidates[static_cast<std::size_t>(i)];
      // The reference is never left of a candidate still to come, and stays
      // until one joins: once a candidate lies 40 columns or more to its left,
      // so do all before it, and none of them can join.
      if (MidX(r) - MidX(c) >= 40) break;
      if (CrossedWithinRows(r, c)) {
        group.push_back(c);
        left.Take(i);
        ref = i;
      }
      i = left.NextFor(candidates[static_cast<std::size_t>(ref)], i);
    }
    FBlocks.push_back(std::move(group));
  }
}

int TMyFastBitmap::DoDetect1DBarcode() {
  FindBarcodeBlocks();
  FBarcode1DCount = static_cast<int>(FBarcodeList.size());
  return FBarcode1DCount;
}

void TMyFastBitmap::FindBarcodeBlocks() {
  StartTimer();
  // Each search starts from empty results.
  FBlocks.clear();
  FFilteredHorBlocks.clear();
  FBarcodeList.clear();
  FBarcode1DCount = 0;
  FDetectHorLine = false;
  FVerParameter.SetMinDSCCLength(5);
  FVerParameter.SetMaxGap(4);
  FVerParameter.SetMinLineQuality(6);
  FVerParameter.SetMaxLineThickness(30);
  FVerParameter.SetMinLineLength(30);
  DoDetectLine();

  TLines candidates;
  for (const TMyLine& l : FVerLines) {
    if (l.Length > 0 && l.Length < 350) candidates.push_back(l);
  }
  SortLinesByMidX(candidates);
  GroupCandidates(candidates);

  if (FilterBarcodeBlocks() > 0) DecodeBarcodeBlocks();
  F1DBarcodeDetectionTime = Millis(GetElapsedTime());
}

int TMyFastBitmap::FilterBarcodeBlocks() {
  for (TLines& g : FBlocks) {
    SortLinesByMidX(g);
    BarRun run;
    run.Restart(g.front(), false);
    for (std::size_t i = 1; i < g.size(); ++i) {
      const TMyLine& b = g[i];
      if (run.BrokenBy(b)) {
        if (run.bars.size() > 8) FFilteredHorBlocks.push_back(run.bars);
        run.Restart(b, true);
      } else {
        run.Add(b);
      }
    }
    if (run.bars.size() >= 7) FFilteredHorBlocks.push_back(std::move(run.bars));
  }
  FBarcodeList.resize(FFilteredHorBlocks.size());
  for (std::size_t i = 0; i < FFilteredHorBlocks.size(); ++i) {
    const TMyLine& f = FFilteredHorBlocks[i].front();
    const TMyLine& l = FFilteredHorBlocks[i].back();
    TMyBarcode1D& code = FBarcodeList[i];
    code.p1 = {Moved(f.P1.X, -2 * int64_t{f.Thickness}), Moved(f.P1.Y, -5)};
    code.p2 = {Moved(l.P1.X, 2 * int64_t{l.Thickness}), Moved(l.P1.Y, -5)};
    code.p3 = {Moved(l.P2.X, 2 * int64_t{l.Thickness}), Moved(l.P2.Y, 5)};
    code.p4 = {Moved(f.P2.X, -2 * int64_t{f.Thickness}), Moved(f.P2.Y, 5)};
  }
  return static_cast<int>(FFilteredHorBlocks.size());
}

void TMyFastBitmap::DecodeBarcodeBlocks() {
  TMyBarcode1DDecoder decoder;
  for (std::size_t i = 0; i < FFilteredHorBlocks.size(); ++i) {
    const TLines& bars = FFilteredHorBlocks[i];
    const double s = GetBlockMeanSlope(bars);
    // The slope is taken as an angle here (cos s, not cos(arctan s)): a
    // second-order difference that the measured widths keep.
    const double f = std::cos(s) / 2.0;
    const TMyLine& first = bars.front();
    const int ym = first.P1.Y + (first.P2.Y - first.P1.Y) / 2;
    TMyLine scan;
    scan.k = -s;
    scan.b = (1.0 + s * s) * ym + s * first.b;

    std::vector<TMyBar> list;
    list.reserve(2 * bars.size());
    TPointF q = CrossPointF(scan, first);
    list.push_back(TMyBar{true, 0, first.RealThickness});
    for (std::size_t j = 1; j < bars.size(); ++j) {
      const TPointF next = CrossPointF(scan, bars[j]);
      const double space = PointDistance(next, q) - (bars[j - 1].RealThickness + bars[j].RealThickness) * f;
      list.push_back(TMyBar{false, 0, RoundDecimals(space, 3)});
      list.push_back(TMyBar{true, 0, bars[j].RealThickness});
      q = next;
    }
    decoder.DoParse(list, FBarcodeList[i]);
  }
}

int TMyFastBitmap::GetTempHorBlockLineCount(int BlockID) const {
  return static_cast<int>(At(FBlocks, BlockID).size());
}

const TMyLine& TMyFastBitmap::GetTempHorLine(int i, int j) const {
  return At(At(FBlocks, i), j);
}

int TMyFastBitmap::GetBlockLineCount(int BlockID) const {
  return static_cast<int>(At(FFilteredHorBlocks, BlockID).size());
}

const TMyLine& TMyFastBitmap::GetLine(int i, int j) const {
  return At(At(FFilteredHorBlocks, i), j);
}

TMyBarcode1D TMyFastBitmap::GetBarcode(int i) const {
  return At(FBarcodeList, i);
}

}  // namespace pagrin
