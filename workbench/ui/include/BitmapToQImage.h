// Page bitmaps shown by widgets: the core's bitmap type seen as a QImage.
//
// 1-, 8- and 24-bit bitmaps are shown without copying their pixels (their rows
// are already padded to four bytes as QImage wants); 32-bit bitmaps are copied
// once because their fourth byte is unused, not an opaque alpha.
#pragma once

#include <QImage>

#include "Bitmap.h"

namespace pagrin {

// An image over the pixels of `bmp`, which it keeps alive.
QImage BitmapToQImage(SharedBitmap bmp);

// An image over the pixels of `bmp` that does not own them: valid only while
// `bmp` lives unchanged. Copy it (QPixmap::fromImage, QImage::copy) to keep it.
QImage BitmapAsQImage(const Bitmap& bmp);

}  // namespace pagrin
