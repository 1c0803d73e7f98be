// The simulated pages: pixels computed from a page description, and the DIB,
// TIFF and memory-row forms a transfer hands over.

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "SimDsmInternal.h"
#include "SimTiff.h"

namespace simdsm {

// ---- pages ------------------------------------------------------------------------

uint32_t PaletteRgb(int i) {
  const auto v = static_cast<uint32_t>(i & 255);
  return (v << 16) | ((255 - v) << 8) | ((v * 7) & 255);
}

int PageIndex(const SimPage&, int x, int y) {
  return (x + 3 * y) % 256;
}

uint32_t PageRgb(const SimPage& p, int x, int y) {
  switch (p.kind) {
    case SIM_PAGE_BW: {
      // Lines of "words": ink where a slanted pattern meets the text band.
      const bool band = (y % 20) < 13;
      const bool ink = band && ((x * 7 + y * 13) % 17) < 6 && (x / 40) % 5 != 4;
      return ink ? 0x000000 : 0xFFFFFF;
    }
    case SIM_PAGE_GREY: {
      const auto v = static_cast<uint32_t>((x + 2 * y) & 255);
      return (v << 16) | (v << 8) | v;
    }
    case SIM_PAGE_RGB: {
      if (y < 2) return 0xFFFFFF;
      const int third = p.width / 3;
      if (x < third) return 0xFF0000;
      if (x < 2 * third) return 0x00FF00;
      return 0x0000FF;
    }
    default:
      return PaletteRgb(PageIndex(p, x, y));
  }
}

int PageBits(const SimPage& p) {
  switch (p.kind) {
    case SIM_PAGE_BW:
      return 1;
    case SIM_PAGE_RGB:
      return 24;
    default:
      return 8;
  }
}

int DepthBits(Source& s, const SimPage& p) {
  if (p.kind == SIM_PAGE_GREY) {
    const uint32_t depth = CapValue(s, ICAP_BITDEPTH);
    if (depth == 2 || depth == 4) return static_cast<int>(depth);
  }
  return PageBits(p);
}

int TransferBits(Source& s, const SimPage& p) {
  const uint32_t mech = CapValue(s, ICAP_XFERMECH);
  const bool followsDepth = mech == TWSX_MEMORY || (mech == TWSX_NATIVE && NativeIsTiff(s));
  return followsDepth ? DepthBits(s, p) : PageBits(p);
}

uint16_t PagePixelType(const SimPage& p) {
  switch (p.kind) {
    case SIM_PAGE_BW:
      return TWPT_BW;
    case SIM_PAGE_GREY:
      return TWPT_GRAY;
    case SIM_PAGE_RGB:
      return TWPT_RGB;
    default:
      return TWPT_PALETTE;
  }
}

// One row of pixel data at the page's own depth, or for a grey page at 2 or 4
// `bits` (the top bits of each grey value, the leftmost pixel in the high
// bits of a byte). `blackIsOne` chooses the bilevel polarity; `bgr` the byte
// order of colour pixels.
void PageRow(const SimPage& p, int y, bool blackIsOne, bool bgr, uint8_t* out, int bits = 0) {
  if (bits == 0) bits = PageBits(p);
  std::memset(out, 0, static_cast<std::size_t>((p.width * bits + 7) / 8));
  for (int x = 0; x < p.width; ++x) {
    const uint32_t c = PageRgb(p, x, y);
    if (p.kind == SIM_PAGE_GREY && bits < 8) {
      const int perByte = 8 / bits;
      const int shift = 8 - bits * (x % perByte + 1);
      out[x / perByte] |= static_cast<uint8_t>(((c & 255) >> (8 - bits)) << shift);
    } else if (bits == 1) {
      const bool black = c == 0;
      if (black == blackIsOne) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (bits == 24) {
      const uint8_t r = c >> 16, g = (c >> 8) & 255, b = c & 255;
      out[x * 3 + 0] = bgr ? b : r;
      out[x * 3 + 1] = g;
      out[x * 3 + 2] = bgr ? r : b;
    } else if (p.kind == SIM_PAGE_GREY) {
      out[x] = static_cast<uint8_t>(c & 255);
    } else {
      out[x] = static_cast<uint8_t>(PageIndex(p, x, y));
    }
  }
}

std::size_t Padded(int width, int bits) {
  return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

// A packed DIB of the page (header, colour table, rows).
std::vector<uint8_t> BuildDib(const SimPage& p, uint32_t flags);

// Pages are computed once and kept, so repeated scans of a large page measure
// the application rather than the page generator.
struct PageKey {
  int32_t width, height, kind, dpi;
  uint32_t variant;
  bool operator<(const PageKey& o) const {
    return std::tie(width, height, kind, dpi, variant) <
           std::tie(o.width, o.height, o.kind, o.dpi, o.variant);
  }
};

const std::vector<uint8_t>& MakeDib(const SimPage& p, uint32_t flags) {
  static std::map<PageKey, std::vector<uint8_t>> cache;
  const PageKey key{p.width, p.height, p.kind, p.dpi, flags};
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 2) cache.clear();
    it = cache.emplace(key, BuildDib(p, flags)).first;
  }
  return it->second;
}

// The page as a TIFF file at `bits` per pixel: bilevel with 1 = black
// (WhiteIsZero), grey with 0 = black (at 2 or 4 bits the top bits of each grey
// value), colour in R G B order, palette pages with their colour map.
std::vector<uint8_t> BuildTiff(const SimPage& p, int bits, const simtiff::Options& options) {
  simtiff::Image im;
  im.width = p.width;
  im.height = p.height;
  im.bitsPerPixel = bits;
  im.dpi = p.dpi;
  switch (p.kind) {
    case SIM_PAGE_BW:
      im.photometric = simtiff::kWhiteIsZero;
      break;
    case SIM_PAGE_GREY:
      im.photometric = simtiff::kBlackIsZero;
      break;
    case SIM_PAGE_RGB:
      im.photometric = simtiff::kRgb;
      break;
    default:
      im.photometric = simtiff::kPalette;
      for (int i = 0; i < 256; ++i) im.palette.push_back(PaletteRgb(i));
      break;
  }
  const std::size_t rowBytes = static_cast<std::size_t>((p.width * im.bitsPerPixel + 7) / 8);
  im.rows.resize(rowBytes * static_cast<std::size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    PageRow(p, y, true, false, im.rows.data() + static_cast<std::size_t>(y) * rowBytes, bits);
  }
  return simtiff::WriteTiff(im, options);
}

simtiff::Options TiffOptions(const Source& s, const SimPage& p) {
  simtiff::Options o;
  o.compression = s.tiffCompression;
  if (o.compression == 0) {
    // As common image libraries save scans: Group 4 for bilevel, else LZW.
    o.compression = p.kind == SIM_PAGE_BW ? simtiff::kG4 : simtiff::kLzw;
  }
  o.bigEndian = s.tiffBigEndian;
  o.rowsPerStrip = s.tiffRowsPerStrip;
  return o;
}

const std::vector<uint8_t>& MakeTiff(const SimPage& p, int bits, const simtiff::Options& o) {
  using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, int, uint16_t, bool, int>;
  static std::map<Key, std::vector<uint8_t>> cache;
  const Key key{p.width, p.height, p.kind, p.dpi, bits, o.compression, o.bigEndian, o.rowsPerStrip};
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 2) cache.clear();
    it = cache.emplace(key, BuildTiff(p, bits, o)).first;
  }
  return it->second;
}

