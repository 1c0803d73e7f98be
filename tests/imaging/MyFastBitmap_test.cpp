/*
 * Tests that TMyFastBitmap loads and types images, converts colour to grey, picks Otsu thresholds,
 * binarises, draws white bands, measures black ratio and turns pages by quarter turns and
 * arbitrary angles, checked against worked cases, a textbook Otsu and pnmrotate output. Most tests
 * start from LoadImage, which paints a one-pixel white frame and sizes the horizontal and vertical
 * run pools to the image's rows and columns. The later checks confirm that transforms keep that
 * frame, the pools and the colour type in step. Small helpers build uniform, patterned and block
 * pages, test the frame and render 8-bit images as character rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "MyFastBitmap.h"
#include "UMyGraphicFunc.h"
#include "imaging/ImageTestSupport.h"

namespace pagrin {
namespace {

using test::RandomBitmap;

// Builds an 8-bit page with every byte set to one value: 0 gives an all-ink page, 255 plain paper.
Bitmap Grey(int w, int h, uint8_t value) {
  Bitmap b(w, h, PixelFormat::pf8bit);
  for (int y = 0; y < h; ++y) std::fill(b.Row(y), b.Row(y) + w, value);
  return b;
}

// Checks only the outer ring of pixels, every byte of each one; pf24bit counts three bytes per
// pixel and any other format one, which covers the 8-bit and 24-bit images the fast bitmap holds.
bool FrameIsWhite(const Bitmap& b) {
  const int bpp = b.Format() == PixelFormat::pf24bit ? 3 : 1;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      // A pixel belongs to the frame when its column or row is the first or last, so in a one-row
      // or one-column image every pixel is checked.
      if (x != 0 && y != 0 && x != b.Width() - 1 && y != b.Height() - 1) continue;
      for (int k = 0; k < bpp; ++k) {
        if (b.Row(y)[bpp * x + k] != 255) return false;
      }
    }
  }
  return true;
}

// Covers the four source formats: 1-bit is held as 8-bit ctBW, 8-bit as ctGray, 24-bit as ctRGB,
// and 32-bit is refused.
TEST(MyFastBitmap, LoadTypesTheImageAndPaintsAWhiteFrame) {
  struct Case {
    Bitmap image;
    bool accepted;
    PixelFormat heldFormat;
    TImageColorType type;
  };
  const Case cases[] = {
      {RandomBitmap(9, 7, PixelFormat::pf1bit, 1), true, PixelFormat::pf8bit,
       TImageColorType::ctBW},
      {RandomBitmap(9, 7, PixelFormat::pf8bit, 2), true, PixelFormat::pf8bit,
       TImageColorType::ctGray},
      {RandomBitmap(9, 7, PixelFormat::pf24bit, 3), true, PixelFormat::pf24bit,
       TImageColorType::ctRGB},
      {RandomBitmap(9, 7, PixelFormat::pf32bit, 4), false, PixelFormat::pf32bit,
       TImageColorType::ctRGB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.image.Format()));
    TMyFastBitmap fb;
    // Loading a 24-bit image first shows that each later load replaces it: even the refused 32-bit
    // case ends up holding pf32bit rather than the earlier format.
    fb.LoadImage(Bitmap(3, 3, PixelFormat::pf24bit));  // a previous image is replaced
    EXPECT_EQ(fb.LoadImage(c.image), c.accepted);
    EXPECT_EQ(fb.ImagePixelFormat(), c.heldFormat);
    EXPECT_EQ(fb.Bitmap().Format(), c.heldFormat);
    EXPECT_GE(fb.ImageLoadTime(), 0);
    // A refused image is held as given: BlackRatio reports 0 and a quarter turn leaves its bytes
    // unchanged.
    if (!c.accepted) {
      // The refused copy is kept, but nothing touches it.
      EXPECT_TRUE(fb.Bitmap() == c.image);
      EXPECT_EQ(fb.BlackRatio(), 0.0);
      fb.DoRotate90();
      EXPECT_TRUE(fb.Bitmap() == c.image);
      continue;
    }
    EXPECT_EQ(fb.ImageColorType(), c.type);
    EXPECT_EQ(fb.ImageWidth(), 9);
    EXPECT_EQ(fb.ImageHeight(), 7);
    EXPECT_TRUE(FrameIsWhite(fb.Bitmap()));
    // The pools hold one horizontal run row per image row and one vertical run row per column,
    // each carrying its own index as Y or X.
    EXPECT_EQ(fb.HRLPool().RowCount(), 7);
    EXPECT_EQ(fb.VRLPool().RowCount(), 9);
    EXPECT_EQ(fb.HRLPool().GetHRLRow(6).Y(), 6);
    EXPECT_EQ(fb.VRLPool().GetVRLRow(8).X(), 8);
    // The inside is the source's pixels (1-bit as grey bytes).
    for (int y = 1; y < 6; ++y) {
      // Only inside pixels are compared, rows 1..5 and columns 1..7 of the 9 x 7 image, because
      // loading overwrites the frame.
      for (int x = 1; x < 8; ++x) {
        ASSERT_EQ(fb.Bitmap().PixelColour(x, y), c.image.PixelColour(x, y)) << x << "," << y;
      }
    }
  }
  // The caller's bitmap is untouched.
  EXPECT_TRUE(cases[0].image == RandomBitmap(9, 7, PixelFormat::pf1bit, 1));
}

// One set bit on a 10 x 4 page is ink: it becomes byte 0, paper becomes 255.
TEST(MyFastBitmap, BilevelPagesBecomeTrueGreyBytes) {
  Bitmap page(10, 4, PixelFormat::pf1bit);
  page.SetBit(3, 2, true);
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(page));
  const Bitmap& held = fb.Bitmap();
  EXPECT_TRUE(held.HasGreyRampPalette());
  EXPECT_EQ(held.Row(2)[3], 0);    // ink
  EXPECT_EQ(held.Row(2)[4], 255);  // paper
  EXPECT_EQ(held.Row(0)[3], 255);  // frame
  // The ratio counts the frame in its denominator: one black pixel over all 40 pixels.
  EXPECT_DOUBLE_EQ(fb.BlackRatio(), 1.0 / 40);
}

// Before any load, transforms do nothing and the grey transform reports false; a 1 x 1 image is
// all frame, so its black pixel turns white; a 0 x 0 image is accepted and every call must cope
// with it.
TEST(MyFastBitmap, TinyAndEmptyImages) {
  TMyFastBitmap fb;
  EXPECT_EQ(fb.BlackRatio(), 0.0);  // nothing loaded
  fb.DoRotate90();
  fb.DoRotate({0, 0}, 10.0);
  EXPECT_FALSE(fb.DoGrayScaleTransform());

  Bitmap one(1, 1, PixelFormat::pf24bit);  // black
  ASSERT_TRUE(fb.LoadImage(one));
  EXPECT_EQ(fb.Bitmap().PixelColour(0, 0), kWhite);

  ASSERT_TRUE(fb.LoadImage(Bitmap(0, 0, PixelFormat::pf8bit)));
  EXPECT_EQ(fb.BlackRatio(), 0.0);
  fb.DoRotate90();
  fb.DoRotate180();
  fb.DoBinarizationTransform(0);
  fb.DrawHorWhiteLine(0, 0, 5, 2);
  EXPECT_EQ(fb.ImageWidth(), 0);
}

// Each case sets one centre pixel of a 3 x 3 colour image; the rest is frame after loading, and
// the expected greys fix the conversion weights.
TEST(MyFastBitmap, GreyConversionWeights) {
  struct Case {
    uint8_t r, g, b;
    uint8_t grey;
  };
  const Case cases[] = {{255, 255, 255, 255}, {255, 0, 0, 77}, {0, 255, 0, 149},
                        {0, 0, 255, 27},      {0, 0, 0, 0},    {100, 150, 200, 140}};
  for (const auto& c : cases) {
    Bitmap img(3, 3, PixelFormat::pf24bit);
    uint8_t* p = img.Row(1) + 3;
    // The bytes of a 24-bit pixel are written blue, green, red, in that order.
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(img));
    ASSERT_TRUE(fb.DoGrayScaleTransform());
    EXPECT_EQ(fb.ImagePixelFormat(), PixelFormat::pf8bit);
    EXPECT_EQ(fb.ImageColorType(), TImageColorType::ctGray);
    EXPECT_TRUE(fb.Bitmap().HasGreyRampPalette());
    EXPECT_EQ(fb.Bitmap().Row(1)[1], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(fb.Bitmap().Row(0)[0], 255);  // the white frame stays white
    // After the grey transform the histogram covers the framed image: 8 white frame pixels plus
    // the centre, so 255 counts 9 when the centre is white too, else 8.
    EXPECT_EQ(fb.GrayHistog()[c.grey], c.grey == 255 ? 9 : 1);
    EXPECT_EQ(fb.GrayHistog()[255], c.grey == 255 ? 9 : 8);
    EXPECT_FALSE(fb.DoGrayScaleTransform());  // already grey
  }
}

// Thresholds follow the rule that pixels above t become white: with levels 10 and 200 the
// threshold is 10, the last level of the dark class; empty and one-level histograms give 0.
TEST(MyFastBitmap, OtsuThresholdOfChosenHistograms) {
  struct Case {
    std::vector<std::pair<int, int>> levels;  // level, count
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{{128, 50}}, 0},  // one level: no positive variance
      {{{10, 100}, {200, 100}}, 10},
      {{{0, 1}, {255, 1}}, 0},
      {{{50, 100}, {60, 100}, {200, 100}, {210, 100}}, 60},
      {{{20, 1000}, {30, 10}, {220, 10}}, 30},
  };
  for (const auto& c : cases) {
    TGrayHistog h{};
    for (auto [level, count] : c.levels) h[level] = count;
    EXPECT_EQ(OtsuThreshold(h), c.expected);
  }
}

// Textbook Otsu (between-class variance (muT w0 - mu)^2 / (w0 w1) over every
// threshold, first maximum kept), as an independent reference.
int TextbookOtsu(const TGrayHistog& h) {
  // Sums the pixel count and the mean level of the whole histogram.
  double n = 0, muT = 0;
  for (int i = 0; i < 256; ++i) {
    n += static_cast<double>(h[i]);
    muT += i * static_cast<double>(h[i]);
  }
  muT /= n;
  // w0 and mu accumulate the weight and first moment of the class at or below t as t rises.
  double w0 = 0, mu = 0, best = 0;
  int level = 0;
  for (int t = 0; t < 256; ++t) {
    w0 += static_cast<double>(h[t]) / n;
    mu += t * static_cast<double>(h[t]) / n;
    const double w1 = 1 - w0;
    // Skips thresholds that leave a class empty; the small margin on w1 absorbs rounding left over
    // after the last filled level.
    if (w0 <= 0 || w1 <= 1e-12) continue;
    const double v = (muT * w0 - mu) * (muT * w0 - mu) / (w0 * w1);
    // The relative margin keeps the first of equal maxima even when floating-point noise makes a
    // later one slightly larger.
    if (v > best * (1 + 1e-12)) {
      best = v;
      level = t;
    }
  }
  return level;
}

TEST(MyFastBitmap, OtsuAgreesWithTheTextbookFormOnRandomBimodalImages) {
  // A fixed seed makes the 40 trials repeat exactly; about a third of pixels come from the dark
  // distribution, whose mean shifts with each trial.
  std::mt19937 rng(42);
  for (int trial = 0; trial < 40; ++trial) {
    std::normal_distribution<double> dark(40 + trial, 12), light(180 + trial % 30, 20);
    Bitmap img(64, 48, PixelFormat::pf8bit);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const double v = (rng() % 3 == 0) ? dark(rng) : light(rng);
        // Samples are clamped to 0..255 before the byte cast.
        img.Row(y)[x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(img));
    const int t = OtsuThreshold(fb.GrayHistog());
    EXPECT_EQ(t, TextbookOtsu(fb.GrayHistog())) << "trial " << trial;
    // Passing 0 asks for the automatic threshold, which the loop below checks is the Otsu value:
    // inside pixels above t are 255, the rest 0.
    fb.DoBinarizationTransform(0);
    EXPECT_EQ(fb.ImageColorType(), TImageColorType::ctBW);
    for (int y = 1; y < 47; ++y) {
      for (int x = 1; x < 63; ++x) {
        ASSERT_EQ(fb.Bitmap().Row(y)[x], img.Row(y)[x] > t ? 255 : 0);
      }
    }
  }
}

// Three columns of 10 and three of 200 give 12 pixels of each, so Otsu separates them at 10.
TEST(MyFastBitmap, Binarisation) {
  // Equal counts of 10 and 200 (the histogram is counted before the frame).
  Bitmap img(6, 4, PixelFormat::pf8bit);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) img.Row(y)[x] = x < 3 ? 10 : 200;
  }
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(img));
  EXPECT_EQ(fb.GrayHistog()[10], 12);
  EXPECT_EQ(fb.GrayHistog()[200], 12);
  fb.DoBinarizationTransform(0);
  EXPECT_EQ(fb.Bitmap().Row(1)[1], 0);
  EXPECT_EQ(fb.Bitmap().Row(1)[4], 255);
  EXPECT_EQ(fb.Bitmap().Row(0)[0], 255);
  EXPECT_TRUE(fb.Bitmap().HasGreyRampPalette());  // palette untouched
  // Now two-level: a further binarisation does nothing.
  fb.DoBinarizationTransform(255);
  EXPECT_EQ(fb.Bitmap().Row(1)[4], 255);

  // Threshold 255 makes everything black, the frame included.
  ASSERT_TRUE(fb.LoadImage(img));
  // Every byte is at most 255, so all pixels, frame included, turn black and the ratio is exactly
  // 1.
  fb.DoBinarizationTransform(255);
  EXPECT_DOUBLE_EQ(fb.BlackRatio(), 1.0);

  // A bilevel page is ctBW from the start.
  ASSERT_TRUE(fb.LoadImage(Bitmap(5, 5, PixelFormat::pf1bit)));
  fb.DoBinarizationTransform(255);
  EXPECT_EQ(fb.Bitmap().Row(2)[2], 255);

  // Colour images are not binarised.
  ASSERT_TRUE(fb.LoadImage(Bitmap(5, 5, PixelFormat::pf24bit)));
  fb.DoBinarizationTransform(255);
  EXPECT_EQ(fb.ImageColorType(), TImageColorType::ctRGB);
}

// Rows of an 8-bit image as strings, '#' for 0 and '.' for 255.
std::vector<std::string> Picture(const Bitmap& b) {
  // Any byte other than 0 or 255 shows as '?', so a partial write stands out.
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string r;
    for (int x = 0; x < b.Width(); ++x)
      r += b.Row(y)[x] == 0 ? '#' : (b.Row(y)[x] == 255 ? '.' : '?');
    rows.push_back(r);
  }
  return rows;
}

TEST(MyFastBitmap, WhiteBandsAreClippedToTheImage) {
  using Rows = std::vector<std::string>;
  struct Case {
    const char* name;
    void (*draw)(TMyFastBitmap&);
    Rows expected;
  };
  // Each band covers its centre row or column plus the given width on each side, clipped to the
  // image: centre 3 with width 1 whitens rows 2..4, and x1 > x2 or a negative width draws nothing.
  const Case cases[] = {
      {"horizontal",
       [](TMyFastBitmap& f) { f.DrawHorWhiteLine(3, 2, 5, 1); },
       {"........", ".######.", ".#....#.", ".#....#.", ".#....#.", "........"}},
      {"horizontal clipped",
       [](TMyFastBitmap& f) { f.DrawHorWhiteLine(1, -50, 99, 3); },
       {"........", "........", "........", "........", "........", "........"}},
      {"x1 > x2",
       [](TMyFastBitmap& f) { f.DrawHorWhiteLine(3, 5, 2, 1); },
       {"........", ".######.", ".######.", ".######.", ".######.", "........"}},
      {"negative width",
       [](TMyFastBitmap& f) { f.DrawHorWhiteLine(3, 2, 5, -1); },
       {"........", ".######.", ".######.", ".######.", ".######.", "........"}},
      {"vertical",
       [](TMyFastBitmap& f) { f.DrawVerWhiteLine(6, 2, 3, 0); },
       {"........", ".######.", ".#####..", ".#####..", ".######.", "........"}},
      {"vertical clipped",
       [](TMyFastBitmap& f) { f.DrawVerWhiteLine(-1, -9, 99, 2); },
       {"........", "..#####.", "..#####.", "..#####.", "..#####.", "........"}},
      // rows rnd(0.5 c): c = 1 -> 0, 3 -> 2 (1.5), 5 -> 2 (2.5): halves go to even
      {"slanted horizontal",
       [](TMyFastBitmap& f) { f.DrawHorWhiteLine2(0.5, 0.0, 1, 6, 0); },
       {"........", ".#.####.", ".##...#.", ".#####..", ".######.", "........"}},
      // columns rnd(0.5 r + 1): r = 1 -> 2 (1.5), 2 -> 2, 3 -> 2 (2.5), 4 -> 3
      {"slanted vertical",
       [](TMyFastBitmap& f) { f.DrawVerWhiteLine2(0.5, 1.0, 1, 4, 0); },
       {"........", ".#.####.", ".#.####.", ".#.####.", ".##.###.", "........"}},
      {"far outside",
       [](TMyFastBitmap& f) {
         // Huge slopes, NaN and the extreme int positions must leave the page as loaded.
         f.DrawHorWhiteLine2(1e300, 0.0, 0, 7, 2);
         f.DrawVerWhiteLine2(std::numeric_limits<double>::quiet_NaN(), 0.0, 0, 5, 2);
         f.DrawHorWhiteLine(std::numeric_limits<int>::max(), 0, 7, 2);
         f.DrawVerWhiteLine(std::numeric_limits<int>::min(), 0, 5, 3);
       },
       {"........", ".######.", ".######.", ".######.", ".######.", "........"}},
  };
  // Each case starts from an all-black 8 x 6 page, whose frame loading paints white, hence the
  // dotted border of every picture.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(Grey(8, 6, 0)));
    c.draw(fb);
    EXPECT_EQ(Picture(fb.Bitmap()), c.expected);
  }
}

TEST(MyFastBitmap, BlackRatio) {
  struct Case {
    Bitmap image;
    double expected;
  };
  Bitmap half(10, 10, PixelFormat::pf8bit);  // columns 0..4 black, 5..9 grey 128
  for (int y = 0; y < 10; ++y) std::fill(half.Row(y) + 5, half.Row(y) + 10, 128);
  // Only byte 0 counts as black (grey 1 gives 0), the denominator is the full pixel count, frame
  // included, and images with no pixels give 0.
  const Case cases[] = {
      {Grey(10, 10, 0), 64.0 / 100},  // all black but the frame
      {Grey(10, 10, 1), 0.0},
      {half, 4.0 * 8 / 100},  // inside: 8 rows of 4 black pixels
      {Bitmap(0, 0, PixelFormat::pf8bit), 0.0},
      {Bitmap(5, 0, PixelFormat::pf8bit), 0.0},
  };
  for (const auto& c : cases) {
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(c.image));
    EXPECT_DOUBLE_EQ(fb.BlackRatio(), c.expected);
  }
}

// The 5 x 4 test image: inside pixels 1..6 (row 1: 1 2 3, row 2: 4 5 6), frame 255.
Bitmap PatternImage(PixelFormat f) {
  // Channel k of inside pixel i holds i + 1 + 10k, so a turn that mixed channels or pixels would
  // show in the values; the frame is painted on load.
  Bitmap b(5, 4, f);
  const int bpp = f == PixelFormat::pf24bit ? 3 : 1;
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < bpp; ++k)
      b.Row(1 + i / 3)[bpp * (1 + i % 3) + k] = static_cast<uint8_t>(i + 1 + 10 * k);
  }
  return b;
}

TEST(MyFastBitmap, QuarterTurnsMovePixelsInTheRightDirection) {
  struct Case {
    void (*turn)(TMyFastBitmap&);
    std::vector<std::vector<int>> inside;  // rows of the first byte, frame left out
  };
  // DoRotate90 turns clockwise: the left column of the pattern, 1 over 4, becomes the top row 4 1.
  const Case cases[] = {
      {[](TMyFastBitmap& f) { f.DoRotate90(); }, {{4, 1}, {5, 2}, {6, 3}}},
      {[](TMyFastBitmap& f) { f.DoRotate180(); }, {{6, 5, 4}, {3, 2, 1}}},
      {[](TMyFastBitmap& f) { f.DoRotate270(); }, {{3, 6}, {2, 5}, {1, 4}}},
  };
  for (PixelFormat f : {PixelFormat::pf8bit, PixelFormat::pf24bit}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(f) << " bpp, " << c.inside[0].size());
      TMyFastBitmap fb;
      ASSERT_TRUE(fb.LoadImage(PatternImage(f)));
      const TImageColorType type = fb.ImageColorType();
      c.turn(fb);
      const Bitmap& b = fb.Bitmap();
      // Expected sizes come from the inside plus the two frame pixels: after a quarter turn, 3
      // rows of 2 give a 4 x 5 image.
      const int h = static_cast<int>(c.inside.size()) + 2;
      const int w = static_cast<int>(c.inside[0].size()) + 2;
      ASSERT_EQ(fb.ImageWidth(), w);
      ASSERT_EQ(fb.ImageHeight(), h);
      ASSERT_EQ(b.Width(), w);
      EXPECT_EQ(b.Format(), f);
      EXPECT_EQ(fb.ImageColorType(), type);
      EXPECT_TRUE(FrameIsWhite(b));
      EXPECT_EQ(fb.HRLPool().RowCount(), h);
      EXPECT_EQ(fb.VRLPool().RowCount(), w);
      EXPECT_GE(fb.RotateTime(), 0);
      const int bpp = f == PixelFormat::pf24bit ? 3 : 1;
      for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
          for (int k = 0; k < bpp; ++k) {
            EXPECT_EQ(b.Row(y)[bpp * x + k], c.inside[y - 1][x - 1] + 10 * k);
          }
        }
      }
    }
  }
}

TEST(MyFastBitmap, BilevelPageTurnsClockwiseAsGreyWithAWhiteBorder) {
  Bitmap page(6, 4, PixelFormat::pf1bit);
  page.SetBit(1, 1, true);  // near the top-left corner
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(page));
  fb.DoRotate90();
  const Bitmap& b = fb.Bitmap();
  // A 1-bit page is held as 8-bit, so the turned image is 8-bit too.
  ASSERT_EQ(b.Format(), PixelFormat::pf8bit);
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 6);
  EXPECT_TRUE(FrameIsWhite(b));
  // Source (1, 1) goes to (H - 1 - 1, 1) = (2, 1): the top-right corner.
  EXPECT_EQ(Picture(b), (std::vector<std::string>{"....", "..#.", "....", "....", "....", "...."}));
}

TEST(MyFastBitmap, OppositeTurnsRestoreTheImage) {
  for (PixelFormat f : {PixelFormat::pf8bit, PixelFormat::pf24bit}) {
    TMyFastBitmap fb;
    // The frame maps onto the frame under each turn, so opposite turns give back the loaded bytes
    // exactly.
    ASSERT_TRUE(fb.LoadImage(RandomBitmap(31, 17, f, 5)));
    const Bitmap loaded = fb.Bitmap();
    fb.DoRotate90();
    fb.DoRotate270();
    EXPECT_TRUE(fb.Bitmap() == loaded);
    fb.DoRotate180();
    fb.DoRotate180();
    EXPECT_TRUE(fb.Bitmap() == loaded);
    EXPECT_EQ(fb.HRLPool().RowCount(), 17);
  }
}

TEST(MyFastBitmap, RotateSkipsTinyAnglesAndGuardsItsPreconditions) {
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(RandomBitmap(1000, 40, PixelFormat::pf8bit, 9)));
  const Bitmap loaded = fb.Bitmap();
  // Each of these leaves the image unchanged: the angles of 0.1 or less are skipped, and 90, -95,
  // NaN and infinity are refused.
  for (double angle : {0.0, 0.1, -0.1, 90.0, -95.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    fb.DoRotate({500, 20}, angle);
    EXPECT_TRUE(fb.Bitmap() == loaded) << angle;
  }
  fb.DoRotate({500, 20}, 1.0);  // the far edge moves by about 17.5 pixels
  EXPECT_FALSE(fb.Bitmap() == loaded);
  // Column 0 keeps its values.
  for (int y = 0; y < 40; ++y) EXPECT_EQ(fb.Bitmap().Row(y)[0], loaded.Row(y)[0]);

  // A 24-bit image of one row.
  ASSERT_TRUE(fb.LoadImage(RandomBitmap(300, 1, PixelFormat::pf24bit, 9)));
  // DoRotate keeps the image size, and a single-row colour image must come through with its height
  // unchanged.
  fb.DoRotate({0, 0}, 30.0);
  EXPECT_EQ(fb.ImageHeight(), 1);
}

TEST(MyFastBitmap, PositiveAnglesTurnTheContentClockwise) {
  // A dot 40 pixels right of the centre moves down (rows grow downwards) by about
  // 40 sin 30 = 20 rows and left to about 40 cos 30 = 34.6 columns from the centre.
  for (PixelFormat f : {PixelFormat::pf8bit, PixelFormat::pf24bit}) {
    Bitmap page(101, 101, f);
    const int bpp = f == PixelFormat::pf24bit ? 3 : 1;
    for (int y = 0; y < 101; ++y) std::fill(page.Row(y), page.Row(y) + 101 * bpp, 255);
    // A 5 x 5 dot on columns 88..92 and rows 48..52, centred 40 pixels right of the turning
    // centre.
    for (int y = 48; y <= 52; ++y) std::fill(page.Row(y) + 88 * bpp, page.Row(y) + 93 * bpp, 0);
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(page));
    fb.DoRotate({50, 50}, 30.0);
    // Takes the centroid of black pixels from the first byte of each, which for a grey page is the
    // same in every channel.
    long sumX = 0, sumY = 0, n = 0;
    for (int y = 0; y < 101; ++y) {
      for (int x = 0; x < 101; ++x) {
        if (fb.Bitmap().Row(y)[bpp * x] == 0) {
          sumX += x;
          sumY += y;
          ++n;
        }
      }
    }
    ASSERT_GT(n, 0);
    EXPECT_NEAR(static_cast<double>(sumX) / n, 50 + 34.6, 1.5);
    EXPECT_NEAR(static_cast<double>(sumY) / n, 50 + 20.0, 1.5);
  }
}

// Large blocks of ink on paper: few edge pixels, so sampling rotations of different
// tools (which place pixel centres differently by up to one pixel) agree on almost
// every pixel. The page is 400 x 320.
Bitmap BlockPage() {
  // Each block is {x0, y0, x1, y1} with exclusive right and bottom edges.
  Bitmap b = Grey(400, 320, 255);
  const int blocks[][4] = {{40, 40, 160, 100}, {240, 60, 340, 260}, {80, 180, 200, 280}};
  for (const auto& r : blocks) {
    for (int y = r[1]; y < r[3]; ++y) std::fill(b.Row(y) + r[0], b.Row(y) + r[2], 0);
  }
  return b;
}

TEST(MyFastBitmap, RotateAgreesWithPnmrotate) {
  const int w = 400, h = 320;
  test::TempDir dir;
  for (double angle : {1.0, -1.0, 5.0}) {
    SCOPED_TRACE(angle);
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(BlockPage()));
    const Bitmap loaded = fb.Bitmap();
    fb.DoRotate({w / 2, h / 2}, angle);
    const Bitmap& ours = fb.Bitmap();

    // pnmrotate turns counter-clockwise for positive angles and grows the image to
    // hold the turned page; its middle part is compared.
    test::WritePnm(loaded, dir / "in.pgm");
    char arg[32];
    // The angle is negated to match pnmrotate's direction; "--" in the command keeps a negative
    // value from reading as an option.
    std::snprintf(arg, sizeof arg, "%g", -angle);
    test::Run("pnmrotate -noantialias -background=white -- " + std::string(arg) + " " +
                  (dir / "in.pgm").string() + " > " + (dir / "out.pgm").string() + " 2>/dev/null");
    const Bitmap ref = test::ReadPnm(dir / "out.pgm");
    double best = 0;
    // The reference is larger and centred on the same page, so nine alignments one pixel either
    // way are tried and the best kept.
    for (int oy = -1; oy <= 1; ++oy) {
      for (int ox = -1; ox <= 1; ++ox) {
        const int dx = (ref.Width() - w) / 2 + ox;
        const int dy = (ref.Height() - h) / 2 + oy;
        int same = 0, total = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 1; x < w; ++x) {
            const int rx = x + dx, ry = y + dy;
            if (rx < 0 || ry < 0 || rx >= ref.Width() || ry >= ref.Height()) continue;
            ++total;
            // Pixels agree when both fall on the same side of 128.
            same += (ours.Row(y)[x] < 128) == (ref.Row(ry)[rx] < 128);
          }
        }
        best = std::max(best, static_cast<double>(same) / total);
      }
    }
    // At least 99 percent of the compared pixels must agree under the best alignment.
    EXPECT_GE(best, 0.99);
  }
}

}  // namespace
}  // namespace pagrin
