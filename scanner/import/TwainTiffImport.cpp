// The TIFF files that sources on this platform hand over in native transfers:
// the first image directory, read with bounds checks on every offset and
// count, strips decoded by our own codecs into the page bitmap.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "ImportBitmap.h"
#include "LargeMemory.h"
#include "Rounding.h"
#include "TwainImageImport.h"
#include "TwainTiffCodecs.h"

namespace pagrin {
namespace {

// Tags of the image directory that the import reads.
enum Tag : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kStripOffsets = 273,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfiguration = 284,
  kResolutionUnit = 296,
  kPredictor = 317,
  kColorMap = 320,
  kTileWidth = 322,
};

enum Compression : uint32_t {
  kNone = 1,
  kCcittG4 = 4,
  kLzw = 5,
  kPackBits = 32773,
};

enum Photometric : uint32_t { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3 };

// Entries read from a directory; more are ignored, and a directory claiming
// more than its file can hold is refused anyway.
constexpr uint32_t kMaxEntries = 4096;

struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t valueOffset = 0;  // where the values start in the file
};

class TiffReader {
 public:
  explicit TiffReader(std::span<const uint8_t> data) : data_(data) {}

  bool ReadHeader(uint32_t& ifd) {
    if (data_.size() < 8) return false;
    if (data_[0] == 'I' && data_[1] == 'I') {
      big_ = false;
    } else if (data_[0] == 'M' && data_[1] == 'M') {
      big_ = true;
    } else {
      return false;
    }
    if (U16(2) != 42) return false;
    ifd = U32(4);
    return true;
  }

  // Reads the directory at `offset` into `entries_`.
  bool ReadDirectory(uint32_t offset) {
    if (!Fits(offset, 2)) return false;
    const uint32_t count = U16(offset);
    if (!Fits(uint64_t{offset} + 2, uint64_t{count} * 12)) return false;
    for (uint32_t i = 0; i < count && i < kMaxEntries; ++i) {
      const uint64_t at = uint64_t{offset} + 2 + uint64_t{i} * 12;
      Entry e;
      const uint16_t tag = U16(at);
      e.type = U16(at + 2);
      e.count = U32(at + 4);
      const uint64_t bytes = uint64_t{TypeSize(e.type)} * e.count;
      e.valueOffset = bytes <= 4 ? at + 8 : U32(at + 8);
      if (TypeSize(e.type) == 0 || !Fits(e.valueOffset, bytes)) continue;  // unusable entry
      entries_.emplace_back(tag, e);
    }
    return true;
  }

  const Entry* Find(uint16_t tag) const {
    for (const auto& [t, e] : entries_) {
      if (t == tag) return &e;
    }
    return nullptr;
  }

  // The i-th value of an integer entry (BYTE, SHORT or LONG).
  std::optional<uint32_t> Value(const Entry& e, uint32_t i) const {
    if (i >= e.count) return std::nullopt;
    switch (e.type) {
      case 1:  // BYTE
        return data_[e.valueOffset + i];
      case 3:  // SHORT
        return U16(e.valueOffset + uint64_t{i} * 2);
      case 4:  // LONG
        return U32(e.valueOffset + uint64_t{i} * 4);
      default:
        return std::nullopt;
    }
  }
  std::optional<uint32_t> Value(uint16_t tag, uint32_t i = 0) const {
    const Entry* e = Find(tag);
    return e ? Value(*e, i) : std::nullopt;
  }
  uint32_t ValueOr(uint16_t tag, uint32_t fallback) const { return Value(tag).value_or(fallback); }
  // A RATIONAL as a number (0 when absent or not a positive fraction).
  double Rational(uint16_t tag) const {
    const Entry* e = Find(tag);
    if (e == nullptr || e->type != 5 || e->count < 1) return 0;
    const uint32_t num = U32(e->valueOffset), den = U32(e->valueOffset + 4);
    return den == 0 ? 0 : static_cast<double>(num) / den;
  }

  bool Fits(uint64_t offset, uint64_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }
  std::span<const uint8_t> Bytes(uint64_t offset, uint64_t length) const {
    return data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }
  std::size_t Size() const { return data_.size(); }