bool NativeIsTiff(const Source& s) {
  return s.nativeFormat == SIM_NATIVE_TIFF ||
         (s.nativeFormat == SIM_NATIVE_DEFAULT && S().twain2);
}

// What a native transfer of the page hands over: a TIFF file carries grey at
// the source's depth, a DIB at the page's own.
const std::vector<uint8_t>& NativeImage(Source& s, const SimPage& p) {
  return NativeIsTiff(s) ? MakeTiff(p, DepthBits(s, p), TiffOptions(s, p))
                         : MakeDib(p, s.nativeFlags);
}

// The page's rows in a memory transfer's order (top-down, unpadded, R G B) at
// `bits` per pixel.
const std::vector<uint8_t>& MemoryRows(const SimPage& p, bool vanilla, int bits) {
  static std::map<PageKey, std::vector<uint8_t>> cache;
  const PageKey key{p.width, p.height, p.kind, 0,
                    (vanilla ? 1u : 0u) | static_cast<uint32_t>(bits) << 1};
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() >= 2) cache.clear();
    const std::size_t rowBytes = static_cast<std::size_t>((p.width * bits + 7) / 8);
    std::vector<uint8_t> rows(rowBytes * static_cast<std::size_t>(p.height) + 1);
    for (int y = 0; y < p.height; ++y) {
      // Chocolate: 0 is black, so a set bit is white; vanilla the other way.
      PageRow(p, y, vanilla, false, rows.data() + static_cast<std::size_t>(y) * rowBytes, bits);
    }
    it = cache.emplace(key, std::move(rows)).first;
  }
  return it->second;
}

