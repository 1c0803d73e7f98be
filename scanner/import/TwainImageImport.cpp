/*
 * Turns uncompressed DIB data and TWAIN memory transfers into page bitmaps. ImportPackedDib reads
 * a packed DIB's header, colour table and rows, checking their sizes against the input and a byte
 * limit before PrepareImportBitmap sizes the bitmap. MemoryImageAssembler is driven as Begin, then
 * AddStrip for each strip, then Finish. Begin makes a fresh bitmap, AddStrip gathers bytes into
 * one row buffer and hands each full row to CompleteRow, and Finish moves the bitmap out. 4-bit
 * samples, and 2-bit ones in the assembler, are widened to bytes through SampleSpreader's table,
 * and a grey palette becomes grey levels.
 */
#include "TwainImageImport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "AtomicFile.h"
#include "ImportBitmap.h"
#include "LargeMemory.h"
#include "Rounding.h"

namespace pagrin {

// A matching bitmap is reused only when its byte count is also stride × height. With no row
// padding nothing is cleared; otherwise each row's bytes past rowBytes are zeroed.
void PrepareImportBitmap(Bitmap& out, int width, int height, PixelFormat format) {
  const std::size_t stride = Bitmap::StrideFor(width, format);
  if (out.Width() != width || out.Height() != height || out.Format() != format ||
      out.Bytes().size() != stride * static_cast<std::size_t>(height)) {
    out = Bitmap(width, height, format);
    return;
  }
  const std::size_t rowBytes = Bitmap::RowBytesFor(width, format);
  if (rowBytes == stride) return;
  for (int y = 0; y < height; ++y) std::memset(out.Row(y) + rowBytes, 0, stride - rowBytes);
}

namespace {

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Row bytes are padded to 32 bits: width 10 at 4 bits is 40 bits, rounded up to 64, so 8 bytes;
// width 3 at 24 bits gives 12.
uint64_t PaddedRow(uint64_t width, int bits) {
  return (width * static_cast<uint64_t>(bits) + 31) / 32 * 4;
}

// Writes `width` bytes from the rows' source bytes, PerByte pixels each,
// through `table`.
template <int PerByte>
void SpreadThrough(const std::array<std::array<uint8_t, 4>, 256>& table, const uint8_t* src,
                   uint8_t* dst, int width) {
  // Each full source byte gives PerByte output bytes, and the last partial byte gives only the
  // remaining pixels. Example: width 5 with PerByte 2 copies four pixels from two bytes, then
  // pixel 0 of src[2].
  const int whole = width / PerByte;
  for (int i = 0; i < whole; ++i, dst += PerByte) std::memcpy(dst, table[src[i]].data(), PerByte);
  const int rest = width - whole * PerByte;
  for (int k = 0; k < rest; ++k) dst[k] = table[src[whole]][static_cast<std::size_t>(k)];
}

}  // namespace

// A sample's output byte is its palette entry's grey level when every used entry is grey;
// otherwise it is the sample index itself. Samples are read high bits first: at 4 bits, byte 0x3A
// gives 3 then 10; at 2 bits, 0xE4 gives 3, 2, 1, 0.
SampleSpreader::SampleSpreader(int bits, const std::vector<PaletteEntry>& palette) {
  if (bits != 2 && bits != 4) throw std::invalid_argument("only 2- and 4-bit samples are spread");
  bits_ = bits;
  const int values = 1 << bits;
  // Entries past a short palette are black, as the bitmap pads it.
  std::array<PaletteEntry, 16> colour{};
  for (int v = 0; v < values && static_cast<std::size_t>(v) < palette.size(); ++v) {
    colour[static_cast<std::size_t>(v)] = palette[static_cast<std::size_t>(v)];
  }
  toGrey_ = std::all_of(colour.begin(), colour.begin() + values, [](PaletteEntry c) {
    return c.red == c.green && c.green == c.blue;
  });
  std::array<uint8_t, 16> byteOf{};
  for (int v = 0; v < values; ++v) {
    byteOf[static_cast<std::size_t>(v)] =
        toGrey_ ? colour[static_cast<std::size_t>(v)].red : static_cast<uint8_t>(v);
  }
  const int perByte = 8 / bits;
  const unsigned mask = static_cast<unsigned>(values - 1);
  for (unsigned b = 0; b < 256; ++b) {
    for (int i = 0; i < perByte; ++i) {
      const unsigned sample = (b >> (8 - bits * (i + 1))) & mask;
      table_[b][static_cast<std::size_t>(i)] = byteOf[sample];
    }
  }
}

void SampleSpreader::SpreadRow(const uint8_t* src, uint8_t* dst, int width) const {
  if (bits_ == 4) {
    SpreadThrough<2>(table_, src, dst, width);
  } else {
    SpreadThrough<4>(table_, src, dst, width);
  }
}

// On any failed check it returns ok false with a reason and leaves out untouched. The first 12
// bytes are enough for a 12-byte core header, whose fields are 16-bit, whose palette entries are 3
// bytes and which has no compression field.
DibImportResult ImportPackedDib(std::span<const uint8_t> data, Bitmap& out,
                                uint64_t maxImageBytes) {
  DibImportResult r;
  auto fail = [&](const char* why) {
    r.ok = false;
    r.error = why;
    return r;
  };
  if (data.size() < 12) return fail("DIB header truncated");
  const uint8_t* p = data.data();
  const uint32_t headerSize = Load<uint32_t>(p);
  int64_t width = 0, height = 0;
  int bits = 0;
  uint32_t compression = 0, clrUsed = 0;
  int32_t xppm = 0, yppm = 0;
  std::size_t entrySize = 4;
  if (headerSize == 12) {
    width = Load<uint16_t>(p + 4);
    height = Load<int16_t>(p + 6);
    bits = Load<uint16_t>(p + 10);
    entrySize = 3;
  } else if (headerSize >= 40 && headerSize <= 1024) {
    if (data.size() < headerSize) return fail("DIB header truncated");
    width = Load<int32_t>(p + 4);
    height = Load<int32_t>(p + 8);
    bits = Load<uint16_t>(p + 14);
    compression = Load<uint32_t>(p + 16);
    xppm = Load<int32_t>(p + 24);
    yppm = Load<int32_t>(p + 28);
    clrUsed = Load<uint32_t>(p + 32);
  } else {
    return fail("unknown DIB header size");
  }
  if (compression != 0) return fail("compressed DIBs are not supported");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return fail("unsupported DIB bit count");
  }
  // A negative height marks rows stored top first; otherwise the bottom row comes first, which
  // srcRow undoes.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > Bitmap::kMaxDimension ||
      height > Bitmap::kMaxDimension) {
    return fail("DIB size out of range");
  }
  std::size_t entries = 0;
  // Indexed images use clrUsed entries, or the full 2^bits when clrUsed is 0 or the header is a
  // core one, and never more. True-colour info headers may carry up to 256 entries, which are only
  // skipped over.
  if (bits <= 8) {
    const std::size_t full = std::size_t{1} << bits;
    entries = (clrUsed != 0 && headerSize != 12) ? clrUsed : full;
    if (entries > full) return fail("DIB colour table too large");
  } else if (headerSize != 12) {
    if (clrUsed > 256) return fail("DIB colour table too large");
    entries = clrUsed;  // an optional table that true-colour pixels do not use
  }
  const uint64_t tableBytes = entries * entrySize;
  if (headerSize + tableBytes > data.size()) return fail("DIB colour table truncated");
  const uint64_t stride = PaddedRow(static_cast<uint64_t>(width), bits);
  const uint64_t pixelBytes = stride * static_cast<uint64_t>(height);
  // The limit counts the bitmap to be made, where 4-bit rows become 8-bit: width 10 at 4 bits
  // costs 12 bytes per row, not 8.
  const uint64_t ourBytes =
      PaddedRow(static_cast<uint64_t>(width), bits == 4 ? 8 : bits) * static_cast<uint64_t>(height);
  if (ourBytes > maxImageBytes) return fail("DIB too large");
  const uint64_t pixelOffset = headerSize + tableBytes;
  // The last row needs only its pixel bytes, not its padding.
  const uint64_t lastRowBytes = (static_cast<uint64_t>(width) * bits + 7) / 8;
  // Example: width 10 at 24 bits has a stride of 32 and 30 pixel bytes, so height 2 needs
  // pixelOffset + 64 - 32 + 30 = pixelOffset + 62 bytes.
  if (pixelOffset + pixelBytes - stride + lastRowBytes > data.size()) {
    return fail("DIB pixel data truncated");
  }
  std::vector<PaletteEntry> palette;
  for (std::size_t i = 0; i < entries; ++i) {
    const uint8_t* e = p + headerSize + i * entrySize;  // blue, green, red[, reserved]
    palette.push_back(PaletteEntry{e[2], e[1], e[0]});
  }
  const auto w = static_cast<int>(width);
  const auto h = static_cast<int>(height);
  const uint8_t* pixels = p + pixelOffset;
  const std::size_t rowBytes = static_cast<std::size_t>(lastRowBytes);
  // Bottom-up example: with h = 3, top row y = 0 reads stored row 2.
  auto srcRow = [&](int y) {  // y counted from the top
    const int stored = topDown ? y : h - 1 - y;
    return pixels + static_cast<std::size_t>(stored) * stride;
  };
  // 4-bit rows are spread straight into the 8-bit bitmap: the import holds
  // nothing but the bitmap.
  const auto format = bits == 4 ? PixelFormat::pf8bit : static_cast<PixelFormat>(bits);
  const SampleSpreader spreader = bits == 4 ? SampleSpreader(4, palette) : SampleSpreader();
  PrepareImportBitmap(out, w, h, format);
  for (int y = 0; y < h; ++y) {
    if (bits == 4) {
      spreader.SpreadRow(srcRow(y), out.Row(y), w);
    } else {
      std::memcpy(out.Row(y), srcRow(y), rowBytes);
    }
  }
  if (bits == 1) {
    // Padding bits of the last byte carry no pixels.
    if (w & 7) {
      // Example: width 10 leaves 2 pixels in the last byte, so the mask is 0xC0, and its low six
      // bits are cleared in every row.
      const auto mask = static_cast<uint8_t>(0xFF << (8 - (w & 7)));
      for (int y = 0; y < h; ++y) out.Row(y)[rowBytes - 1] &= mask;
    }
    out.SetPalette(palette);
    out.NormalizeBilevel();
  } else if (bits <= 8) {
    // The spreader has already turned a grey 4-bit palette into grey levels, so the grey ramp is
    // set to match them.
    out.SetPalette(spreader.ToGrey() ? GreyRampPalette() : palette);
  }
  out.SetPixelsPerMetre(xppm > 0 ? xppm : 0, yppm > 0 ? yppm : 0);
  // Any 32-bit pixels per metre gives a dots-per-inch value inside int.
  r.dpi = RoundHalfEven<int>(static_cast<double>(xppm) * 2.54 / 100.0).value();
  r.ok = true;
  return r;
}

