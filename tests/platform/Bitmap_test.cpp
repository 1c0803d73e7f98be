/*
 * Tests for the Bitmap class: row layout and padding for each pixel format, grey-ramp palettes,
 * dpi to pixels-per-metre conversion, bilevel normalising, conversions between formats, equality,
 * and zero-sized bitmaps. The tests build bitmaps directly, write pixels through Row and SetBit,
 * then check results through the public readers. A few expectations, such as the 24-bit byte order
 * and the ink threshold, are shown only by the numbers these tests use.
 */
#include "Bitmap.h"

#include <gtest/gtest.h>

namespace pagrin {
namespace {

// Each case gives the bytes a row's pixels need and the stride, which the cases round up to a
// multiple of four. At 1 bit, width 33 needs 33 bits, so 5 bytes, padded to 8. At 24 bits, width 3
// needs 9 bytes, padded to 12. At 32 bits, width 3 is already 12.
TEST(Bitmap, LayoutOfEachFormat) {
  struct Case {
    PixelFormat format;
    int width;
    std::size_t rowBytes, stride;
  };
  for (const Case& c : {Case{PixelFormat::pf1bit, 9, 2, 4}, Case{PixelFormat::pf1bit, 33, 5, 8},
                        Case{PixelFormat::pf8bit, 5, 5, 8}, Case{PixelFormat::pf24bit, 3, 9, 12},
                        Case{PixelFormat::pf32bit, 3, 12, 12}}) {
    Bitmap b(c.width, 2, c.format);
    EXPECT_EQ(b.RowBytes(), c.rowBytes);
    EXPECT_EQ(b.Stride(), c.stride);
    // The buffer holds exactly height times stride, here 2 rows, with nothing after the last row.
    EXPECT_EQ(b.Bytes().size(), 2 * c.stride);
  }
  // New 1-bit bitmaps start with the bilevel palette, and new 8-bit ones start with the grey ramp.
  EXPECT_EQ(Bitmap(1, 1, PixelFormat::pf1bit).Palette(), BilevelPalette());
  EXPECT_TRUE(Bitmap(1, 1, PixelFormat::pf8bit).HasGreyRampPalette());
  // A negative side, or one past kMaxDimension, is refused at construction rather than clamped.
  EXPECT_THROW(Bitmap(-1, 1, PixelFormat::pf8bit), std::invalid_argument);
  EXPECT_THROW(Bitmap(Bitmap::kMaxDimension + 1, 1, PixelFormat::pf8bit), std::invalid_argument);
}

// The expected greys are the index times 255 / (2^bits − 1), rounded to nearest. At 3 bits, index
// 2 is 72.86, so 73; at 2 bits, index 1 is exactly 85. Depths outside 1 to 8 throw.
TEST(Bitmap, GreyRampsOfEachDepthRunFromBlackToWhite) {
  struct Case {
    int bits;
    std::vector<uint8_t> greys;
  } cases[] = {
      {1, {0, 255}},
      {2, {0, 85, 170, 255}},
      {3, {0, 36, 73, 109, 146, 182, 219, 255}},
      {4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
  };
  for (const auto& c : cases) {
    std::vector<PaletteEntry> want;
    for (const uint8_t v : c.greys) want.push_back({v, v, v});
    EXPECT_EQ(GreyRampPalette(c.bits), want) << c.bits << " bits";
  }
  // At 8 bits the step is 1, so each entry equals its index, and the form with no argument gives
  // this same ramp.
  const auto ramp = GreyRampPalette(8);
  ASSERT_EQ(ramp.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    EXPECT_EQ(ramp[static_cast<std::size_t>(i)], (PaletteEntry{v, v, v}));
  }
  EXPECT_EQ(GreyRampPalette(), ramp);
  EXPECT_THROW(GreyRampPalette(0), std::invalid_argument);
  EXPECT_THROW(GreyRampPalette(9), std::invalid_argument);
}

// An inch is 0.0254 m, so pixels per metre is dpi / 0.0254, rounded: 200 gives 7874.02, so 7874,
// and 72 gives 2834.6, so 2835. Converting back must give the same dpi for each common resolution,
// so rounding must not drift either way.
TEST(Bitmap, ResolutionConversions) {
  EXPECT_EQ(Bitmap::DpiToPixelsPerMetre(200), 7874);
  EXPECT_EQ(Bitmap::DpiToPixelsPerMetre(300), 11811);
  EXPECT_EQ(Bitmap::DpiToPixelsPerMetre(72), 2835);
  EXPECT_EQ(Bitmap::DpiToPixelsPerMetre(0), 0);
  for (int dpi : {72, 96, 150, 200, 250, 300, 600}) {
    EXPECT_EQ(Bitmap::PixelsPerMetreToDpi(Bitmap::DpiToPixelsPerMetre(dpi)), dpi);
  }
}

// A 1-bit image delivered with black at index 0 (bit 0 = black) becomes the
// same picture in normal form, by colour.
TEST(Bitmap, NormalizeBilevelKeepsThePictureNotTheBits) {
  // With black at index 0, a clear bit here means black, which is the reverse of the normal form.
  Bitmap inverted(10, 2, PixelFormat::pf1bit);
  inverted.SetPalette({kBlack, kWhite});
  // Everything black except pixel (3,1).
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) inverted.SetBit(x, y, false);
  }
  inverted.SetBit(3, 1, true);
  // Normalising rewrites the bits as well as the palette. Afterwards a set bit means black, so
  // every pixel except (3,1) reads true.
  inverted.NormalizeBilevel();
  EXPECT_EQ(inverted.Palette(), BilevelPalette());
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(inverted.Bit(x, y), !(x == 3 && y == 1)) << x << "," << y;
    }
  }
  // Padding bits stay clear, so the result equals a bitmap drawn directly.
  Bitmap direct(10, 2, PixelFormat::pf1bit);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) direct.SetBit(x, y, !(x == 3 && y == 1));
  }
  // This equality also needs the padding bits past x = 9 in each row to stay clear after the bits
  // are flipped.
  EXPECT_EQ(inverted, direct);

  // Ink of another colour (a red seal on white) counts as ink.
  Bitmap seal(8, 1, PixelFormat::pf1bit);
  // With white at index 0, the red pixel at index 1 stays a set bit and the white pixels stay
  // clear.
  seal.SetPalette({kWhite, PaletteEntry{255, 0, 0}});
  seal.SetBit(0, 0, true);
  seal.NormalizeBilevel();
  EXPECT_TRUE(seal.Bit(0, 0));
  EXPECT_FALSE(seal.Bit(1, 0));
}