std::vector<uint8_t> BuildDib(const SimPage& p, uint32_t flags) {
  const int bits = PageBits(p);
  std::vector<uint32_t> table;  // 0x00RRGGBB
  if (bits == 1) {
    table = (flags & SIM_DIB_WHITE_ZERO) ? std::vector<uint32_t>{0xFFFFFF, 0}
                                         : std::vector<uint32_t>{0, 0xFFFFFF};
  } else if (p.kind == SIM_PAGE_GREY) {
    for (uint32_t i = 0; i < 256; ++i) table.push_back(i << 16 | i << 8 | i);
  } else if (p.kind == SIM_PAGE_PALETTE) {
    for (int i = 0; i < 256; ++i) table.push_back(PaletteRgb(i));
  }
  const std::size_t stride = Padded(p.width, bits);
  const std::size_t pixels = stride * static_cast<std::size_t>(p.height);
  std::vector<uint8_t> dib(40 + table.size() * 4 + pixels, 0);
  auto put32 = [&](std::size_t off, uint32_t v) { std::memcpy(dib.data() + off, &v, 4); };
  auto put16 = [&](std::size_t off, uint16_t v) { std::memcpy(dib.data() + off, &v, 2); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(p.width));
  put32(8, static_cast<uint32_t>((flags & SIM_DIB_TOPDOWN) ? -p.height : p.height));
  put16(12, 1);
  put16(14, static_cast<uint16_t>(bits));
  put32(16, 0);
  uint32_t sizeImage = static_cast<uint32_t>(pixels);
  if (flags & SIM_DIB_SIZEIMAGE_ZERO) sizeImage = 0;
  if (flags & SIM_DIB_SIZEIMAGE_LARGE) sizeImage = static_cast<uint32_t>(pixels * 4 + 4096);
  put32(20, sizeImage);
  const auto ppm = static_cast<uint32_t>(std::lround(p.dpi / 0.0254));
  put32(24, ppm);
  put32(28, ppm);
  put32(32, (flags & SIM_DIB_CLRUSED_ZERO) ? 0 : static_cast<uint32_t>(table.size()));
  put32(36, 0);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const uint32_t c = table[i];
    dib[40 + i * 4 + 0] = c & 255;
    dib[40 + i * 4 + 1] = (c >> 8) & 255;
    dib[40 + i * 4 + 2] = (c >> 16) & 255;
  }
  // With {black, white} a set bit is white; with {white, black} a set bit is black.
  const bool blackIsOne = (flags & SIM_DIB_WHITE_ZERO) != 0;
  uint8_t* rows = dib.data() + 40 + table.size() * 4;
  for (int y = 0; y < p.height; ++y) {
    const int stored = (flags & SIM_DIB_TOPDOWN) ? y : p.height - 1 - y;
    PageRow(p, y, blackIsOne, true, rows + static_cast<std::size_t>(stored) * stride);
  }
  return dib;
}

}  // namespace simdsm