// On a bad depth, size or over-limit image it returns false with error set and changes no state.
// Example: width 100 at 4 bits keeps 100-byte 8-bit rows plus a 50-byte source row, so the limit
// is checked against 100 × height + 50.
bool MemoryImageAssembler::Begin(int32_t width, int32_t height, int bitsPerPixel, bool rgbOrder,
                                 std::vector<PaletteEntry> palette, std::string& error,
                                 uint64_t maxImageBytes) {
  if (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8 &&
      bitsPerPixel != 24) {
    error = "unsupported bits per pixel";
    return false;
  }
  if (width <= 0 || height <= 0 || width > Bitmap::kMaxDimension ||
      height > Bitmap::kMaxDimension) {
    error = "image size out of range";
    return false;
  }
  // What the assembler holds: the bitmap (2- and 4-bit rows become 8-bit as
  // they arrive) and one source row.
  const bool spread = bitsPerPixel == 2 || bitsPerPixel == 4;
  const int ourBits = spread ? 8 : bitsPerPixel;
  const uint64_t srcRowBytes = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
  if (PaddedRow(static_cast<uint64_t>(width), ourBits) * static_cast<uint64_t>(height) +
          srcRowBytes > maxImageBytes) {
    error = "image too large";
    return false;
  }
  bits_ = bitsPerPixel;
  rgb_ = rgbOrder && bitsPerPixel == 24;
  spreader_ = spread ? SampleSpreader(bitsPerPixel, palette) : SampleSpreader();
  if (spreader_.ToGrey()) palette = GreyRampPalette();
  bitmap_ = Bitmap();  // the previous image goes before the next is made
  // Fresh and zero-filled: rows that never arrive are never touched.
  bitmap_ = Bitmap(width, height, static_cast<PixelFormat>(ourBits));
  if (ourBits == 1 || ourBits == 8) bitmap_.SetPalette(std::move(palette));
  srcRowBytes_ = static_cast<std::size_t>(srcRowBytes);
  rowBuf_.assign(srcRowBytes_, 0);
  rowFill_ = 0;
  rowLength_ = 0;
  row_ = 0;
  return true;
}