TEST(Bitmap, ConversionsBetweenFormats) {
  Bitmap colour(3, 1, PixelFormat::pf24bit);
  colour.SetDpi(200, 200);
  uint8_t* row = colour.Row(0);
  // A 24-bit pixel is stored as blue, green, red, so 0, 0, 255 is red.
  const uint8_t pixels[] = {0, 0, 255, /* red */ 255, 255, 255, /* white */ 10, 10, 10};
  std::copy(std::begin(pixels), std::end(pixels), row);

  // Red alone gives grey 0.299 × 255 = 76.2, stored as 76. The resolution carries over: 200 dpi
  // reads back as 7874 pixels per metre.
  const Bitmap grey = colour.ConvertedTo(PixelFormat::pf8bit);
  EXPECT_EQ(grey.Row(0)[0], 76);  // 0.299 * 255
  EXPECT_EQ(grey.Row(0)[1], 255);
  EXPECT_EQ(grey.Row(0)[2], 10);
  EXPECT_EQ(grey.XPixelsPerMetre(), 7874);

  // Red (grey 76) and the dark grey 10 both fall on the ink side and become set bits, while white
  // stays clear.
  const Bitmap bilevel = colour.ConvertedTo(PixelFormat::pf1bit);
  EXPECT_TRUE(bilevel.Bit(0, 0));
  EXPECT_FALSE(bilevel.Bit(1, 0));
  EXPECT_TRUE(bilevel.Bit(2, 0));

  // Expanding the bilevel result gives pure black and white, not the original colours.
  const Bitmap back = bilevel.ConvertedTo(PixelFormat::pf24bit);
  EXPECT_EQ(back.PixelColour(0, 0), kBlack);
  EXPECT_EQ(back.PixelColour(1, 0), kWhite);

  const Bitmap wide = colour.ConvertedTo(PixelFormat::pf32bit);
  EXPECT_EQ(wide.PixelColour(0, 0), (PaletteEntry{255, 0, 0}));
  // Going from 24 to 32 bits and back loses nothing.
  EXPECT_EQ(wide.ConvertedTo(PixelFormat::pf24bit), colour);

  // A palette image expands through its palette.
  Bitmap indexed(1, 1, PixelFormat::pf8bit);
  // Changing one ramp entry means the palette is no longer a grey ramp, and the 24-bit conversion
  // reads index 7 from it.
  auto palette = GreyRampPalette();
  palette[7] = {0, 128, 255};
  indexed.SetPalette(palette);
  indexed.Row(0)[0] = 7;
  EXPECT_EQ(indexed.ConvertedTo(PixelFormat::pf24bit).PixelColour(0, 0), (PaletteEntry{0, 128, 255}));
  EXPECT_FALSE(indexed.HasGreyRampPalette());
}

