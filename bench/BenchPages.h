// Synthetic page images for the benchmarks: a bilevel page of text-like
// strokes and a colour page of gradients, both in the sizes of real scans.
#pragma once

#include <cstdint>

#include "Bitmap.h"

namespace pagrin::bench {

// Lines of small strokes in a text column; `seed` varies the pattern.
inline Bitmap TextPage(int w, int h, int seed) {
  Bitmap bmp(w, h, PixelFormat::pf1bit);
  for (int y = 0; y < h; ++y) {
    if ((y / 25) % 2 == 0 || y < 200 || y > h - 200) continue;
    for (int x = 200; x < w - 200; ++x) {
      const int cell = ((x / 18) * 7 + (y / 25) * 13 + seed) % 11;
      if (cell < 7 && ((x * 5 + y * 3 + seed) % 9) < 4) bmp.SetBit(x, y, true);
    }
  }
  return bmp;
}

inline Bitmap ColourPage(int w, int h) {
  Bitmap bmp(w, h, PixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.Row(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x / 9);
      row[3 * x + 1] = static_cast<uint8_t>(y / 13);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  }
  return bmp;
}

}  // namespace pagrin::bench
