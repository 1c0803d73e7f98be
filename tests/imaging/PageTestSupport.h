// Two-level test pages for the page analysis (8-bit, black 0, white 255), drawn
// by the tests, and their conversion to leptonica images for the references.
#pragma once

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "MyFastBitmap.h"

namespace pagrin::test {

// A white 8-bit page.
inline Bitmap WhitePage(int w, int h) {
  Bitmap b(w, h, PixelFormat::pf8bit);
  for (int y = 0; y < h; ++y) std::fill(b.Row(y), b.Row(y) + w, uint8_t{255});
  return b;
}

// A page from text rows: '#' is black, anything else white.
inline Bitmap PageFromArt(const std::vector<std::string>& art) {
  const int h = static_cast<int>(art.size());
  const int w = h == 0 ? 0 : static_cast<int>(art[0].size());
  Bitmap b = WhitePage(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b.Row(y)[x] = art[y][x] == '#' ? 0 : 255;
  }
  return b;
}

inline void Black(Bitmap& b, int x, int y) {
  if (x >= 0 && y >= 0 && x < b.Width() && y < b.Height()) b.Row(y)[x] = 0;
}

inline void FillRect(Bitmap& b, int x1, int y1, int x2, int y2) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) Black(b, x, y);
  }
}

// Random black pixels (share `density`) inside a one-pixel white border.
inline Bitmap RandomPage(int w, int h, double density, uint32_t seed) {
  Bitmap b = WhitePage(w, h);
  std::mt19937 rng(seed);
  std::bernoulli_distribution black(density);
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      if (black(rng)) b.Row(y)[x] = 0;
    }
  }
  return b;
}

// A rule at `degrees` (positive: falling to the right as displayed) from
// (x0, y0), `length` columns long and `thickness` pixels high in each column.
// Each column's span is widened where needed so that neighbouring columns share
// a row (a 4-connected rule, as a scanner's rule is).
inline void DrawRule(Bitmap& b, int x0, double y0, int columns, int thickness, double degrees) {
  const double slope = std::tan(degrees * std::numbers::pi / 180.0);
  int prevTop = 0;
  int prevBottom = -1;
  for (int i = 0; i < columns; ++i) {
    const double yc = y0 + i * slope;
    int top = static_cast<int>(std::floor(yc - thickness / 2.0 + 0.5));
    int bottom = top + thickness - 1;
    if (prevBottom >= prevTop) {
      if (top > prevBottom) top = prevBottom;
      if (bottom < prevTop) bottom = prevTop;
    }
    for (int y = top; y <= bottom; ++y) Black(b, x0 + i, y);
    prevTop = top;
    prevBottom = bottom;
  }
}

struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

struct BoxaDeleter {
  void operator()(BOXA* p) const { boxaDestroy(&p); }
};
using BoxaPtr = std::unique_ptr<BOXA, BoxaDeleter>;

// The 1-bpp leptonica image of an 8-bit page (leptonica 1 = black = our byte 0).
inline PixPtr ToPix(const Bitmap& b) {
  PixPtr pix(pixCreate(b.Width(), b.Height(), 1));
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.Row(y)[x] == 0) pixSetPixel(pix.get(), x, y, 1);
    }
  }
  return pix;
}

// A box as (x1, y1, x2, y2), inclusive.
struct Box4 {
  int x1, y1, x2, y2;
  friend auto operator<=>(const Box4&, const Box4&) = default;
};

}  // namespace pagrin::test
