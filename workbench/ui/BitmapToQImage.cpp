#include "BitmapToQImage.h"

#include <utility>

namespace pagrin {
namespace {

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
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* in = bmp.Row(y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bmp.Width(); ++x, in += 4) out[x] = qRgb(in[2], in[1], in[0]);
  }
  return image;
}

}  // namespace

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
  if (format != QImage::Format_BGR888) image.setColorTable(ColourTable(*bmp));
  if (bmp->XPixelsPerMetre() > 0 && bmp->YPixelsPerMetre() > 0) {
    image.setDotsPerMeterX(bmp->XPixelsPerMetre());
    image.setDotsPerMeterY(bmp->YPixelsPerMetre());
  }
  return image;
}

QImage BitmapToQImage(Bitmap&& bmp) {
  return BitmapToQImage(ShareBitmap(std::move(bmp)));
}

}  // namespace pagrin
