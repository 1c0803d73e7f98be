/*
 * Tests TurnBitmap, which turns a 1-, 8- or 24-bit bitmap by quarter turns into a target while
 * keeping its format and palette. SourceOf gives the source pixel each target pixel should hold,
 * and whole images are compared against it. The tests check that width, height and resolution swap
 * on odd turns, and that padding bits of 1-bit rows stay clear. They also check that opposite
 * turns cancel, that turning in place works, that a reused target is fully overwritten, and that
 * other formats are refused without touching the target.
 */
#include <gtest/gtest.h>

#include "UMyGraphicFunc.h"
#include "imaging/ImageTestSupport.h"

namespace pagrin {
namespace {

using test::RandomBitmap;

// Source pixel that lands at target (x, y) after `turns` clockwise quarter turns of
// an image of the given source size.
void SourceOf(int turns, int w, int h, int x, int y, int& sx, int& sy) {
  // Counts other than 1, 2 and 3 map each pixel to itself. For one turn of a 3 x 2 source, target
  // (0, 0) comes from source (0, 1), the first pixel of the bottom row.
  switch (turns) {
    case 1:  // clockwise: target (x, y) = source (y, H - 1 - x)
      sx = y;
      sy = h - 1 - x;
      break;
    case 2:
      sx = w - 1 - x;
      sy = h - 1 - y;
      break;
    case 3:  // counter-clockwise: target (x, y) = source (W - 1 - y, x)
      sx = w - 1 - y;
      sy = x;
      break;
    default:
      sx = x;
      sy = y;
  }
}

TEST(TurnBitmap, AsymmetricPatternThroughEveryQuarter) {
  // 3 x 2:   1 2 3
  //          4 5 6
  Bitmap src(3, 2, PixelFormat::pf8bit);
  for (int i = 0; i < 6; ++i) src.Row(i / 3)[i % 3] = static_cast<uint8_t>(i + 1);
  struct Case {
    int turns;
    int w, h;
    std::vector<int> rows;
  };
  // Each case lists the target row by row; -1 must act as three turns and 4 as none.
  const Case cases[] = {
      {1, 2, 3, {4, 1, 5, 2, 6, 3}},  {2, 3, 2, {6, 5, 4, 3, 2, 1}}, {3, 2, 3, {3, 6, 2, 5, 1, 4}},
      {-1, 2, 3, {3, 6, 2, 5, 1, 4}}, {4, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turns);
    Bitmap dst;
    ASSERT_TRUE(TurnBitmap(src, c.turns, dst));
    ASSERT_EQ(dst.Format(), PixelFormat::pf8bit);
    ASSERT_EQ(dst.Width(), c.w);
    ASSERT_EQ(dst.Height(), c.h);
    std::vector<int> got;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) got.push_back(dst.Row(y)[x]);
    }
    EXPECT_EQ(got, c.rows);
  }
}

