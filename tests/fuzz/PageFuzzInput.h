// The input of the page-analysis fuzz targets, one target per stage of the
// analysis (fuzz_page_runs, fuzz_page_components, fuzz_page_lines,
// fuzz_page_barcode), so that each input runs one stage and every target reaches
// thousands of runs per second. All read the same bytes, so that their seeds
// are shared:
//
// Byte 0 and 1 give the width and height (1 .. 64), byte 2 the line-detection
// gap and minimum length, the rest the pixels, one bit each (1 = black).
//
// With the top bit of byte 0 set, the page is a strip of 34 x 120 pixels drawn
// as bars instead: from byte 3 on, each byte is one bar or space (alternating,
// starting with a bar) of 1 .. 4 columns (bits 0-1), its top and bottom cut by
// 0 .. 3 rows (bits 2-3 and 4-5), so that the bar lists reach the decoder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "FuzzLimits.h"
#include "MyDSCCCommon.h"

namespace pagrin::fuzz {

struct PageInput {
  Bitmap page;
  int64_t black = 0;  // black pixels of the page
  TMyLineParameter parameter;
  bool strip = false;
};

inline constexpr int kStripWidth = 120;
inline constexpr int kStripHeight = 34;

inline Bitmap BarStrip(const uint8_t* data, std::size_t size) {
  Bitmap page(kStripWidth, kStripHeight, PixelFormat::pf8bit);
  for (int y = 0; y < kStripHeight; ++y) std::fill(page.Row(y), page.Row(y) + kStripWidth, uint8_t{255});
  int x = 1;
  for (std::size_t i = 3; i < size && x < kStripWidth - 1; ++i) {
    const int width = 1 + (data[i] & 3);
    const bool bar = (i - 3) % 2 == 0;
    const int top = 1 + ((data[i] >> 2) & 3);
    const int bottom = kStripHeight - 2 - ((data[i] >> 4) & 3);
    for (int c = x; c < x + width && c < kStripWidth - 1; ++c) {
      for (int y = top; bar && y <= bottom; ++y) page.Row(y)[c] = 0;
    }
    x += width;
  }
  return page;
}

// Nothing for inputs that are too short or too long.
inline std::optional<PageInput> ReadPageInput(const uint8_t* data, std::size_t size) {
  if (size < 3 || size > kMaxInputBytes) return std::nullopt;
  PageInput in;
  if ((data[0] & 0x80) != 0) {
    in.strip = true;
    in.page = BarStrip(data, size);
    return in;
  }
  const int w = 1 + data[0] % 64;
  const int h = 1 + data[1] % 64;
  in.parameter.SetMaxGap(data[2] & 0x0F);
  in.parameter.SetMinLineLength(data[2] >> 4);
  in.page = Bitmap(w, h, PixelFormat::pf8bit);
  std::size_t bit = 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = in.page.Row(y);
    for (int x = 0; x < w; ++x, ++bit) {
      const std::size_t at = 3 + bit / 8;
      const bool on = at < size && ((data[at] >> (bit % 8)) & 1) != 0;
      row[x] = on ? 0 : 255;
      in.black += on ? 1 : 0;
    }
  }
  return in;
}

}  // namespace pagrin::fuzz