// Moves the buffered source row into bitmap row row_, widening 2- and 4-bit samples. With rgb_,
// each triplet's first and third bytes trade places, so R, G, B becomes B, G, R.
void MemoryImageAssembler::CompleteRow() {
  uint8_t* dst = bitmap_.Row(row_);
  if (bits_ == 2 || bits_ == 4) {
    spreader_.SpreadRow(rowBuf_.data(), dst, bitmap_.Width());
  } else {
    std::memcpy(dst, rowBuf_.data(), srcRowBytes_);
    if (rgb_) {
      for (std::size_t i = 0; i + 2 < srcRowBytes_; i += 3) std::swap(dst[i], dst[i + 2]);
    }
  }
  std::fill(rowBuf_.begin(), rowBuf_.end(), 0);
  ++row_;
}

// Rows that report no length, an all-ones length or one shorter than their pixel bytes are taken
// as 32-bit padded. Only the first srcRowBytes_ bytes of each row are kept; the rest is skipped.
// Example: with 30 pixel bytes, rows of 32 and a fresh 50-byte strip, one row completes, 18 bytes
// wait in the buffer, and 1 is returned.
int MemoryImageAssembler::AddStrip(const uint8_t* data, std::size_t bytes, uint32_t bytesPerRow) {
  if (data == nullptr || Complete()) return 0;
  std::size_t length = bytesPerRow;
  if (bytesPerRow == 0 || bytesPerRow == 0xFFFFFFFFu || length < srcRowBytes_) {
    length = static_cast<std::size_t>(PaddedRow(static_cast<uint64_t>(bitmap_.Width()), bits_));
  }
  // A row in progress keeps the length it started with.
  if (rowFill_ == 0 || rowLength_ == 0) rowLength_ = length;
  const int before = row_;
  std::size_t pos = 0;
  while (pos < bytes && !Complete()) {
    const std::size_t take = std::min(bytes - pos, rowLength_ - rowFill_);
    if (rowFill_ < srcRowBytes_) {
      const std::size_t pixelTake = std::min(take, srcRowBytes_ - rowFill_);
      std::memcpy(rowBuf_.data() + rowFill_, data + pos, pixelTake);
    }
    rowFill_ += take;
    pos += take;
    if (rowFill_ == rowLength_) {
      CompleteRow();
      rowFill_ = 0;
      rowLength_ = length;
    }
  }
  return row_ - before;
}

