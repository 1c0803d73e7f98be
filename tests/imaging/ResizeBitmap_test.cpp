/*
 * Tests bitmap resizing. Shrinking averages each target pixel over a cell of source pixels whose
 * edges come from ShrinkBoundaries, and enlarging copies the nearest source pixel. Cell means are
 * fixed-point: a channel sum times 65535 div n, shifted right by 16, so a full white cell mostly
 * lands on 254 rather than 255. Results are 24-bit whatever the source format, palettes are
 * expanded while reading, and the source stays unchanged. pamscale serves as an outside reference
 * within one level, and FitBitmapToSize is checked to shrink into a square without ever enlarging.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

#include "UMyGraphicFunc.h"
#include "imaging/ImageTestSupport.h"

namespace pagrin {
namespace {

using test::RandomBitmap;

// Pixels are three bytes each, written in blue, green, red order.
Bitmap Filled24(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  Bitmap bmp(w, h, PixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = bmp.Row(y) + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  return bmp;
}

// `expected` holds the newSize + 1 cell edges, or is empty when only the general invariants are
// checked.
struct BoundaryCase {
  int size;
  int newSize;
  std::vector<int> expected;
};

// Edges fall at multiples of size / newSize; the first is truncated and later ones are rounded
// half to even. For 3 into 2 the step is 1.5 and the edge is 1, not 2; for 9 into 4 the values
// 2.25, 4.5 and 6.75 give 2, 4 and 7.
TEST(ShrinkBoundaries, FirstTruncatedLaterRoundedHalfToEven) {
  const BoundaryCase cases[] = {
      {15, 6, {0, 2, 5, 8, 10, 12, 15}},  // widths 2, 3, 3, 2, 2, 3
      {5, 2, {0, 2, 5}},
      {3, 2, {0, 1, 3}},
      {9, 4, {0, 2, 4, 7, 9}},  // 4.5 rounds to 4
      {25, 10, {0, 2, 5, 8, 10, 12, 15, 18, 20, 22, 25}},
      {7, 1, {0, 7}},
      {4, 4, {0, 1, 2, 3, 4}},
      {2480, 75, {}},  // only the invariants below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " -> " << c.newSize);
    const std::vector<int> b = ShrinkBoundaries(c.size, c.newSize);
    if (!c.expected.empty()) {
      EXPECT_EQ(b, c.expected);
    }
    // Every case must give newSize + 1 strictly rising edges from 0 to size, so no cell is empty
    // and each source column lands in exactly one cell.
    ASSERT_EQ(b.size(), static_cast<std::size_t>(c.newSize) + 1);
    EXPECT_EQ(b.front(), 0);
    EXPECT_EQ(b.back(), c.size);
    for (int k = 0; k < c.newSize; ++k) EXPECT_LT(b[k], b[k + 1]);
  }
}

TEST(ResizeBitmap, ShrinkUsesTheCellBoundaries) {
  // 15 columns with value = column index * 10 into 6: each output is the
  // fixed-point mean of its cell's columns (0..1, 2..4, 5..7, 8..9, 10..11, 12..14).
  Bitmap src(15, 1, PixelFormat::pf24bit);
  for (int x = 0; x < 15; ++x) {
    for (int c = 0; c < 3; ++c) src.Row(0)[3 * x + c] = static_cast<uint8_t>(10 * x);
  }
  Bitmap dst;
  ResizeBitmap(src, dst, 6, 1);
  const int cells[6][2] = {{0, 2}, {2, 5}, {5, 8}, {8, 10}, {10, 12}, {12, 15}};
  for (int i = 0; i < 6; ++i) {
    int sum = 0;
    for (int x = cells[i][0]; x < cells[i][1]; ++x) sum += 10 * x;
    const int n = cells[i][1] - cells[i][0];
    // For cell 0, columns 0 and 1 sum to 10 and n is 2, so the factor is 32767 and 10 * 32767 >>
    // 16 gives 4, one below the true mean of 5.
    EXPECT_EQ(dst.Row(0)[3 * i], (sum * (65535 / n)) >> 16) << "cell " << i;
  }
}

// With a 1 x 1 target the whole source is one cell of srcW * srcH pixels, so the expected value
// depends only on that count and the colour.
struct CellCase {
  int srcW, srcH, newW, newH;
  uint8_t value;
  uint8_t expected;  // first target pixel, every channel
};

// The factor 65535 div n loses more as n grows. At 284 pixels it is 230, and 255 * 284 * 230 >> 16
// is 254; at 285 it is 229, giving 253; at 6000 it is 10, so 128 drops to 117. From 65536 pixels
// on, where the factor would be 0, the expected value is the exact mean.
TEST(ResizeBitmap, CellValuesOfTheFixedPointBoxFilter) {
  const CellCase cases[] = {
      {3, 1, 2, 1, 255, 254},    // a cell of 1 pixel
      {2, 2, 1, 1, 255, 254},    // 4 pixels: (1020 * 16383) shr 16
      {284, 1, 1, 1, 255, 254},  // up to 284 pixels stay 254
      {285, 1, 1, 1, 255, 253},   {1000, 1, 1, 1, 255, 252},
      {100, 100, 1, 1, 255, 233},  // 10000 pixels
      {256, 256, 1, 1, 255, 255},  // 65536 pixels: 65535 div n would be 0; true mean
      {300, 300, 1, 1, 255, 255},  // 90000 pixels
      {300, 300, 1, 1, 77, 77},   {2, 2, 1, 1, 0, 0},  // black stays black
      {6000, 1, 1, 1, 128, 117},                       // factor 10: well below the mean
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " value " << int(c.value));
    const Bitmap src = Filled24(c.srcW, c.srcH, c.value, c.value, c.value);
    Bitmap dst;
    ResizeBitmap(src, dst, c.newW, c.newH);
    ASSERT_EQ(dst.Width(), c.newW);
    ASSERT_EQ(dst.Height(), c.newH);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(dst.Row(0)[ch], c.expected);
  }
}

// Each byte position is summed over the cell on its own, so channels never mix: here the sums are
// 255, 40 and 510 over a two-pixel cell.
TEST(ResizeBitmap, MixedCellAndChannelsKeepTheirBytePosition) {
  Bitmap src(2, 1, PixelFormat::pf24bit);
  const uint8_t px[6] = {0, 10, 255, 255, 30, 255};
  std::copy(px, px + 6, src.Row(0));
  Bitmap dst;
  ResizeBitmap(src, dst, 1, 1);
  // factor 65535 div 2 = 32767
  EXPECT_EQ(dst.Row(0)[0], (255 * 32767) >> 16);  // 127
  EXPECT_EQ(dst.Row(0)[1], (40 * 32767) >> 16);   // 19
  EXPECT_EQ(dst.Row(0)[2], (510 * 32767) >> 16);  // 254
}

// An equal size still yields a 24-bit target. A 24-bit source is copied pixel for pixel, and an
// 8-bit source comes out as its own 24-bit conversion.
TEST(ResizeBitmap, SameSizeGivesAn24BitCopy) {
  const Bitmap src = RandomBitmap(100, 100, PixelFormat::pf24bit, 1);
  Bitmap dst;
  ResizeBitmap(src, dst, 100, 100);
  EXPECT_TRUE(Bitmap::SamePixels(src, dst));

  const Bitmap grey = RandomBitmap(30, 20, PixelFormat::pf8bit, 2);
  ResizeBitmap(grey, dst, 30, 20);
  EXPECT_EQ(dst.Format(), PixelFormat::pf24bit);
  EXPECT_TRUE(Bitmap::SamePixels(dst, grey.ConvertedTo(PixelFormat::pf24bit)));
}

TEST(ResizeBitmap, PaletteSourcesShrinkToTheirColours) {
  // Expanding the palette while reading gives what shrinking the expanded image gives.
  struct Case {
    PixelFormat format;
    int w, h, newW, newH;
  };
  const Case cases[] = {
      {PixelFormat::pf1bit, 37, 23, 10, 7},  {PixelFormat::pf1bit, 64, 64, 3, 5},
      {PixelFormat::pf8bit, 37, 23, 10, 7},  {PixelFormat::pf8bit, 15, 9, 6, 4},
      {PixelFormat::pf32bit, 37, 23, 10, 7}, {PixelFormat::pf1bit, 9, 9, 9, 9},
  };
  uint32_t seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " bpp " << c.w << "x" << c.h);
    Bitmap src = RandomBitmap(c.w, c.h, c.format, seed++);
    // The palette uses different ramps for red, green and blue, so a wrong channel order or lookup
    // would show in the comparison.
    if (c.format == PixelFormat::pf8bit) {
      std::vector<PaletteEntry> pal(256);
      for (int i = 0; i < 256; ++i) {
        pal[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i * 7)};
      }
      src.SetPalette(pal);
    }
    Bitmap fromPalette, fromExpanded;
    ResizeBitmap(src, fromPalette, c.newW, c.newH);
    ResizeBitmap(src.ConvertedTo(PixelFormat::pf24bit), fromExpanded, c.newW, c.newH);
    EXPECT_EQ(fromPalette.Format(), PixelFormat::pf24bit);
    EXPECT_TRUE(Bitmap::SamePixels(fromPalette, fromExpanded));
  }

  // A bilevel image with coloured palette entries.
  Bitmap tinted = RandomBitmap(41, 19, PixelFormat::pf1bit, 99);
  // Coloured entries mean the bits must be expanded through the palette rather than taken as plain
  // black and white.
  tinted.SetPalette({{250, 10, 0}, {0, 30, 200}});
  Bitmap fromPalette, fromExpanded;
  ResizeBitmap(tinted, fromPalette, 7, 6);
  ResizeBitmap(tinted.ConvertedTo(PixelFormat::pf24bit), fromExpanded, 7, 6);
  EXPECT_TRUE(Bitmap::SamePixels(fromPalette, fromExpanded));

  // A bilevel 4 x 2 page: left half ink, right half paper.
  Bitmap page(4, 2, PixelFormat::pf1bit);
  for (int y = 0; y < 2; ++y) {
    page.SetBit(0, y, true);
    page.SetBit(1, y, true);
  }
  Bitmap dst;
  ResizeBitmap(page, dst, 2, 1);
  EXPECT_EQ(dst.PixelColour(0, 0), kBlack);
  // Each target pixel covers a 2 x 2 cell: four ink pixels average to 0, and four paper pixels
  // give 254, as in the white cases above.
  EXPECT_EQ(dst.PixelColour(1, 0), (PaletteEntry{254, 254, 254}));
}

TEST(ResizeBitmap, SourceIsNeverChanged) {
  const Bitmap sources[] = {RandomBitmap(40, 30, PixelFormat::pf1bit, 3),
                            RandomBitmap(40, 30, PixelFormat::pf8bit, 4),
                            RandomBitmap(40, 30, PixelFormat::pf24bit, 5)};
  const int sizes[][2] = {{10, 10}, {40, 30}, {80, 60}, {20, 60}};
  for (const auto& original : sources) {
    for (const auto& s : sizes) {
      Bitmap src = original;
      Bitmap dst;
      ResizeBitmap(src, dst, s[0], s[1]);
      // The untouched copy catches writes into the source when shrinking, at equal size, when
      // enlarging, and in the 20 x 60 case where width shrinks while height grows.
      EXPECT_TRUE(src == original) << static_cast<int>(src.Format()) << " bpp to " << s[0];
      EXPECT_EQ(dst.Width(), s[0]);
      EXPECT_EQ(dst.Height(), s[1]);
    }
  }
}

TEST(ResizeBitmap, EnlargeIsNearestNeighbour) {
  // A checkerboard doubled gives 2 x 2 blocks.
  Bitmap board(4, 3, PixelFormat::pf1bit);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) board.SetBit(x, y, (x + y) % 2 == 1);
  }
  Bitmap dst;
  ResizeBitmap(board, dst, 8, 6);
  ASSERT_EQ(dst.Format(), PixelFormat::pf24bit);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // With a factor of exactly 2, target (x, y) takes source (x / 2, y / 2).
      EXPECT_EQ(dst.PixelColour(x, y), board.PixelColour(x / 2, y / 2)) << x << "," << y;
    }
  }

  // Height grows while width shrinks: still the stretch, every target pixel a source colour.
  Bitmap src(100, 50, PixelFormat::pf24bit);
  std::set<std::tuple<int, int, int>> colours;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = src.Row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
      colours.insert({p[0], p[1], p[2]});
    }
  }
  ResizeBitmap(src, dst, 50, 100);
  ASSERT_EQ(dst.Width(), 50);
  ASSERT_EQ(dst.Height(), 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 50; ++x) {
      const uint8_t* p = dst.Row(y) + 3 * x;
      // All 5000 source colours are distinct, and every target pixel must equal one of them.
      ASSERT_TRUE(colours.count({p[0], p[1], p[2]})) << x << "," << y;
    }
  }
}

TEST(ResizeBitmap, TargetSizesBelowOneAreClampedAndEmptySourcesGiveWhite) {
  const Bitmap src = Filled24(10, 10, 0, 0, 0);
  Bitmap dst;
  // Zero and negative sizes become 1, so the whole black source forms one cell whose mean stays 0.
  ResizeBitmap(src, dst, 0, -5);
  EXPECT_EQ(dst.Width(), 1);
  EXPECT_EQ(dst.Height(), 1);
  EXPECT_EQ(dst.Row(0)[0], 0);

  // A source without pixels gives a target of the requested size filled with white.
  ResizeBitmap(Bitmap(0, 0, PixelFormat::pf1bit), dst, 3, 2);
  ASSERT_EQ(dst.Width(), 3);
  ASSERT_EQ(dst.Height(), 2);
  EXPECT_EQ(dst.PixelColour(2, 1), kWhite);
}

TEST(ResizeBitmap, ATargetOfTheRightSizeIsFullyOverwritten) {
  const Bitmap src = RandomBitmap(50, 40, PixelFormat::pf8bit, 41);
  const int sizes[][2] = {{17, 9}, {120, 30}};  // a shrink and a stretch
  for (const auto& s : sizes) {
    Bitmap fresh;
    ResizeBitmap(src, fresh, s[0], s[1]);
    Bitmap reused = RandomBitmap(s[0], s[1], PixelFormat::pf24bit, 42);
    reused.SetDpi(300, 300);
    ResizeBitmap(src, reused, s[0], s[1]);
    // The reused target starts with the right size, random pixels and a set resolution, and must
    // still end equal to a freshly made one.
    EXPECT_TRUE(reused == fresh) << s[0] << "x" << s[1];
  }
}

TEST(ResizeBitmap, DestinationMayBeTheSource) {
  Bitmap bmp = Filled24(8, 8, 255, 255, 255);
  // Source and target are the same object. The 8 x 8 white page shrinks into cells of four pixels,
  // giving 254 as in the 2 x 2 case.
  ResizeBitmap(bmp, bmp, 4, 4);
  EXPECT_EQ(bmp.Width(), 4);
  EXPECT_EQ(bmp.Row(3)[0], 254);
}

// 60 x 48 divides evenly by 2, 3 and 4, so each pamscale box and each cell here cover the same n *
// n pixels; only rounding may differ, by at most one level per channel.
TEST(ResizeBitmap, AgreesWithPamscaleReduceWithinOneLevel) {
  test::TempDir dir;
  const Bitmap sources[] = {RandomBitmap(60, 48, PixelFormat::pf24bit, 21),
                            RandomBitmap(60, 48, PixelFormat::pf8bit, 22)};
  for (const auto& src : sources) {
    const std::string in = (dir / "in.pnm").string();
    test::WritePnm(src, in);
    for (int n = 2; n <= 4; ++n) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(src.Format()) << " bpp, factor " << n);
      const std::string out = (dir / "out.pnm").string();
      test::Run("pamscale -linear -reduce " + std::to_string(n) + " " + in + " > " + out);
      const Bitmap ref = test::ReadPnm(out);
      Bitmap ours;
      ResizeBitmap(src, ours, src.Width() / n, src.Height() / n);
      ASSERT_EQ(ref.Width(), ours.Width());
      ASSERT_EQ(ref.Height(), ours.Height());
      int worst = 0;
      for (int y = 0; y < ours.Height(); ++y) {
        for (int x = 0; x < ours.Width(); ++x) {
          const PaletteEntry a = ours.PixelColour(x, y);
          const PaletteEntry b = ref.PixelColour(x, y);
          worst = std::max({worst, std::abs(a.red - b.red), std::abs(a.green - b.green),
                            std::abs(a.blue - b.blue)});
        }
      }
      EXPECT_LE(worst, 1);
    }
  }
}

// --- fitting a bitmap into a square ---------------------------------------------------

TEST(FitBitmapToSize, ShrinksTheLongerSideToTheLimitAndNeverEnlarges) {
  struct Case {
    int w, h, maxSize, wantW, wantH;
  } cases[] = {
      {4000, 2000, 1000, 1000, 500},  // shrunk by 1/4
      {4000, 2000, 5000, 4000, 2000},  // fits: a copy
      {1000, 1000, 1000, 1000, 1000},  // exactly fits: a copy
      {4000, 2, 1000, 1000, 1},        // the short side would vanish: one pixel
      {2, 4000, 1000, 1, 1000},
      {3000, 1000, 1000, 1000, 333},   // truncated, not rounded
      {1000, 3000, 999, 333, 999},     // the longer side is exactly the limit
      {50, 30, 0, 1, 1},               // no room at all: still a bitmap
  };
  // The longer side is scaled to maxSize and the shorter by the same ratio, truncated and kept at
  // least 1. For example, 3000 x 1000 into 1000 gives 1000 x 333, and 4000 x 2 gives 1000 x 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " +
                 std::to_string(c.maxSize));
    const Bitmap source = RandomBitmap(c.w, c.h, PixelFormat::pf8bit, 7);
    Bitmap dest;
    FitBitmapToSize(source, dest, c.maxSize);
    EXPECT_EQ(dest.Width(), c.wantW);
    EXPECT_EQ(dest.Height(), c.wantH);
    // Pixels are compared only for unscaled cases, where the target must be a pixel copy of the
    // source.
    if (c.wantW == c.w && c.wantH == c.h) {
      EXPECT_TRUE(Bitmap::SamePixels(dest, source));
    }
  }
}

}  // namespace
}  // namespace pagrin
