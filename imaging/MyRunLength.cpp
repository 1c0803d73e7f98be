#include "MyRunLength.h"
#include "PackedRuns.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "BlackMasks.h"

namespace pagrin {

namespace {

// The black masks of the region's rows, three at a time (the row above, the
// row, the row below), each row's computed once as the scan moves down.
class MaskWindow {
 public:
  MaskWindow(const uint8_t* const* rows, int x1, int y1, int x2, int y2)
      : FRows(rows), FX1(x1), FEnd(x2 + 1), FY2(y2), FWords(MaskWords(x2 + 1 - x1)) {
    for (auto& m : FMasks) m.assign(static_cast<std::size_t>(FWords), 0);
    if (y1 <= y2) BlackMaskOfRow(rows[y1], FX1, FEnd, FMasks[1].data());
    if (y1 < y2) BlackMaskOfRow(rows[y1 + 1], FX1, FEnd, FMasks[2].data());
    FBelow = y1 < y2;
  }
  int Words() const { return FWords; }
  // Moves from row y - 1 to row y (the constructor stands at row y1).
  void Advance(int y) {
    std::swap(FMasks[0], FMasks[1]);
    std::swap(FMasks[1], FMasks[2]);
    if (y < FY2) BlackMaskOfRow(FRows[y + 1], FX1, FEnd, FMasks[2].data());
    FAbove = true;
    FBelow = y < FY2;
  }
  const uint64_t* Row() const { return FMasks[1].data(); }
  // Black pixels whose upper (lower) neighbour in the region is not black; every
  // pixel of the first (last) row of the region.
  uint64_t Opening(int k) const { return FMasks[1][k] & ~(FAbove ? FMasks[0][k] : 0); }
  uint64_t Closing(int k) const { return FMasks[1][k] & ~(FBelow ? FMasks[2][k] : 0); }

 private:
  const uint8_t* const* FRows;
  int FX1;
  int FEnd;
  int FY2;
  int FWords;
  bool FAbove = false;
  bool FBelow = false;
  std::vector<uint64_t> FMasks[3];
};

// Room in each column of the region for the vertical runs the scan will give
// it (a run starts at each black pixel whose upper neighbour in the region is
// not black), so that a new pool's columns are allocated once each instead of
// growing run by run.
void ReserveColumns(const uint8_t* const* rows, int x1, int y1, int x2, int y2, TMyVRLRow* columns) {
  std::vector<int> starts(static_cast<std::size_t>(x2 + 1 - x1), 0);
  MaskWindow masks(rows, x1, y1, x2, y2);
  for (int y = y1; y <= y2; ++y) {
    if (y > y1) masks.Advance(y);
    for (int k = 0; k < masks.Words(); ++k) {
      ForEachBitOfWord(masks.Opening(k), x1, k, [&](int c) { ++starts[static_cast<std::size_t>(c - x1)]; });
    }
  }
  for (int c = x1; c <= x2; ++c) columns[c].Runs().reserve(static_cast<std::size_t>(starts[static_cast<std::size_t>(c - x1)]));
}

}  // namespace

// Row by row, from the rows' black masks: each horizontal run is a stretch of
// set bits; a column's vertical run starts where the pixel above is not black
// (or is outside the region) and ends where the pixel below is not, so the
// columns get the runs that feeding every black pixel to CheckY gives.
void ScanRunLengths(const uint8_t* const* rows, int x1, int y1, int x2, int y2, TMyHRLPool& hpool,
                    TMyVRLPool& vpool) {
  if (x1 > x2 || y1 > y2) {
    vpool.Enclose();
    return;
  }
  TMyVRLRow* columns = vpool.Rows().data();
  const int end = x2 + 1;
  // Columns that never held a run (a new pool) are sized first; later scans
  // reuse what the earlier ones allocated.
  if (std::all_of(columns + x1, columns + end, [](const TMyVRLRow& c) { return c.Runs().capacity() == 0; })) {
    ReserveColumns(rows, x1, y1, x2, y2, columns);
  }
  // The runs of one row, first found and then stored, so that the row grows once.
  std::vector<std::pair<int, int>> found;
  found.reserve(static_cast<std::size_t>(end - x1 + 1) / 2);
  MaskWindow masks(rows, x1, y1, x2, y2);
  for (int y = y1; y <= y2; ++y) {
    if (y > y1) masks.Advance(y);
    found.clear();
    ForEachRunOfMask(masks.Row(), x1, end, [&](int first, int last) { found.emplace_back(first, last); });
    TMyHRLRow& hr = hpool.GetHRLRow(y);
    hr.Runs().reserve(hr.Runs().size() + found.size());
    for (const auto& [first, last] : found) hr.AddClosedRun(first, last);
    // A column's run opens before it closes when both happen in this row.
    for (int k = 0; k < masks.Words(); ++k) {
      ForEachBitOfWord(masks.Opening(k), x1, k, [&](int c) { columns[c].OpenRunAt(y); });
      ForEachBitOfWord(masks.Closing(k), x1, k, [&](int c) { columns[c].CloseRunAt(y); });
    }
  }
  vpool.Enclose();
}

void PackedRuns::Clear() {
  FFirstLine = 0;
  FRuns.clear();
  FRowStart.assign(1, 0);
}

void PackedRuns::Scan(const uint8_t* const* rows, int x1, int y1, int x2, int y2) {
  Clear();
  FFirstLine = y1;
  if (x1 > x2 || y1 > y2) return;
  const int end = x2 + 1;
  FMask.assign(static_cast<std::size_t>(MaskWords(end - x1)), 0);
  FRowStart.reserve(static_cast<std::size_t>(y2 - y1) + 2);
  for (int y = y1; y <= y2; ++y) {
    BlackMaskOfRow(rows[y], x1, end, FMask.data());
    ForEachRunOfMask(FMask.data(), x1, end, [&](int first, int last) { FRuns.push_back(PackedRun{first, last}); });
    FRowStart.push_back(static_cast<int64_t>(FRuns.size()));
  }
}

}  // namespace pagrin