 private:
  static uint32_t TypeSize(uint16_t type) {
    switch (type) {
      case 1:  // BYTE
      case 2:  // ASCII
      case 6:  // SBYTE
      case 7:  // UNDEFINED
        return 1;
      case 3:  // SHORT
      case 8:  // SSHORT
        return 2;
      case 4:   // LONG
      case 9:   // SLONG
      case 11:  // FLOAT
      case 13:  // IFD
        return 4;
      case 5:   // RATIONAL
      case 10:  // SRATIONAL
      case 12:  // DOUBLE
        return 8;
      default:
        return 0;
    }
  }
  uint16_t U16(uint64_t at) const {
    const uint8_t* p = data_.data() + at;
    return big_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(uint64_t at) const {
    const uint8_t* p = data_.data() + at;
    return big_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  }

  std::span<const uint8_t> data_;
  bool big_ = false;
  std::vector<std::pair<uint16_t, Entry>> entries_;
};

// What the directory says about the image, checked to be a kind we take.
struct TiffLayout {
  uint32_t width = 0, height = 0;
  int bits = 0;         // per pixel in the file: 1, 2, 4, 8 or 24
  bool spread = false;  // grey of 2 or 4 bits, which becomes grey levels of an 8-bit bitmap
  uint32_t photometric = 0;
  uint32_t compression = kNone;
  bool reverseBits = false;  // FillOrder 2: least significant bit first
  bool predictor = false;    // horizontal differencing
  uint32_t rowsPerStrip = 0;
  std::size_t rowBytes = 0;   // bytes of one decoded row
  double xdpi = 0, ydpi = 0;  // 0 when unknown
};

const char* ReadLayout(const TiffReader& tiff, TiffLayout& l) {
  if (tiff.Find(kTileWidth) != nullptr) return "tiled TIFF images are not supported";
  const auto width = tiff.Value(kImageWidth), height = tiff.Value(kImageLength);
  if (!width || !height) return "TIFF image size missing";
  l.width = *width;
  l.height = *height;
  if (l.width == 0 || l.height == 0 || l.width > static_cast<uint32_t>(Bitmap::kMaxDimension) ||
      l.height > static_cast<uint32_t>(Bitmap::kMaxDimension)) {
    return "TIFF image size out of range";
  }
  const uint32_t samples = tiff.ValueOr(kSamplesPerPixel, 1);
  const uint32_t sampleBits = tiff.ValueOr(kBitsPerSample, 1);
  if (samples != 1 && samples != 3) return "unsupported TIFF pixel layout";
  for (uint32_t i = 1; i < samples; ++i) {
    if (tiff.Value(kBitsPerSample, i).value_or(sampleBits) != sampleBits) {
      return "TIFF samples of different sizes are not supported";
    }
  }
  if (samples > 1 && tiff.ValueOr(kPlanarConfiguration, 1) != 1) {
    return "planar TIFF images are not supported";
  }
  l.photometric = tiff.ValueOr(kPhotometric, kWhiteIsZero);
  const bool bilevel = samples == 1 && sampleBits == 1;
  const bool eightBit = samples == 1 && sampleBits == 8;
  const bool rgb = samples == 3 && sampleBits == 8 && l.photometric == kRgb;
  l.spread = samples == 1 && (sampleBits == 2 || sampleBits == 4) &&
             (l.photometric == kWhiteIsZero || l.photometric == kBlackIsZero);
  if (!(bilevel || eightBit || rgb || l.spread) || (!rgb && l.photometric > kPalette) ||
      (!rgb && l.photometric == kRgb)) {
    return "unsupported TIFF pixel layout";
  }
  l.bits = rgb ? 24 : static_cast<int>(sampleBits);
  l.compression = tiff.ValueOr(kCompression, kNone);
  if (l.compression != kNone && l.compression != kPackBits && l.compression != kLzw &&
      l.compression != kCcittG4) {
    return "unsupported TIFF compression";
  }
  if (l.compression == kCcittG4 && !bilevel) return "CCITT data must be bilevel";
  const uint32_t predictor = tiff.ValueOr(kPredictor, 1);
  if (predictor == 2 && sampleBits == 8) {
    l.predictor = true;
  } else if (predictor != 1) {
    return "unsupported TIFF predictor";
  }
  l.reverseBits = tiff.ValueOr(kFillOrder, 1) == 2;
  // 0 or more than the image (2^32 - 1 is common) mean one strip.
  l.rowsPerStrip = tiff.ValueOr(kRowsPerStrip, l.height);
  if (l.rowsPerStrip == 0 || l.rowsPerStrip > l.height) l.rowsPerStrip = l.height;
  l.rowBytes = (static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.bits) + 7) / 8;
  // Resolution per inch (unit 2, the default) or per centimetre (3).
  const uint32_t unit = tiff.ValueOr(kResolutionUnit, 2);
  const double perInch = unit == 2 ? 1 : (unit == 3 ? 2.54 : 0);
  l.xdpi = tiff.Rational(kXResolution) * perInch;
  l.ydpi = tiff.Rational(kYResolution) * perInch;
  return nullptr;
}