// Width 3 at 8 bits has stride 4, so byte 3 is padding and is left out of the comparison.
// Resolution counts for ==, but SamePixels ignores it.
TEST(Bitmap, EqualityIgnoresPaddingOnly) {
  Bitmap a(3, 1, PixelFormat::pf8bit), b(3, 1, PixelFormat::pf8bit);
  a.Row(0)[3] = 99;  // padding byte
  EXPECT_EQ(a, b);
  b.Row(0)[2] = 1;
  EXPECT_NE(a, b);
  Bitmap c(3, 1, PixelFormat::pf8bit);
  c.SetDpi(300, 300);
  EXPECT_NE(a, c);
  EXPECT_TRUE(Bitmap::SamePixels(a, c));
}

// A side of 0 leaves the bitmap without pixel memory (rows have no address):
// comparing, normalising and converting must not hand that to the C library.
TEST(Bitmap, EmptyBitmapsCompareNormaliseAndConvert) {
  // Each zero-sized shape, in each of three formats, must compare equal and keep its sides through
  // conversion. A different height makes SamePixels false even though neither bitmap has pixels.
  const struct {
    int w, h;
  } sizes[] = {{0, 5}, {5, 0}, {0, 0}};
  for (const auto& s : sizes) {
    for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit}) {
      const Bitmap a(s.w, s.h, f);
      Bitmap b(s.w, s.h, f);
      EXPECT_TRUE(a.Empty());
      EXPECT_EQ(a, b) << s.w << " x " << s.h;
      EXPECT_FALSE(Bitmap::SamePixels(a, Bitmap(s.w, s.h + 1, f)));
      const Bitmap bilevel = a.ConvertedTo(PixelFormat::pf1bit);
      EXPECT_EQ(bilevel.Width(), s.w);
      EXPECT_EQ(bilevel.Height(), s.h);
    }
    Bitmap inverted(s.w, s.h, PixelFormat::pf1bit);
    inverted.SetPalette({kBlack, kWhite});
    inverted.NormalizeBilevel();
    EXPECT_EQ(inverted.Palette(), BilevelPalette());
    Bitmap uniform(s.w, s.h, PixelFormat::pf1bit);
    // Even a palette with both entries black normalises to the same result as a newly made 1-bit
    // bitmap.
    uniform.SetPalette({kBlack, kBlack});
    uniform.NormalizeBilevel();
    EXPECT_EQ(uniform, Bitmap(s.w, s.h, PixelFormat::pf1bit));
  }
}

}  // namespace
}  // namespace pagrin