// Leaves an empty bitmap behind. For 1-bit images the last byte of each row that arrived is
// masked, as in ImportPackedDib.
Bitmap MemoryImageAssembler::Finish() {
  Bitmap out = std::move(bitmap_);
  if (bits_ == 1) {
    const int w = out.Width();
    // Only rows that arrived can hold padding bits; the others were never
    // touched and stay so.
    if (w & 7) {
      const auto mask = static_cast<uint8_t>(0xFF << (8 - (w & 7)));
      for (int y = 0; y < row_; ++y) out.Row(y)[out.RowBytes() - 1] &= mask;
    }
    out.NormalizeBilevel();
  }
  bitmap_ = Bitmap();
  return out;
}

// A BMP file is its 14-byte file header and a packed DIB.
constexpr std::size_t kBmpFileHeaderSize = 14;
constexpr const char* kNotBitmapFile = "不是可识别的位图文件：";

// Reads the whole file. A leading BM file header is stripped so the rest reaches ImportNativeImage
// as a packed DIB; data without one is passed on unchanged. Any failure throws runtime_error
// naming the file and the reason.
Bitmap LoadBitmapFile(const std::filesystem::path& file) {
  const std::string bytes = ReadWholeFile(file);
  auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (data.size() >= kBmpFileHeaderSize && data[0] == 'B' && data[1] == 'M')
    data = data.subspan(kBmpFileHeaderSize);
  Bitmap bmp;
  const ImageImportResult result = ImportNativeImage(data, bmp);
  if (!result.ok) throw std::runtime_error(kNotBitmapFile + file.string() + " " + result.error);
  return bmp;
}

}  // namespace pagrin