uint8_t Reversed(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The format of the page bitmap: grey of 2 or 4 bits becomes 8-bit.
PixelFormat FormatOf(const TiffLayout& l) {
  return l.spread ? PixelFormat::pf8bit : static_cast<PixelFormat>(l.bits);
}

// What decoding keeps from one strip to the next.
struct StripScratch {
  LargeVector<uint8_t> reversed;  // a whole page for single-strip files; each byte written
  TiffLzwDecoder lzw;
  SampleSpreader spreader;   // grey of 2 or 4 bits: sample to 8-bit grey
  LargeVector<uint8_t> row;  // the packed row being spread
};

// The spreader of a grey layout of 2 or 4 bits: its samples stand for evenly
// spaced greys, black at 0 (BlackIsZero) or at the highest value (WhiteIsZero).
SampleSpreader GreySpreader(const TiffLayout& l) {
  std::vector<PaletteEntry> greys = GreyRampPalette(l.bits);
  if (l.photometric == kWhiteIsZero) std::reverse(greys.begin(), greys.end());
  return SampleSpreader(l.bits, greys);
}

// Decodes one strip of `rows` rows into the bitmap from row `first` on.
// False when the strip yields fewer bytes than its rows need.
bool DecodeStrip(const TiffLayout& l, std::span<const uint8_t> raw, uint32_t first, uint32_t rows,
                 StripScratch& scratch, Bitmap& bmp) {
  if (l.reverseBits) {
    scratch.reversed.resize(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) scratch.reversed[i] = Reversed(raw[i]);
    raw = scratch.reversed;
  }
  const std::size_t stride = bmp.Stride();
  uint8_t* dst = bmp.Row(static_cast<int>(first));
  if (l.compression == kCcittG4) {
    // The decoder writes padded rows itself.
    return DecodeCcittG4(raw, static_cast<int>(l.width), static_cast<int>(rows),
                         {dst, stride * rows}, stride) == static_cast<int>(rows);
  }
  // The other codecs produce the rows back to back; they are decoded into the
  // bitmap's own memory and then moved apart to its row length, last row first.
  const std::span<uint8_t> packed(dst, l.rowBytes * rows);
  switch (l.compression) {
    case kNone:
      if (raw.size() < packed.size()) return false;
      std::memcpy(packed.data(), raw.data(), packed.size());
      break;
    case kPackBits:
      if (DecodePackBits(raw, packed) != packed.size()) return false;
      break;
    case kLzw:
      if (scratch.lzw.Decode(raw, packed) != packed.size()) return false;
      break;
    default:
      return false;
  }
  if (l.predictor) {
    const std::size_t step = static_cast<std::size_t>(l.bits / 8);
    for (uint32_t y = 0; y < rows; ++y) {
      uint8_t* row = dst + y * l.rowBytes;
      for (std::size_t i = step; i < l.rowBytes; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
      }
    }
  }
  if (l.bits == 24) {
    // Blue, green, red, while the strip is still in the cache.
    uint8_t* p = dst;
    for (std::size_t n = l.rowBytes * rows / 3; n > 0; --n, p += 3) std::swap(p[0], p[2]);
  }
  if (l.spread) {
    // Last row first, each copied out before it is spread over its 8-bit row:
    // that row starts at or after the packed row's start, so it never reaches
    // the packed rows above it.
    const auto width = static_cast<std::size_t>(l.width);
    for (uint32_t y = rows; y-- > 0;) {
      std::memcpy(scratch.row.data(), dst + y * l.rowBytes, l.rowBytes);
      scratch.spreader.SpreadRow(scratch.row.data(), dst + y * stride, static_cast<int>(l.width));
      std::memset(dst + y * stride + width, 0, stride - width);
    }
  } else if (stride != l.rowBytes) {
    for (uint32_t y = rows; y-- > 0;) {
      std::memmove(dst + y * stride, dst + y * l.rowBytes, l.rowBytes);
      std::memset(dst + y * stride + l.rowBytes, 0, stride - l.rowBytes);
    }
  }
  return true;
}

// The colour map of a palette image: three runs of 2^bits 16-bit values. Maps
// written with 8-bit values (no entry above 255) are taken as they are.
std::optional<std::vector<PaletteEntry>> ReadColorMap(const TiffReader& tiff, int bits) {
  const Entry* e = tiff.Find(kColorMap);
  const uint32_t n = 1u << bits;
  if (e == nullptr || e->type != 3 || e->count < 3 * n) return std::nullopt;
  std::vector<uint32_t> v(3 * n);
  bool wide = false;
  for (uint32_t i = 0; i < 3 * n; ++i) {
    v[i] = tiff.Value(*e, i).value_or(0);
    wide = wide || v[i] > 255;
  }
  std::vector<PaletteEntry> palette(n);
  for (uint32_t i = 0; i < n; ++i) {
    auto scale = [&](uint32_t x) { return static_cast<uint8_t>(wide ? x >> 8 : x); };
    palette[i] = {scale(v[i]), scale(v[n + i]), scale(v[2 * n + i])};
  }
  return palette;
}

// Brings the decoded rows into our pixel conventions: bilevel bit 1 = black,
// grey values with 0 = black (colour is in blue, green, red order already).
bool FinishPixels(const TiffReader& tiff, const TiffLayout& l, Bitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  if (l.bits == 24) return true;  // turned into blue, green, red strip by strip
  if (l.spread) {
    bmp.SetPalette(GreyRampPalette());  // spread to greys with 0 = black strip by strip
    return true;
  }
  if (l.photometric == kPalette) {
    auto palette = ReadColorMap(tiff, l.bits);
    if (!palette) return false;
    bmp.SetPalette(std::move(*palette));
  } else if (l.bits == 8) {
    if (l.photometric == kWhiteIsZero) {
      for (int y = 0; y < h; ++y) {
        uint8_t* row = bmp.Row(y);
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
      }
    }
    bmp.SetPalette(GreyRampPalette());
  } else {
    // WhiteIsZero: bit 1 is already black; BlackIsZero has the other polarity.
    bmp.SetPalette(l.photometric == kWhiteIsZero ? BilevelPalette()
                                                 : std::vector<PaletteEntry>{kBlack, kWhite});
  }
  if (l.bits == 1) {
    bmp.NormalizeBilevel();
    if (w & 7) {
      const auto mask = static_cast<uint8_t>(0xFF << (8 - (w & 7)));
      for (int y = 0; y < h; ++y) bmp.Row(y)[l.rowBytes - 1] &= mask;
    }
  }
  return true;
}

}  // namespace

