/*
 * Holds a pixel grid in one of four formats (1, 8, 24 or 32 bits per pixel), with rows padded to a
 * 4-byte stride, a palette for the 1- and 8-bit formats, and a resolution kept in pixels per
 * metre. The constructor fixes format, size and stride once and allocates zeroed pixel memory;
 * SetPalette and SetDpi adjust the rest. PixelColour reads single pixels, while NormalizeBilevel
 * and ConvertedTo rewrite whole rows. SamePixels and operator== compare only the bits inside each
 * row's width, not the stride padding.
 */
#include "Bitmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pagrin {

// White (255,255,255) gives (255000 + 500) / 1000 = 255, and pure red (255,0,0) gives (76245 +
// 500) / 1000 = 76.
uint8_t GreyOf(uint8_t red, uint8_t green, uint8_t blue) {
  // 0.299 R + 0.587 G + 0.114 B in 1/1000 units, rounded.
  return static_cast<uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

std::vector<PaletteEntry> BilevelPalette() { return {kWhite, kBlack}; }

// Evenly spaced greys from black to white with 2^bits entries; bits outside 1..8 throw.
std::vector<PaletteEntry> GreyRampPalette(int bits) {
  if (bits < 1 || bits > 8) {
    throw std::invalid_argument("no grey ramp of " + std::to_string(bits) + " bits");
  }
  const int top = (1 << bits) - 1;
  std::vector<PaletteEntry> p(static_cast<std::size_t>(top) + 1);
  for (int i = 0; i <= top; ++i) {
    // Rounded division by top. For bits = 2, top = 3, and entries 1..3 get (255+1)/3 = 85,
    // (510+1)/3 = 170 and (765+1)/3 = 255, so the last entry is 255.
    const auto v = static_cast<uint8_t>((i * 255 + top / 2) / top);
    p[static_cast<std::size_t>(i)] = {v, v, v};
  }
  return p;
}

// The format's numeric value serves as bits per pixel, and the result counts only bytes holding
// pixels: width 10 at 1 bit gives (10 + 7) / 8 = 2.
std::size_t Bitmap::RowBytesFor(int width, PixelFormat format) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(format) + 7) / 8;
}

// Rounds the row up to whole 32-bit words: width 10 at 1 bit gives (10 + 31) / 32 * 4 = 4 bytes,
// and width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
std::size_t Bitmap::StrideFor(int width, PixelFormat format) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(format) + 31) / 32 * 4;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) : format_(format) {
  switch (format) {
    case PixelFormat::pf1bit:
    case PixelFormat::pf8bit:
    case PixelFormat::pf24bit:
    case PixelFormat::pf32bit:
      break;
    default:
      throw std::invalid_argument("unsupported pixel format");
  }
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) {
    throw std::invalid_argument("bitmap size out of range: " + std::to_string(width) + " x " +
                                std::to_string(height));
  }
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width, format);
  // LargeBuffer's sized constructor zero-fills, so new pixels are palette index 0 or black in the
  // direct formats.
  data_ = LargeBuffer(stride_ * static_cast<std::size_t>(height));
  if (format == PixelFormat::pf1bit) palette_ = BilevelPalette();
  if (format == PixelFormat::pf8bit) palette_ = GreyRampPalette();
}

void Bitmap::SetPalette(std::vector<PaletteEntry> palette) {
  std::size_t wanted = 0;
  if (format_ == PixelFormat::pf1bit) wanted = 2;
  if (format_ == PixelFormat::pf8bit) wanted = 256;
  // Direct formats keep no palette; a palette longer than wanted is cut by the resize below.
  if (wanted == 0) throw std::logic_error("only 1- and 8-bit bitmaps have a palette");
  // Short palettes (as some files carry) are padded with black.
  palette.resize(wanted, kBlack);
  palette_ = std::move(palette);
}

// Indexing 256 entries relies on the 8-bit palette holding 256 entries, as SetPalette ensures.
bool Bitmap::HasGreyRampPalette() const {
  if (format_ != PixelFormat::pf8bit) return false;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    if (palette_[i] != PaletteEntry{v, v, v}) return false;
  }
  return true;
}

int Bitmap::DpiToPixelsPerMetre(int dpi) {
  // dpi / 0.0254, rounded to the nearest integer, in exact integer arithmetic.
  if (dpi <= 0) return 0;
  // 300 dpi gives (3000000 + 127) / 254 = 11811; the 64-bit product avoids overflow for large dpi.
  return static_cast<int>((static_cast<int64_t>(dpi) * 10000 + 127) / 254);
}

// 11811 gives (2999994 + 5000) / 10000 = 300; a non-positive input means no resolution and yields
// 0.
int Bitmap::PixelsPerMetreToDpi(int ppm) {
  if (ppm <= 0) return 0;
  return static_cast<int>((static_cast<int64_t>(ppm) * 254 + 5000) / 10000);
}

void Bitmap::SetDpi(int dpiX, int dpiY) {
  xppm_ = DpiToPixelsPerMetre(dpiX);
  yppm_ = DpiToPixelsPerMetre(dpiY);
}

// x and y are not checked and must lie inside the bitmap. Direct formats store blue, green, red in
// that order, and the fourth byte of 32-bit pixels is ignored.
PaletteEntry Bitmap::PixelColour(int x, int y) const {
  const uint8_t* row = Row(y);
  switch (format_) {
    case PixelFormat::pf1bit:
      return palette_[Bit(x, y) ? 1 : 0];
    case PixelFormat::pf8bit:
      return palette_[row[x]];
    case PixelFormat::pf24bit:
      return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    case PixelFormat::pf32bit:
      return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
  }
  return kBlack;
}

