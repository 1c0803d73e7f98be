// The bitmap value type shared by every layer below the user interface.
//
// Rows are stored top-down (row 0 is the top of the image), each row padded to a
// multiple of four bytes as device-independent bitmaps are. 24-bit pixels are
// blue, green, red bytes; 32-bit pixels are blue, green, red and an unused byte.
// 1- and 8-bit bitmaps carry a palette. The pixels live in large-block memory
// (LargeMemory.h), so a new page-sized bitmap faults in by huge pages. A 1-bit bitmap in normal form has the
// palette {white, black}: bit value 1 is black ink (most significant bit is the
// leftmost pixel). Pixels arriving with the other polarity are converted by
// colour with `NormalizeBilevel`, never relabelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "LargeMemory.h"

namespace pagrin {

enum class PixelFormat : int { pf1bit = 1, pf8bit = 8, pf24bit = 24, pf32bit = 32 };

struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

inline constexpr PaletteEntry kWhite{255, 255, 255};
inline constexpr PaletteEntry kBlack{0, 0, 0};

// Grey value of a colour (ITU-R BT.601 weights, rounded), 0 black .. 255 white.
uint8_t GreyOf(uint8_t red, uint8_t green, uint8_t blue);
inline uint8_t GreyOf(PaletteEntry c) { return GreyOf(c.red, c.green, c.blue); }

class Bitmap {
 public:
  // Largest width or height accepted; keeps width * height * 4 far below 2^63
  // and rejects absurd sizes from outside data before any allocation.
  static constexpr int kMaxDimension = 1 << 17;

  Bitmap() = default;
  // A bitmap of the given size filled with zero bytes: white for 1-bit (palette
  // {white, black}), black for the other formats; 8-bit gets a grey ramp palette.
  // Throws std::invalid_argument for negative or oversized dimensions.
  Bitmap(int width, int height, PixelFormat format);

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelFormat Format() const { return format_; }
  int BitsPerPixel() const { return static_cast<int>(format_); }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Bytes between the starts of two rows (multiple of four).
  std::size_t Stride() const { return stride_; }
  // Bytes of pixel data in one row, without the padding.
  std::size_t RowBytes() const { return RowBytesFor(width_, format_); }
  static std::size_t RowBytesFor(int width, PixelFormat format);
  static std::size_t StrideFor(int width, PixelFormat format);

  uint8_t* Row(int y) { return data_.data() + static_cast<std::size_t>(y) * stride_; }
  const uint8_t* Row(int y) const { return data_.data() + static_cast<std::size_t>(y) * stride_; }
  std::span<uint8_t> Bytes() { return data_; }
  std::span<const uint8_t> Bytes() const { return data_; }

  // Palette of 1-bit (2 entries) and 8-bit (256 entries) bitmaps; empty otherwise.
  const std::vector<PaletteEntry>& Palette() const { return palette_; }
  void SetPalette(std::vector<PaletteEntry> palette);
  // True for an 8-bit bitmap whose palette is the grey ramp 0..255.
  bool HasGreyRampPalette() const;

  // Resolution in pixels per metre (0 when unknown). 200 dpi is 7874.
  int XPixelsPerMetre() const { return xppm_; }
  int YPixelsPerMetre() const { return yppm_; }
  void SetPixelsPerMetre(int x, int y) {
    xppm_ = x;
    yppm_ = y;
  }
  // Sets the resolution from dots per inch, rounding to the nearest whole pixel per metre.
  void SetDpi(int dpiX, int dpiY);
  static int DpiToPixelsPerMetre(int dpi);
  static int PixelsPerMetreToDpi(int ppm);

  // 1-bit access: true where the pixel's bit is set.
  bool Bit(int x, int y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void SetBit(int x, int y, bool on) {
    uint8_t& b = Row(y)[x >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
    b = on ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
  }

  // Colour of a pixel in any format (palette looked up).
  PaletteEntry PixelColour(int x, int y) const;

  // Brings a 1-bit bitmap into normal form: palette {white, black}, bit 1 = black.
  // Each palette entry counts as ink when it is darker than mid-grey; a source
  // whose palette has black at index 0 has its bits inverted. No-op otherwise.
  void NormalizeBilevel();

  // Returns a copy converted to another format. To 1-bit: grey below 128 is ink.
  // To 8-bit: grey ramp values (the result has the grey ramp palette). To 24/32-bit:
  // palette colours expanded. Resolution is kept.
  Bitmap ConvertedTo(PixelFormat target) const;

  // Equal size, format, palette, resolution and pixels (row padding is ignored).
  friend bool operator==(const Bitmap& a, const Bitmap& b);
  // Equal size, format, palette and pixels; resolution is not compared.
  static bool SamePixels(const Bitmap& a, const Bitmap& b);

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::pf24bit;
  std::size_t stride_ = 0;
  int xppm_ = 0;
  int yppm_ = 0;
  std::vector<PaletteEntry> palette_;
  LargeBuffer data_;  // page-sized: large-block memory
};

// A bitmap held by several owners at once (the scanned-page store, a document
// page, the viewer's current image) without copying its pixels. A shared
// bitmap is never changed in place: an owner that changes its image makes a
// new bitmap and points at that one, so the other owners keep theirs.
using SharedBitmap = std::shared_ptr<const Bitmap>;
inline SharedBitmap ShareBitmap(Bitmap bmp) {
  return std::make_shared<const Bitmap>(std::move(bmp));
}

// Default palettes.
std::vector<PaletteEntry> BilevelPalette();  // {white, black}
// The greys of a grey image of `bits` bits per pixel (1 to 8; others throw
// std::invalid_argument): 2^bits evenly spaced, index 0 black, the last white,
// value v grey v * 255 / (2^bits - 1) rounded. At 8 bits the 256 greys of
// 8-bit bitmaps, index = grey value.
std::vector<PaletteEntry> GreyRampPalette(int bits = 8);

}  // namespace pagrin