TEST(TurnBitmap, EveryFormatMovesEveryPixelLosslessly) {
  const PixelFormat formats[] = {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit};
  const int sizes[][2] = {{1, 1},   {8, 8},    {7, 9},  {13, 17},
                          {67, 33}, {130, 70}, {16, 3}, {301, 67}};
  uint32_t seed = 100;
  for (PixelFormat f : formats) {
    for (const auto& s : sizes) {
      Bitmap src = RandomBitmap(s[0], s[1], f, seed++);
      // Unequal horizontal and vertical resolutions reveal whether they are swapped on sideways
      // turns.
      src.SetPixelsPerMetre(11811, 7874);
      if (f == PixelFormat::pf1bit) src.SetPalette({kBlack, kWhite});  // kept as it is
      for (int turns = 1; turns <= 3; ++turns) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(f) << " bpp " << s[0] << "x" << s[1]
                                        << " turns " << turns);
        Bitmap dst;
        ASSERT_TRUE(TurnBitmap(src, turns, dst));
        ASSERT_EQ(dst.Format(), f);
        EXPECT_EQ(dst.Palette(), src.Palette());
        const bool sideways = turns != 2;
        ASSERT_EQ(dst.Width(), sideways ? s[1] : s[0]);
        ASSERT_EQ(dst.Height(), sideways ? s[0] : s[1]);
        EXPECT_EQ(dst.XPixelsPerMetre(), sideways ? 7874 : 11811);
        int bad = 0;
        for (int y = 0; y < dst.Height(); ++y) {
          for (int x = 0; x < dst.Width(); ++x) {
            int sx, sy;
            SourceOf(turns, s[0], s[1], x, y, sx, sy);
            if (f == PixelFormat::pf1bit) {
              bad += dst.Bit(x, y) != src.Bit(sx, sy);
            } else {
              bad += !(dst.PixelColour(x, y) == src.PixelColour(sx, sy));
            }
          }
        }
        EXPECT_EQ(bad, 0);
        if (f == PixelFormat::pf1bit && dst.Width() % 8 != 0) {
          // Padding bits stay clear, so encoders reading whole bytes see paper there.
          const auto pad = static_cast<uint8_t>(0xFF >> (dst.Width() % 8));
          for (int y = 0; y < dst.Height(); ++y) {
            ASSERT_EQ(dst.Row(y)[dst.RowBytes() - 1] & pad, 0) << "row " << y;
          }
        }
      }
    }
  }
}

// 310 x 438 is a 1-bit page whose sides are not multiples of 8, so padding is exercised in both
// orientations.
TEST(TurnBitmap, OppositeTurnsAreIdentities) {
  const Bitmap pages[] = {RandomBitmap(2480 / 8, 3508 / 8, PixelFormat::pf1bit, 7),
                          RandomBitmap(45, 61, PixelFormat::pf24bit, 8)};
  for (const auto& page : pages) {
    Bitmap a, b;
    ASSERT_TRUE(TurnBitmap(page, 1, a));
    ASSERT_TRUE(TurnBitmap(a, 3, b));
    EXPECT_TRUE(b == page);
    ASSERT_TRUE(TurnBitmap(page, 2, a));
    ASSERT_TRUE(TurnBitmap(a, 2, b));
    EXPECT_TRUE(b == page);
    // Four right turns in place.
    Bitmap c = page;
    // Source and target are the same object in every call.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(TurnBitmap(c, 1, c));
    EXPECT_TRUE(c == page);
  }
}

TEST(TurnBitmap, ATargetOfTheRightSizeIsFullyOverwritten) {
  for (PixelFormat f : {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit}) {
    const Bitmap src = RandomBitmap(21, 13, f, 31);
    for (int turns = 1; turns <= 3; ++turns) {
      Bitmap fresh;
      ASSERT_TRUE(TurnBitmap(src, turns, fresh));
      // The reused target has the turned size but random pixels.
      Bitmap reused = RandomBitmap(fresh.Width(), fresh.Height(), f, 32);  // garbage
      ASSERT_TRUE(TurnBitmap(src, turns, reused));
      EXPECT_TRUE(reused == fresh) << static_cast<int>(f) << " bpp, turns " << turns;
    }
  }
}

TEST(TurnBitmap, RefusesOtherFormatsAndLeavesTheTargetAlone) {
  const Bitmap src(4, 4, PixelFormat::pf32bit);
  Bitmap dst(2, 2, PixelFormat::pf8bit);
  const Bitmap before = dst;
  // A 32-bit source is refused, and the 2 x 2 target keeps its size and pixels.
  EXPECT_FALSE(TurnBitmap(src, 1, dst));
  EXPECT_TRUE(dst == before);

  Bitmap empty(0, 5, PixelFormat::pf1bit);
  // A zero-width source is accepted and gives a 5 x 0 target.
  ASSERT_TRUE(TurnBitmap(empty, 1, dst));
  EXPECT_EQ(dst.Width(), 5);
  EXPECT_EQ(dst.Height(), 0);
}

}  // namespace
}  // namespace pagrin