// Leaves a 1-bit bitmap with the white/black palette and bit 1 meaning ink (grey below 128): ink
// at index 0 inverts every byte, two entries of the same kind flood each row with that kind, and
// the standard order keeps the pixels.
void Bitmap::NormalizeBilevel() {
  if (format_ != PixelFormat::pf1bit) return;
  const bool ink0 = GreyOf(palette_[0]) < 128;
  const bool ink1 = GreyOf(palette_[1]) < 128;
  palette_ = BilevelPalette();
  if (ink1 && !ink0) return;  // already bit 1 = ink
  if (Empty()) return;        // no pixel memory to touch
  const std::size_t rowBytes = RowBytes();
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = Row(y);
    // Inversion also sets padding bits, which the tail mask below clears again.
    if (ink0 && !ink1) {
      for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    } else {
      // Both entries the same kind: every pixel becomes that kind.
      std::memset(row, ink0 ? 0xFF : 0x00, rowBytes);
    }
  }
  // Keep the padding bits of the last byte clear so equal images compare equal.
  const int tailBits = width_ & 7;
  if (tailBits != 0) {
    // Width 10 leaves tailBits = 2 and mask 0xFF << 6 = 0xC0, keeping the two pixel bits at the
    // top of the last byte.
    const auto mask = static_cast<uint8_t>(0xFF << (8 - tailBits));
    for (int y = 0; y < height_; ++y) Row(y)[rowBytes - 1] &= mask;
  }
}

// Each pixel yields a grey, used for 1- and 8-bit targets, and a colour, used for 24- and 32-bit
// targets; a 1-bit target turns grey below 128 into ink bits of the white/black palette.
Bitmap Bitmap::ConvertedTo(PixelFormat target) const {
  if (target == format_) return *this;
  Bitmap out(width_, height_, target);
  out.xppm_ = xppm_;
  out.yppm_ = yppm_;
  // An empty source still yields a bitmap of the target format with the source's resolution.
  if (Empty()) return out;

  // Grey or colour value of each pixel, computed through a per-index table for
  // palette formats so that whole pages convert quickly.
  uint8_t greyOfIndex[256] = {};
  // Palettes hold 2 or 256 entries, so the table never overflows; direct formats never read it.
  for (std::size_t i = 0; i < palette_.size(); ++i) greyOfIndex[i] = GreyOf(palette_[i]);

  for (int y = 0; y < height_; ++y) {
    const uint8_t* src = Row(y);
    uint8_t* dst = out.Row(y);
    for (int x = 0; x < width_; ++x) {
      uint8_t grey;
      PaletteEntry colour;
      switch (format_) {
        case PixelFormat::pf1bit: {
          // The leftmost pixel is the high bit: x = 10 reads bit 7 - 2 = 5 of byte 1.
          const int idx = (src[x >> 3] >> (7 - (x & 7))) & 1;
          grey = greyOfIndex[idx];
          colour = palette_[idx];
          break;
        }
        case PixelFormat::pf8bit:
          grey = greyOfIndex[src[x]];
          colour = palette_[src[x]];
          break;
        case PixelFormat::pf24bit:
          colour = {src[3 * x + 2], src[3 * x + 1], src[3 * x]};
          grey = GreyOf(colour);
          break;
        default:
          colour = {src[4 * x + 2], src[4 * x + 1], src[4 * x]};
          grey = GreyOf(colour);
          break;
      }
      switch (target) {
        case PixelFormat::pf1bit:
          // Only ink bits are set, since the target's pixel memory starts zeroed, that is, all
          // white.
          if (grey < 128) dst[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
          break;
        case PixelFormat::pf8bit:
          dst[x] = grey;
          break;
        case PixelFormat::pf24bit:
          dst[3 * x] = colour.blue;
          dst[3 * x + 1] = colour.green;
          dst[3 * x + 2] = colour.red;
          break;
        case PixelFormat::pf32bit:
          dst[4 * x] = colour.blue;
          dst[4 * x + 1] = colour.green;
          dst[4 * x + 2] = colour.red;
          dst[4 * x + 3] = 0xFF;
          break;
      }
    }
  }
  return out;
}

bool Bitmap::SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width_ != b.width_ || a.height_ != b.height_ || a.format_ != b.format_ ||
      a.palette_ != b.palette_) {
    return false;
  }
  if (a.Empty()) return true;  // no pixel memory to compare
  // Width 10 at 1 bit gives fullBytes 1, tailBits 2 and mask 0xC0, so neither padding bits nor
  // stride bytes affect the result.
  const std::size_t fullBytes = static_cast<std::size_t>(a.width_) * a.BitsPerPixel() / 8;
  const int tailBits = static_cast<int>(static_cast<std::size_t>(a.width_) * a.BitsPerPixel() % 8);
  const auto tailMask = static_cast<uint8_t>(0xFF << (8 - tailBits));
  for (int y = 0; y < a.height_; ++y) {
    if (std::memcmp(a.Row(y), b.Row(y), fullBytes) != 0) return false;
    if (tailBits != 0 && ((a.Row(y)[fullBytes] ^ b.Row(y)[fullBytes]) & tailMask) != 0) {
      return false;
    }
  }
  return true;
}

// Resolution counts here, but SamePixels ignores it.
bool operator==(const Bitmap& a, const Bitmap& b) {
  return a.xppm_ == b.xppm_ && a.yppm_ == b.yppm_ && Bitmap::SamePixels(a, b);
}

}  // namespace pagrin
