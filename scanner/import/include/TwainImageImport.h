// Turning image data a source hands over into our bitmap type: packed DIBs and
// TIFF files from native transfers (and file transfers' BMP files), and the
// strips of a memory transfer. All sizes come from outside and are checked
// before use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Bitmap.h"

namespace pagrin {

// Largest image accepted from a source, in bytes an import holds for it at
// once: our bitmap, and for a memory transfer one row of the source besides.
inline constexpr uint64_t kMaxTwainImageBytes = uint64_t{1} << 30;

struct ImageImportResult {
  bool ok = false;
  std::string error;
  int dpi = 0;  // horizontal resolution in dots per inch, halves to even
};
using DibImportResult = ImageImportResult;

// Decodes a packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table,
// pixel rows bottom-up or top-down) of BI_RGB 1, 4, 8, 24 or 32 bits per pixel.
// The colour table has biClrUsed entries (0 means 2^bits for up to 8 bits); a
// biSizeImage of 0 or one larger than the data is ignored and the rows are
// taken from the header's size, which must fit in `data`. 4-bit images become
// 8-bit as SampleSpreader says (grey levels under the grey ramp when the
// colour table holds greys only); 1-bit images leave with bit 1 = black. The
// dpi is biXPelsPerMeter * 2.54 / 100.
//
// Every import into a bitmap that already has the image's size and format
// writes into its storage instead of allocating a new one: a caller that
// imports page after page into the same bitmap touches no fresh memory.
DibImportResult ImportPackedDib(std::span<const uint8_t> data, Bitmap& out,
                                uint64_t maxImageBytes = kMaxTwainImageBytes);

// True when `data` starts with a TIFF header (either byte order).
bool IsTiff(std::span<const uint8_t> data);

// Decodes the first image of a TIFF file (baseline TIFF 6.0, strips, either
// byte order): uncompressed, PackBits, LZW (also with horizontal prediction)
// or CCITT Group 4; 1-bit (either photometric), 2- and 4-bit grey (either
// photometric), 8-bit grey or palette, 24-bit RGB. Tiles, planar storage and
// other depths are refused. Offsets and counts are checked against `data`, and
// no strip decodes beyond the rows it holds. 1-bit images leave with bit 1 =
// black, grey ones with the grey ramp palette: grey of 2 and 4 bits becomes
// 8-bit as it is decoded, sample v of n bits (BlackIsZero) as grey
// v * 255 / (2^n - 1) (SampleSpreader). The dpi is XResolution in inches.
ImageImportResult ImportTiff(std::span<const uint8_t> data, Bitmap& out,
                             uint64_t maxImageBytes = kMaxTwainImageBytes);

// A native transfer's image: a TIFF file or a packed DIB, told apart by their
// first bytes.
ImageImportResult ImportNativeImage(std::span<const uint8_t> data, Bitmap& out,
                                    uint64_t maxImageBytes = kMaxTwainImageBytes);

// Reads a bitmap file (BMP, also TIFF); raises std::runtime_error with the
// reason when the file cannot be read or decoded.
Bitmap LoadBitmapFile(const std::filesystem::path& file);

// Spreads rows of 2- or 4-bit samples (the leftmost pixel in the high bits of
// a byte) to one byte a pixel of an 8-bit bitmap. When every palette entry a
// sample can reach is a grey (entries past a short palette count as black, as
// the bitmap pads them), each sample becomes its grey and the bitmap takes the
// plain grey ramp: a grey image of n bits, whose palette is GreyRampPalette(n),
// arrives as the 8-bit grey page the writers and the page analysis read grey
// values from, with white where the source has white. With any other palette
// the samples stay indexes into it.
class SampleSpreader {
 public:
  SampleSpreader() = default;
  // Throws std::invalid_argument for depths other than 2 and 4.
  SampleSpreader(int bits, const std::vector<PaletteEntry>& palette);
  // True when samples become greys (the bitmap then has the grey ramp).
  bool ToGrey() const { return toGrey_; }
  // Writes `width` bytes to `dst` from the samples at `src`; they do not overlap.
  void SpreadRow(const uint8_t* src, uint8_t* dst, int width) const;

 private:
  int bits_ = 4;
  bool toGrey_ = false;
  std::array<std::array<uint8_t, 4>, 256> table_{};  // the bytes of each source byte
};

// Collects the strips of one memory transfer into a bitmap. Rows arrive as a
// continuous stream of rows of the source's BytesPerRow bytes each (a strip may
// end inside a row); bytes past the last row are dropped.
class MemoryImageAssembler {
 public:
  // Sets up the bitmap of 1, 2, 4, 8 or 24 bits per pixel; false (with
  // `error`) for sizes or depths it cannot take. `palette` is what the samples
  // of 1 to 8 bits stand for (a grey image of n bits: GreyRampPalette(n)); 2-
  // and 4-bit rows are spread as SampleSpreader says.
  bool Begin(int32_t width, int32_t height, int bitsPerPixel, bool rgbOrder,
             std::vector<PaletteEntry> palette, std::string& error,
             uint64_t maxImageBytes = kMaxTwainImageBytes);
  // Takes one strip. `bytesPerRow` is the strip's BytesPerRow; 0, the
  // don't-care value or one shorter than the pixel data of a row means the
  // padded row length. Returns the number of rows completed by this strip.
  int AddStrip(const uint8_t* data, std::size_t bytes, uint32_t bytesPerRow);
  int RowsDone() const { return row_; }
  bool Complete() const { return row_ >= bitmap_.Height(); }
  // Brings 1-bit to normal form and moves the result out (2- and 4-bit rows
  // became 8-bit as each arrived).
  Bitmap Finish();
  const Bitmap& Current() const { return bitmap_; }
  void SetPixelsPerMetre(int x, int y) { bitmap_.SetPixelsPerMetre(x, y); }

 private:
  void CompleteRow();

  Bitmap bitmap_;
  int bits_ = 0;
  bool rgb_ = false;
  SampleSpreader spreader_;  // 2- and 4-bit rows
  std::size_t srcRowBytes_ = 0;  // pixel bytes of one source row
  LargeVector<uint8_t> rowBuf_;  // the row being filled
  std::size_t rowFill_ = 0;      // bytes of the current source row received
  std::size_t rowLength_ = 0;    // BytesPerRow in force
  int row_ = 0;
};

}  // namespace pagrin
