#include "MyRunLength.h"

namespace pagrin {

void ScanRunLengths(const uint8_t* const* rows, int x1, int y1, int x2, int y2, TMyHRLPool& hpool,
                    TMyVRLPool& vpool) {
  for (int y = y1; y <= y2; ++y) {
    const uint8_t* row = rows[y];
    TMyHRLRow& hr = hpool.GetHRLRow(y);
    int x = x1;
    while (x <= x2) {
      if (row[x] != 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < x2 && row[x + 1] == 0) ++x;
      hr.AddHRL(start);
      hr.SetX2(x);
      for (int c = start; c <= x; ++c) vpool.GetVRLRow(c).CheckY(y);
      ++x;
    }
  }
  vpool.Enclose();
}

}  // namespace pagrin
