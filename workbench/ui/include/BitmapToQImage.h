// Page bitmaps shown by the window layer. The QImage reads the bitmap's own
// pixels where Qt has the same layout (1-bit, 8-bit and 24-bit rows, padded to
// four bytes) and keeps the shared bitmap alive for as long as it does, so a
// 26 MB page is shown without a copy; 32-bit bitmaps, whose unused byte Qt would
// take for alpha, are copied once with the byte set opaque.
#pragma once

#include <QImage>

#include "Bitmap.h"

namespace pagrin {

// Shares the pixels (no copy) for 1-, 8- and 24-bit bitmaps. A null QImage for
// an empty or null bitmap.
QImage BitmapToQImage(const SharedBitmap& bmp);
// Takes the bitmap over (its pixels are moved, not copied).
QImage BitmapToQImage(Bitmap&& bmp);
// Reads the pixels of `bmp` without owning them (32-bit is copied as above):
// valid only while `bmp` lives unchanged; copy it (QPixmap::fromImage,
// QImage::copy) to keep it.
QImage BitmapAsQImage(const Bitmap& bmp);
// Writes the pixels of `area` of `bmp` as opaque RGB into the same place of
// `target`, an RGB32 image at least as large as `bmp` (palette formats through
// their palette). In the calling thread and without allocating: a viewer fills
// its screen copy of a page piece by piece, where the page is painted.
void CopyToRgb32(const Bitmap& bmp, const QRect& area, QImage& target);

}  // namespace pagrin
