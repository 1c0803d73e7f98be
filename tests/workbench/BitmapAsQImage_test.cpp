// A page bitmap read as a QImage without owning it (the strip's thumbnails),
// and the one colour conversion.
#include "BitmapToQImage.h"

#include <gtest/gtest.h>

#include <QColor>

#include "BgrColor.h"

namespace pagrin {
namespace {

// A 3 x 2 bitmap whose pixel (x, y) is coloured by `colour(x, y)`.
Bitmap Sample(PixelFormat format) {
  Bitmap bmp(3, 2, format);
  switch (format) {
    case PixelFormat::pf1bit:  // palette {white, black}: a black diagonal
      bmp.SetBit(0, 0, true);
      bmp.SetBit(1, 1, true);
      break;
    case PixelFormat::pf8bit:  // grey ramp: grey = 40 * (x + 3y)
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) bmp.Row(y)[x] = static_cast<uint8_t>(40 * (x + 3 * y));
      }
      break;
    case PixelFormat::pf24bit:
    case PixelFormat::pf32bit: {
      const int bytes = bmp.BitsPerPixel() / 8;
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
          uint8_t* p = bmp.Row(y) + bytes * x;
          p[0] = static_cast<uint8_t>(10 + x);   // blue
          p[1] = static_cast<uint8_t>(100 + y);  // green
          p[2] = 200;                            // red
          if (bytes == 4) p[3] = 0;              // unused, not transparency
        }
      }
      break;
    }
  }
  return bmp;
}

TEST(BitmapAsQImage, EveryFormatShowsItsColoursWithoutOwningThem) {
  for (PixelFormat format :
       {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    const Bitmap bmp = Sample(format);
    const QImage image = BitmapAsQImage(bmp);
    ASSERT_EQ(image.size(), QSize(3, 2)) << bmp.BitsPerPixel();
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const PaletteEntry c = bmp.PixelColour(x, y);
        EXPECT_EQ(image.pixelColor(x, y), QColor(c.red, c.green, c.blue))
            << bmp.BitsPerPixel() << " bit at " << x << "," << y;
      }
    }
  }
  const Bitmap grey = Sample(PixelFormat::pf8bit);
  EXPECT_EQ(BitmapAsQImage(grey).constBits(), grey.Row(0));
  EXPECT_TRUE(BitmapAsQImage(Bitmap()).isNull());
}

TEST(BgrColor, LowByteIsRed) {
  EXPECT_EQ(ColorFromBgr(13943220), QColor(180, 193, 212));
  EXPECT_EQ(ColorFromBgr(0x00009AFF), QColor(255, 154, 0));
  EXPECT_EQ(ColorFromBgr(0x000000FF), QColor(255, 0, 0));
}

}  // namespace
}  // namespace pagrin