bool IsTiff(std::span<const uint8_t> data) {
  return data.size() >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                              (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
}

ImageImportResult ImportTiff(std::span<const uint8_t> data, Bitmap& out, uint64_t maxImageBytes) {
  ImageImportResult r;
  auto fail = [&](const char* why) {
    r.ok = false;
    r.error = why;
    return r;
  };
  TiffReader tiff(data);
  uint32_t ifd = 0;
  if (!tiff.ReadHeader(ifd)) return fail("not a TIFF file");
  if (!tiff.ReadDirectory(ifd)) return fail("TIFF directory outside the file");
  TiffLayout l;
  if (const char* why = ReadLayout(tiff, l)) return fail(why);
  // What the import holds: the bitmap, and for grey of 2 or 4 bits one
  // packed row besides.
  const PixelFormat format = FormatOf(l);
  if (static_cast<uint64_t>(Bitmap::StrideFor(static_cast<int>(l.width), format)) * l.height +
          (l.spread ? l.rowBytes : 0) >
      maxImageBytes) {
    return fail("TIFF image too large");
  }
  const Entry* offsets = tiff.Find(kStripOffsets);
  const Entry* counts = tiff.Find(kStripByteCounts);
  const uint32_t strips = (l.height - 1) / l.rowsPerStrip + 1;
  if (offsets == nullptr || offsets->count < strips) return fail("TIFF strip offsets missing");
  if (counts != nullptr && counts->count < strips) return fail("TIFF strip byte counts missing");

  const int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
  PrepareImportBitmap(out, w, h, format);
  StripScratch scratch;
  if (l.spread) {
    scratch.spreader = GreySpreader(l);
    scratch.row.resize(l.rowBytes);
  }
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t first = s * l.rowsPerStrip;
    const uint32_t rows = std::min(l.rowsPerStrip, l.height - first);
    const auto offset = tiff.Value(*offsets, s);
    if (!offset || *offset >= tiff.Size()) return fail("TIFF strip outside the file");
    // Without byte counts a strip may run to the end of the file.
    uint64_t length = tiff.Size() - *offset;
    if (counts != nullptr) length = std::min<uint64_t>(length, tiff.Value(*counts, s).value_or(0));
    if (!DecodeStrip(l, tiff.Bytes(*offset, length), first, rows, scratch, out)) {
      return fail("TIFF strip data truncated or corrupt");
    }
  }
  if (!FinishPixels(tiff, l, out)) return fail("TIFF colour map missing");
  // A resolution that no int holds counts as unknown.
  auto ppm = [](double dpi) { return dpi > 0 ? RoundHalfEven<int>(dpi / 0.0254).value_or(0) : 0; };
  out.SetPixelsPerMetre(ppm(l.xdpi), ppm(l.ydpi));
  r.dpi = l.xdpi > 0 ? RoundHalfEven<int>(l.xdpi).value_or(0) : 0;
  r.ok = true;
  return r;
}

ImageImportResult ImportNativeImage(std::span<const uint8_t> data, Bitmap& out,
                                    uint64_t maxImageBytes) {
  return IsTiff(data) ? ImportTiff(data, out, maxImageBytes)
                      : ImportPackedDib(data, out, maxImageBytes);
}

}  // namespace pagrin
