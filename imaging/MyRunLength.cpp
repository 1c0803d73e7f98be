#include "MyRunLength.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace pagrin {

namespace {

// First column from x on (up to end, exclusive) whose byte is 0, or end.
int NextBlack(const uint8_t* row, int x, int end) {
  const void* at = std::memchr(row + x, 0, static_cast<std::size_t>(end - x));
  return at == nullptr ? end : static_cast<int>(static_cast<const uint8_t*>(at) - row);
}

// First column from x on (up to end, exclusive) whose byte is not 0, or end;
// eight bytes at a time while they are all black.
int NextNonBlack(const uint8_t* row, int x, int end) {
  while (end - x >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, row + x, sizeof word);
    if (word != 0) break;
    x += 8;
  }
  while (x < end && row[x] == 0) ++x;
  return x;
}

// Room in each column of the region for the vertical runs the scan will give
// it (a run starts at each black pixel whose upper neighbour in the region is
// not black), so that a new pool's columns are allocated once each instead of
// growing run by run.
void ReserveColumns(const uint8_t* const* rows, int x1, int y1, int x2, int y2, TMyVRLRow* columns) {
  const int end = x2 + 1;
  std::vector<int> starts(static_cast<std::size_t>(end - x1), 0);
  for (int y = y1; y <= y2; ++y) {
    const uint8_t* row = rows[y];
    const uint8_t* above = y > y1 ? rows[y - 1] : nullptr;
    for (int x = NextBlack(row, x1, end); x < end; x = NextBlack(row, x, end)) {
      const int start = x;
      x = NextNonBlack(row, x, end);
      for (int c = start; c < x; ++c) starts[static_cast<std::size_t>(c - x1)] += above == nullptr || above[c] != 0;
    }
  }
  for (int c = x1; c < end; ++c) columns[c].Runs().reserve(static_cast<std::size_t>(starts[static_cast<std::size_t>(c - x1)]));
}

}  // namespace

// Row by row: each horizontal run is found by skipping white and then black
// bytes; a column's vertical run starts where the pixel above is not black (or
// is outside the region) and ends where the pixel below is not, so the columns
// get the runs that feeding every black pixel to CheckY gives.
void ScanRunLengths(const uint8_t* const* rows, int x1, int y1, int x2, int y2, TMyHRLPool& hpool,
                    TMyVRLPool& vpool) {
  if (x1 > x2) {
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
  for (int y = y1; y <= y2; ++y) {
    const uint8_t* row = rows[y];
    const uint8_t* above = y > y1 ? rows[y - 1] : nullptr;
    const uint8_t* below = y < y2 ? rows[y + 1] : nullptr;
    found.clear();
    for (int x = NextBlack(row, x1, end); x < end; x = NextBlack(row, x, end)) {
      const int start = x;
      x = NextNonBlack(row, x, end);
      found.emplace_back(start, x - 1);
    }
    TMyHRLRow& hr = hpool.GetHRLRow(y);
    hr.Runs().reserve(hr.Runs().size() + found.size());
    for (const auto& [start, last] : found) {
      hr.AddHRL(start);
      hr.SetX2(last);
      for (int c = start; c <= last; ++c) {
        if (above == nullptr || above[c] != 0) columns[c].OpenRunAt(y);
        if (below == nullptr || below[c] != 0) columns[c].CloseRunAt(y);
      }
    }
  }
  vpool.Enclose();
}

}  // namespace pagrin
