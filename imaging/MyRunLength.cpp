#include "MyRunLength.h"

#include <cstring>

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
  for (int y = y1; y <= y2; ++y) {
    const uint8_t* row = rows[y];
    const uint8_t* above = y > y1 ? rows[y - 1] : nullptr;
    const uint8_t* below = y < y2 ? rows[y + 1] : nullptr;
    TMyHRLRow& hr = hpool.GetHRLRow(y);
    for (int x = NextBlack(row, x1, end); x < end; x = NextBlack(row, x, end)) {
      const int start = x;
      x = NextNonBlack(row, x, end);
      hr.AddHRL(start);
      hr.SetX2(x - 1);
      for (int c = start; c < x; ++c) {
        if (above == nullptr || above[c] != 0) columns[c].OpenRunAt(y);
        if (below == nullptr || below[c] != 0) columns[c].CloseRunAt(y);
      }
    }
  }
  vpool.Enclose();
}

}  // namespace pagrin
