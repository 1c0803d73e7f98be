/*
 * Turns workbench bitmaps into QImages. One-bit, eight-bit and 24-bit bitmaps are wrapped in
 * place, with Qt reading the bitmap's own rows, stride and palette. 32-bit bitmaps are copied
 * through CopyToRgb32 into an opaque RGB32 image. BitmapToQImage keeps the shared bitmap alive
 * until Qt's cleanup callback runs, while BitmapAsQImage only borrows the bytes.
 */
#include "BitmapToQImage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace pagrin {
namespace {

// Qt's colour table for indexed images, with one entry per palette entry in the same order.
QList<QRgb> ColourTable(const Bitmap& bmp) {
  QList<QRgb> table;
  table.reserve(static_cast<qsizetype>(bmp.Palette().size()));
  for (const PaletteEntry& e : bmp.Palette()) table.push_back(qRgb(e.red, e.green, e.blue));
  return table;
}

// The pixel layout Qt reads from our rows, or Invalid when it has none.
QImage::Format SharedFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::pf1bit: return QImage::Format_Mono;  // leftmost pixel in the high bit
    case PixelFormat::pf8bit: return QImage::Format_Indexed8;
    case PixelFormat::pf24bit: return QImage::Format_BGR888;
    case PixelFormat::pf32bit: return QImage::Format_Invalid;
  }
  return QImage::Format_Invalid;
}

QImage OpaqueCopy32(const Bitmap& bmp) {
  QImage image(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
  CopyToRgb32(bmp, QRect(0, 0, bmp.Width(), bmp.Height()), image);
  return image;
}

// The RGB value of each palette index; indices past the palette are black.
std::array<QRgb, 256> PaletteRgb(const Bitmap& bmp) {
  // Padding the table to 256 entries keeps any 8-bit index in range, so a short palette is never
  // read past its end.
  std::array<QRgb, 256> table;
  table.fill(qRgb(0, 0, 0));
  const std::size_t n = std::min(bmp.Palette().size(), table.size());
  for (std::size_t i = 0; i < n; ++i) {
    const PaletteEntry& e = bmp.Palette()[i];
    table[i] = qRgb(e.red, e.green, e.blue);
  }
  return table;
}

}  // namespace

// The area is clipped to both the bitmap and the target, so it may exceed either. The target's
// rows are written as QRgb, so the target must have a 32-bit format such as RGB32.
void CopyToRgb32(const Bitmap& bmp, const QRect& area, QImage& target) {
  const QRect r = area & QRect(0, 0, bmp.Width(), bmp.Height()) & target.rect();
  if (r.isEmpty()) return;
  const std::array<QRgb, 256> palette = PaletteRgb(bmp);
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const uint8_t* in = bmp.Row(y);
    QRgb* out = reinterpret_cast<QRgb*>(target.scanLine(y));
    switch (bmp.Format()) {
      case PixelFormat::pf1bit:
        // Each byte holds eight pixels: x = 10 reads byte 1 and shifts it right by 5, which takes
        // the third bit from the top.
        for (int x = r.left(); x <= r.right(); ++x) out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case PixelFormat::pf8bit:
        for (int x = r.left(); x <= r.right(); ++x) out[x] = palette[in[x]];
        break;
      case PixelFormat::pf24bit:
        for (int x = r.left(); x <= r.right(); ++x) {
          const uint8_t* p = in + 3 * x;
          // Rows hold blue, green and red for each pixel, so p[2] is red.
          out[x] = qRgb(p[2], p[1], p[0]);
        }
        break;
      // The fourth byte is dropped, and qRgb makes every pixel opaque.
      case PixelFormat::pf32bit:
        for (int x = r.left(); x <= r.right(); ++x) {
          const uint8_t* p = in + 4 * x;
          out[x] = qRgb(p[2], p[1], p[0]);
        }
        break;
    }
  }
}

QImage BitmapToQImage(const SharedBitmap& bmp) {
  if (!bmp || bmp->Empty()) return {};
  const QImage::Format format = SharedFormat(bmp->Format());
  if (format == QImage::Format_Invalid) return OpaqueCopy32(*bmp);
  // A read-only image: any writing use (bits(), scanLine(), painting on it)
  // detaches a copy first, so the shared bitmap is never changed.
  auto* holder = new SharedBitmap(bmp);
  QImage image(static_cast<const uchar*>(bmp->Bytes().data()), bmp->Width(), bmp->Height(),
               static_cast<qsizetype>(bmp->Stride()), format,
               [](void* info) { delete static_cast<SharedBitmap*>(info); }, holder);
  // BGR888 has no palette, while mono and indexed images take the bitmap's colours.
  if (format != QImage::Format_BGR888) image.setColorTable(ColourTable(*bmp));
  if (bmp->XPixelsPerMetre() > 0 && bmp->YPixelsPerMetre() > 0) {
    image.setDotsPerMeterX(bmp->XPixelsPerMetre());
    image.setDotsPerMeterY(bmp->YPixelsPerMetre());
  }
  return image;
}

QImage BitmapAsQImage(const Bitmap& bmp) {
  if (bmp.Empty()) return {};
  const QImage::Format format = SharedFormat(bmp.Format());
  if (format == QImage::Format_Invalid) return OpaqueCopy32(bmp);
  // The image borrows the bitmap's bytes without owning them, so bmp must outlive it and any
  // copies of it that have not detached.
  QImage image(static_cast<const uchar*>(bmp.Bytes().data()), bmp.Width(), bmp.Height(),
               static_cast<qsizetype>(bmp.Stride()), format);
  if (format != QImage::Format_BGR888) image.setColorTable(ColourTable(bmp));
  return image;
}

QImage BitmapToQImage(Bitmap&& bmp) {
  return BitmapToQImage(ShareBitmap(std::move(bmp)));
}

}  // namespace pagrin
