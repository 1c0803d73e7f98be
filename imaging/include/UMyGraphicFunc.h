// Page-image routines the workbench applies for display and for page turns:
// resizing into a view or thumbnail, and the lossless quarter turn.
#pragma once

#include "Bitmap.h"

namespace pagrin {

using TBitmap = Bitmap;

// Scales Src into Dst at NewWidth x NewHeight pixels. Src is never changed;
// palettes of 1- and 8-bit sources are expanded while reading. Dst always
// comes back 24 bits per pixel (blue, green, red).
//
// - Any enlargement (W < NewWidth or H < NewHeight, also when the other side
//   shrinks): nearest-neighbour stretch, every target pixel is a source colour.
// - Same size: Dst is a 24-bit copy of Src.
// - Shrinking: a box filter in integer fixed point. Column boundaries are
//   b(0) = 0, b(1) = trunc(W / NewWidth), b(k) = round-half-even(k * W / NewWidth);
//   rows likewise. A cell of n <= 65535 pixels gives (sum * (65535 div n)) shr 16
//   per byte, a larger cell its truncated mean. Sums are 64-bit.
// A NewWidth or NewHeight below 1 is taken as 1. Dst may be the same object as Src.
void ResizeBitmap(const TBitmap& Src, TBitmap& Dst, int NewWidth, int NewHeight);

// Cell boundaries of the shrinking box filter for Size source pixels into
// NewSize cells (NewSize + 1 entries, first 0, last Size). Size >= NewSize >= 1.
std::vector<int> ShrinkBoundaries(int Size, int NewSize);

// Fits a bitmap into MaxSize pixels on its longer side without enlarging it:
// a copy when it fits, else resized to Trunc(factor x side) with the factor
// MaxSize / longer side, computed exactly; no side becomes less than 1 pixel.
void FitBitmapToSize(const Bitmap& Source, Bitmap& Dest, int MaxSize);

// Turns Src by ClockwiseQuarterTurns x 90 degrees clockwise as displayed
// (negative values turn counter-clockwise) into Dst, keeping the pixel format,
// the palette and every pixel: a bilevel page stays bilevel. The horizontal and
// vertical resolutions are swapped with the sides. Returns false, leaving Dst
// untouched, for pixel formats other than 1, 8 and 24 bits. Dst may be Src.
bool TurnBitmap(const TBitmap& Src, int ClockwiseQuarterTurns, TBitmap& Dst);

}  // namespace pagrin
