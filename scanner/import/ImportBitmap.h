// The page bitmap an import writes into (private to the import library).
#pragma once

#include "Bitmap.h"

namespace pagrin {

// Makes `out` a bitmap of the given size and format. One that already is such
// a bitmap keeps its storage (row padding cleared, pixels left to the import,
// which writes every row), so importing page after page into the same bitmap
// touches no fresh memory; anything else is replaced by a new zero-filled one.
void PrepareImportBitmap(Bitmap& out, int width, int height, PixelFormat format);

}  // namespace pagrin
