#include "BitmapToQImage.h"

#include <cstring>
#include <utility>

namespace pagrin {
namespace {

QImage::Format QtFormatOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::pf1bit:
      return QImage::Format_Mono;
    case PixelFormat::pf8bit:
      return QImage::Format_Indexed8;
    case PixelFormat::pf24bit:
      return QImage::Format_BGR888;
    case PixelFormat::pf32bit:
      break;
  }
  return QImage::Format_RGB32;
}

// The colour table of a palette format, filled up with black where the
// bitmap's palette is shorter than the format needs.
void SetColourTable(QImage& image, const Bitmap& bmp) {
  const int needed = bmp.Format() == PixelFormat::pf1bit ? 2 : 256;
  QList<QRgb> table(needed, qRgb(0, 0, 0));
  const auto& palette = bmp.Palette();
  for (int i = 0; i < needed && i < static_cast<int>(palette.size()); ++i) {
    table[i] = qRgb(palette[i].red, palette[i].green, palette[i].blue);
  }
  image.setColorTable(table);
}

// 32-bit pixels are blue, green, red and an unused byte: copied into an
// opaque RGB32 image.
QImage Copy32(const Bitmap& bmp) {
  QImage image(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* src = bmp.Row(y);
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bmp.Width(); ++x, src += 4) {
      dst[x] = qRgb(src[2], src[1], src[0]);
    }
  }
  return image;
}

QImage View(const Bitmap& bmp, QImageCleanupFunction cleanup, void* cleanupInfo) {
  QImage image(bmp.Row(0), bmp.Width(), bmp.Height(), static_cast<qsizetype>(bmp.Stride()),
               QtFormatOf(bmp.Format()), cleanup, cleanupInfo);
  if (bmp.Format() != PixelFormat::pf24bit) SetColourTable(image, bmp);
  return image;
}

void ReleaseShared(void* info) { delete static_cast<SharedBitmap*>(info); }

}  // namespace

QImage BitmapToQImage(SharedBitmap bmp) {
  if (!bmp || bmp->Empty()) return {};
  if (bmp->Format() == PixelFormat::pf32bit) return Copy32(*bmp);
  const Bitmap& pixels = *bmp;
  auto* keeper = new SharedBitmap(std::move(bmp));
  return View(pixels, &ReleaseShared, keeper);
}

QImage BitmapAsQImage(const Bitmap& bmp) {
  if (bmp.Empty()) return {};
  if (bmp.Format() == PixelFormat::pf32bit) return Copy32(bmp);
  return View(bmp, nullptr, nullptr);
}

}  // namespace pagrin
