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
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
inline constexpr int kMaxSide = 64;

// An 8-bit page with a black-and-white palette: the fast bitmap loads it as a
// two-level page (no histogram to count, which the analysis does not use).
inline Bitmap TwoLevelPage(int w, int h) {
  Bitmap page(w, h, PixelFormat::pf8bit);
  page.SetPalette({PaletteEntry{0, 0, 0}, PaletteEntry{255, 255, 255}});
  return page;
}

inline Bitmap BarStrip(const uint8_t* data, std::size_t size) {
  Bitmap page = TwoLevelPage(kStripWidth, kStripHeight);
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
  const int w = 1 + data[0] % kMaxSide;
  const int h = 1 + data[1] % kMaxSide;
  in.parameter.SetMaxGap(data[2] & 0x0F);
  in.parameter.SetMinLineLength(data[2] >> 4);
  in.page = TwoLevelPage(w, h);
  // The pixels in bit order, eight at a time (lowest bit first); bits past
  // the input are white.
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::array<uint8_t, kMaxSide * kMaxSide + 8> bytes;
  std::fill(bytes.begin(), bytes.end(), uint8_t{255});
  for (std::size_t i = 0; 8 * i < pixels && 3 + i < size; ++i) {
    const uint8_t v = data[3 + i];
    for (int b = 0; b < 8; ++b) bytes[8 * i + b] = ((v >> b) & 1) != 0 ? 0 : 255;
  }
  for (int y = 0; y < h; ++y) {
    std::memcpy(in.page.Row(y), bytes.data() + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(w));
  }
  in.black = std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pixels), uint8_t{0});
  return in;
}

}  // namespace pagrin::fuzz
