#include "UMyGraphicFunc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Rounding.h"

namespace pagrin {

namespace {

// Expands 8 bits (most significant = leftmost pixel) into 8 bytes of 0 or 1.
struct BitExpandTable {
  std::array<uint64_t, 256> bytes{};
  BitExpandTable() {
    for (int v = 0; v < 256; ++v) {
      uint8_t out[8];
      for (int b = 0; b < 8; ++b) out[b] = static_cast<uint8_t>((v >> (7 - b)) & 1);
      std::memcpy(&bytes[v], out, 8);
    }
  }
};
const BitExpandTable& BitExpand() {
  static const BitExpandTable table;
  return table;
}

// Writes the 0/1 value of each of the first `width` pixels of a 1-bit row into `out`
// (which has room for width rounded up to a multiple of 8).
void ExpandBits(const uint8_t* row, int width, uint8_t* out) {
  const auto& table = BitExpand().bytes;
  const int fullBytes = (width + 7) / 8;
  for (int i = 0; i < fullBytes; ++i) std::memcpy(out + 8 * i, &table[row[i]], 8);
}

// Blue, green, red bytes of a source row of any format, into `out` (3 * width bytes).
class RowExpander {
 public:
  explicit RowExpander(const TBitmap& src) : src_(src) {
    const auto& pal = src.Palette();
    for (std::size_t i = 0; i < pal.size() && i < 256; ++i) {
      bgr_[i] = {pal[i].blue, pal[i].green, pal[i].red};
    }
    if (src.Format() == PixelFormat::pf1bit) bits_.resize((src.Width() + 7) / 8 * 8);
  }

  void Expand(int y, uint8_t* out) {
    const int w = src_.Width();
    const uint8_t* row = src_.Row(y);
    switch (src_.Format()) {
      case PixelFormat::pf24bit:
        std::memcpy(out, row, static_cast<std::size_t>(w) * 3);
        break;
      case PixelFormat::pf32bit:
        for (int x = 0; x < w; ++x) std::memcpy(out + 3 * x, row + 4 * x, 3);
        break;
      case PixelFormat::pf8bit:
        for (int x = 0; x < w; ++x) std::memcpy(out + 3 * x, bgr_[row[x]].data(), 3);
        break;
      case PixelFormat::pf1bit:
        ExpandBits(row, w, bits_.data());
        for (int x = 0; x < w; ++x) std::memcpy(out + 3 * x, bgr_[bits_[x]].data(), 3);
        break;
    }
  }

 private:
  const TBitmap& src_;
  std::array<std::array<uint8_t, 3>, 256> bgr_{};
  std::vector<uint8_t> bits_;
};

// Nearest-neighbour source index of each of `newSize` target positions: the source
// pixel under the target pixel's centre.
std::vector<int> NearestIndexes(int size, int newSize) {
  std::vector<int> idx(newSize);
  for (int i = 0; i < newSize; ++i) {
    const int64_t s =
        (2 * static_cast<int64_t>(i) + 1) * size / (2 * static_cast<int64_t>(newSize));
    idx[i] = static_cast<int>(std::min<int64_t>(s, size - 1));
  }
  return idx;
}

// Fills every pixel of dst (24-bit) from src.
void Enlarge(const TBitmap& src, TBitmap& dst) {
  const int newWidth = dst.Width();
  const int newHeight = dst.Height();
  const int w = src.Width();
  const int h = src.Height();
  if (w == 0 || h == 0) {
    // Nothing to sample: a white page.
    for (int y = 0; y < newHeight; ++y) std::memset(dst.Row(y), 0xFF, dst.RowBytes());
    return;
  }
  const std::vector<int> xs = NearestIndexes(w, newWidth);
  const std::vector<int> ys = NearestIndexes(h, newHeight);
  RowExpander expander(src);
  std::vector<uint8_t> line(static_cast<std::size_t>(w) * 3);
  int lastSourceRow = -1;
  for (int y = 0; y < newHeight; ++y) {
    uint8_t* out = dst.Row(y);
    if (ys[y] == lastSourceRow) {
      std::memcpy(out, dst.Row(y - 1), dst.RowBytes());
      continue;
    }
    lastSourceRow = ys[y];
    expander.Expand(lastSourceRow, line.data());
    const uint8_t* in = line.data();
    for (int x = 0; x < newWidth; ++x) {
      const uint8_t* p = in + 3 * static_cast<std::size_t>(xs[x]);
      out[3 * x] = p[0];
      out[3 * x + 1] = p[1];
      out[3 * x + 2] = p[2];
    }
  }
}

// Adds one source row into per-column channel sums (3 per column, blue green red).
class ColumnAccumulator {
 public:
  explicit ColumnAccumulator(const TBitmap& src) : src_(src), sums_(3 * src.Width()) {
    const auto& pal = src.Palette();
    for (std::size_t i = 0; i < pal.size() && i < 256; ++i) {
      pal_[0][i] = pal[i].blue;
      pal_[1][i] = pal[i].green;
      pal_[2][i] = pal[i].red;
    }
    if (src.Format() == PixelFormat::pf1bit) {
      bits_.resize((src.Width() + 7) / 8 * 8);
      inkCount_.resize(src.Width());
    }
  }

  // Starts a new band of rows; the next Add overwrites the sums.
  void Reset() { rows_ = 0; }

  void Add(int y) {
    if (rows_ == 0) {
      AddRow<false>(y);
    } else {
      AddRow<true>(y);
    }
    ++rows_;
  }

  // Set bits (1-bit sources) of columns x0 .. x1 - 1 over the rows added since Reset.
  uint64_t InkCount(int x0, int x1) const {
    uint64_t ink = 0;
    for (int x = x0; x < x1; ++x) ink += inkCount_[x];
    return ink;
  }

  // Channel sums of columns x0 .. x1 - 1 over the rows added since Reset.
  void CellSums(int x0, int x1, uint64_t out[3]) const {
    if (src_.Format() == PixelFormat::pf1bit) {
      const uint64_t ink = InkCount(x0, x1);
      const uint64_t paper = static_cast<uint64_t>(x1 - x0) * rows_ - ink;
      for (int ch = 0; ch < 3; ++ch) out[ch] = paper * pal_[ch][0] + ink * pal_[ch][1];
      return;
    }
    uint64_t b = 0, g = 0, r = 0;
    const uint32_t* s = sums_.data();
    for (int x = x0; x < x1; ++x) {
      b += s[3 * x];
      g += s[3 * x + 1];
      r += s[3 * x + 2];
    }
    out[0] = b;
    out[1] = g;
    out[2] = r;
  }

 private:
  // Adds (or, for the first row of a band, stores) one row into the column sums.
  template <bool kAccumulate>
  void AddRow(int y) {
    const auto put = [](uint32_t& sum, uint32_t v) { sum = kAccumulate ? sum + v : v; };
    const int w = src_.Width();
    const uint8_t* row = src_.Row(y);
    uint32_t* s = sums_.data();
    switch (src_.Format()) {
      case PixelFormat::pf24bit:
        for (int k = 0; k < 3 * w; ++k) put(s[k], row[k]);
        break;
      case PixelFormat::pf32bit:
        for (int x = 0; x < w; ++x) {
          put(s[3 * x], row[4 * x]);
          put(s[3 * x + 1], row[4 * x + 1]);
          put(s[3 * x + 2], row[4 * x + 2]);
        }
        break;
      case PixelFormat::pf8bit:
        for (int x = 0; x < w; ++x) {
          const uint8_t v = row[x];
          put(s[3 * x], pal_[0][v]);
          put(s[3 * x + 1], pal_[1][v]);
          put(s[3 * x + 2], pal_[2][v]);
        }
        break;
      case PixelFormat::pf1bit: {
        // Count set bits per column; colours are applied once per cell.
        ExpandBits(row, w, bits_.data());
        uint32_t* c = inkCount_.data();
        const uint8_t* b = bits_.data();
        for (int x = 0; x < w; ++x) put(c[x], b[x]);
        break;
      }
    }
  }

  const TBitmap& src_;
  // Per column at most 255 * kMaxDimension, far below 2^32.
  std::vector<uint32_t> sums_;
  std::vector<uint32_t> inkCount_;
  std::vector<uint8_t> bits_;
  uint32_t pal_[3][256] = {};
  uint32_t rows_ = 0;
};

// How a cell of n pixels turns channel sums into bytes: (sum * (65535 div n)) shr 16
// for n <= 65535; for larger cells, where 65535 div n would be 0, the true mean.
struct CellScale {
  uint64_t factor = 0;  // 0: divide by pixels
  uint64_t pixels = 1;

  static CellScale For(uint64_t n) { return {n <= 65535 ? 65535 / n : 0, n}; }
  uint8_t Apply(uint64_t sum) const {
    return static_cast<uint8_t>(factor != 0 ? (sum * factor) >> 16 : sum / pixels);
  }
};

// Fills every pixel of dst (24-bit) from src.
void Shrink(const TBitmap& src, TBitmap& dst) {
  const int newWidth = dst.Width();
  const int newHeight = dst.Height();
  const std::vector<int> xb = ShrinkBoundaries(src.Width(), newWidth);
  const std::vector<int> yb = ShrinkBoundaries(src.Height(), newHeight);
  ColumnAccumulator acc(src);
  // Cell scales of one band of rows; bands take at most two heights, so they are
  // recomputed only when the height changes (no division per cell).
  std::vector<CellScale> scales(newWidth);
  const auto isGrey = [](PaletteEntry c) { return c.red == c.green && c.green == c.blue; };
  const bool greyBilevel =
      src.Format() == PixelFormat::pf1bit && isGrey(src.Palette()[0]) && isGrey(src.Palette()[1]);
  const uint64_t grey0 = greyBilevel ? src.Palette()[0].red : 0;
  const uint64_t grey1 = greyBilevel ? src.Palette()[1].red : 0;
  int scaledRows = 0;
  for (int j = 0; j < newHeight; ++j) {
    acc.Reset();
    for (int y = yb[j]; y < yb[j + 1]; ++y) acc.Add(y);
    const int cellRows = yb[j + 1] - yb[j];
    if (cellRows != scaledRows) {
      for (int i = 0; i < newWidth; ++i) {
        scales[i] = CellScale::For(static_cast<uint64_t>(xb[i + 1] - xb[i]) * cellRows);
      }
      scaledRows = cellRows;
    }
    uint8_t* out = dst.Row(j);
    if (greyBilevel) {
      // Both palette colours are greys: one channel gives all three.
      for (int i = 0; i < newWidth; ++i) {
        const uint64_t ink = acc.InkCount(xb[i], xb[i + 1]);
        const uint64_t paper = scales[i].pixels - ink;
        const uint8_t v = scales[i].Apply(paper * grey0 + ink * grey1);
        out[3 * i] = v;
        out[3 * i + 1] = v;
        out[3 * i + 2] = v;
      }
      continue;
    }
    for (int i = 0; i < newWidth; ++i) {
      uint64_t sums[3];
      acc.CellSums(xb[i], xb[i + 1], sums);
      out[3 * i] = scales[i].Apply(sums[0]);
      out[3 * i + 1] = scales[i].Apply(sums[1]);
      out[3 * i + 2] = scales[i].Apply(sums[2]);
    }
  }
}

}  // namespace

std::vector<int> ShrinkBoundaries(int Size, int NewSize) {
  std::vector<int> b(static_cast<std::size_t>(NewSize) + 1);
  const double scale = static_cast<double>(Size) / NewSize;
  b[0] = 0;
  for (int k = 1; k <= NewSize; ++k) {
    // Keep every cell at least one pixel wide and inside the source whatever the
    // floating-point rounding does near the ends.
    const int lo = b[k - 1] + 1;
    const int hi = Size - (NewSize - k);
    // The first boundary is truncated, the later ones rounded half to even.
    const int v =
        k == 1 ? static_cast<int>(std::trunc(scale)) : RoundHalfEven<int>(k * scale).value_or(hi);
    b[k] = std::clamp(v, lo, hi);
  }
  b[NewSize] = Size;
  return b;
}

void ResizeBitmap(const TBitmap& Src, TBitmap& Dst, int NewWidth, int NewHeight) {
  NewWidth = std::max(NewWidth, 1);
  NewHeight = std::max(NewHeight, 1);
  const int w = Src.Width();
  const int h = Src.Height();
  if (w == NewWidth && h == NewHeight) {
    Dst = Src.ConvertedTo(PixelFormat::pf24bit);
    Dst.SetPixelsPerMetre(0, 0);
    return;
  }
  const auto fill = [&](TBitmap& target) {
    if (w < NewWidth || h < NewHeight) {
      Enlarge(Src, target);
    } else {
      Shrink(Src, target);
    }
  };
  if (&Dst != &Src && Dst.Width() == NewWidth && Dst.Height() == NewHeight &&
      Dst.Format() == PixelFormat::pf24bit) {
    // Every pixel is overwritten: the target's memory is reused (the viewer renders
    // into the same picture size again and again).
    Dst.SetPixelsPerMetre(0, 0);
    fill(Dst);
    return;
  }
  TBitmap result(NewWidth, NewHeight, PixelFormat::pf24bit);
  fill(result);
  Dst = std::move(result);
}

// ---------------------------------------------------------------------------
// Quarter turns

namespace {

// Tile edge for the byte-pixel turns: both images are walked in 64 x 64 blocks so
// that the rows of the source and of the target stay in cache.
constexpr int kTile = 64;

template <int N>
void TurnBytes90(const TBitmap& src, TBitmap& dst, bool clockwise) {
  // Clockwise: target (x', y') = source (y', H - 1 - x').
  // Counter-clockwise: target (x', y') = source (W - 1 - y', x').
  const int w = src.Width();
  const int h = src.Height();
  std::vector<const uint8_t*> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = src.Row(y);
  for (int ty = 0; ty < w; ty += kTile) {
    const int yEnd = std::min(ty + kTile, w);
    for (int tx = 0; tx < h; tx += kTile) {
      const int xEnd = std::min(tx + kTile, h);
      for (int yd = ty; yd < yEnd; ++yd) {
        uint8_t* out = dst.Row(yd);
        if (clockwise) {
          const std::size_t sx = static_cast<std::size_t>(yd) * N;
          for (int xd = tx; xd < xEnd; ++xd) std::memcpy(out + N * xd, rows[h - 1 - xd] + sx, N);
        } else {
          const std::size_t sx = static_cast<std::size_t>(w - 1 - yd) * N;
          for (int xd = tx; xd < xEnd; ++xd) std::memcpy(out + N * xd, rows[xd] + sx, N);
        }
      }
    }
  }
}

// Four 3-byte pixels from 12 bytes, each in the low 24 bits of a word, and back
// (little-endian byte order).
inline void LoadPixels4(const uint8_t* p, uint32_t px[4]) {
  uint64_t lo;
  uint32_t hi;
  std::memcpy(&lo, p, 8);
  std::memcpy(&hi, p + 8, 4);
  px[0] = static_cast<uint32_t>(lo) & 0xFFFFFFu;
  px[1] = static_cast<uint32_t>(lo >> 24) & 0xFFFFFFu;
  px[2] = static_cast<uint32_t>(lo >> 48) | ((hi & 0xFFu) << 16);
  px[3] = hi >> 8;
}

inline void StorePixels4(uint8_t* p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint64_t lo = a | (uint64_t{b} << 24) | (uint64_t{c} << 48);
  const uint32_t hi = (c >> 16) | (d << 8);
  std::memcpy(p, &lo, 8);
  std::memcpy(p + 8, &hi, 4);
}

// The quarter turn of 24-bit pixels (as TurnBytes90<3>), made for the memory
// system rather than for the pixels:
//  - pixels move in blocks of 4 x 4, each block row read and written as 12
//    bytes: a third of the memory accesses of a pixel-by-pixel copy;
//  - a tile covers 256 target rows (768 bytes of each source row) and 64 source
//    rows, so that every source page is entered only a few times in all and the
//    tile's pages stay in the address translation caches;
//  - the next tile's source lines are prefetched, since no hardware prefetcher
//    follows rows that lie far apart.
// Needs a little-endian machine (the byte order of the words).
constexpr int kTurn24TargetRows = 256;
constexpr int kTurn24SourceRows = 64;

template <bool kClockwise>
void TurnPixels24(const TBitmap& src, TBitmap& dst) {
  const int w = src.Width();
  const int h = src.Height();
  std::vector<const uint8_t*> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = src.Row(y);
  // The source row of target column xd, and the source byte of target row yd.
  const auto from = [&](int xd) { return kClockwise ? rows[h - 1 - xd] : rows[xd]; };
  const auto at = [&](int yd) {
    return static_cast<std::size_t>(kClockwise ? yd : w - 1 - yd) * 3;
  };
  for (int ty = 0; ty < w; ty += kTurn24TargetRows) {
    const int yEnd = std::min(ty + kTurn24TargetRows, w);
    // The bytes of each source row that the tiles of these target rows read.
    const std::size_t first = at(kClockwise ? ty : yEnd - 1);
    const std::size_t end = at(kClockwise ? yEnd - 1 : ty) + 3;
    for (int tx = 0; tx < h; tx += kTurn24SourceRows) {
      const int xEnd = std::min(tx + kTurn24SourceRows, h);
      for (int x = xEnd; x < std::min(xEnd + kTurn24SourceRows, h); ++x) {
        for (std::size_t b = first; b < end; b += 64) __builtin_prefetch(from(x) + b);
      }
      int yd = ty;
      for (; yd + 4 <= yEnd; yd += 4) {
        uint8_t* const o0 = dst.Row(yd);
        uint8_t* const o1 = dst.Row(yd + 1);
        uint8_t* const o2 = dst.Row(yd + 2);
        uint8_t* const o3 = dst.Row(yd + 3);
        // The four source pixels of a block row, left to right, go to target rows
        // yd .. yd + 3 clockwise and yd + 3 .. yd counter-clockwise.
        const std::size_t sx = at(kClockwise ? yd : yd + 3);
        int xd = tx;
        for (; xd + 4 <= xEnd; xd += 4) {
          uint32_t a[4], b[4], c[4], d[4];
          LoadPixels4(from(xd) + sx, a);
          LoadPixels4(from(xd + 1) + sx, b);
          LoadPixels4(from(xd + 2) + sx, c);
          LoadPixels4(from(xd + 3) + sx, d);
          const std::size_t dx = static_cast<std::size_t>(xd) * 3;
          const int k0 = kClockwise ? 0 : 3, k1 = kClockwise ? 1 : 2;
          const int k2 = kClockwise ? 2 : 1, k3 = kClockwise ? 3 : 0;
          StorePixels4(o0 + dx, a[k0], b[k0], c[k0], d[k0]);
          StorePixels4(o1 + dx, a[k1], b[k1], c[k1], d[k1]);
          StorePixels4(o2 + dx, a[k2], b[k2], c[k2], d[k2]);
          StorePixels4(o3 + dx, a[k3], b[k3], c[k3], d[k3]);
        }
        for (; xd < xEnd; ++xd) {
          std::memcpy(o0 + 3 * xd, from(xd) + at(yd), 3);
          std::memcpy(o1 + 3 * xd, from(xd) + at(yd + 1), 3);
          std::memcpy(o2 + 3 * xd, from(xd) + at(yd + 2), 3);
          std::memcpy(o3 + 3 * xd, from(xd) + at(yd + 3), 3);
        }
      }
      for (; yd < yEnd; ++yd) {
        uint8_t* out = dst.Row(yd);
        for (int xd = tx; xd < xEnd; ++xd) std::memcpy(out + 3 * xd, from(xd) + at(yd), 3);
      }
    }
  }
}

template <int N>
void TurnBytes180(const TBitmap& src, TBitmap& dst) {
  const int w = src.Width();
  const int h = src.Height();
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = src.Row(h - 1 - y);
    uint8_t* out = dst.Row(y);
    for (int x = 0; x < w; ++x) std::memcpy(out + N * x, in + N * (w - 1 - x), N);
  }
}

// Transposes an 8 x 8 bit matrix held with row i in byte 7 - i (row 0 the most
// significant byte) and column j in bit 7 - j of each byte.
inline uint64_t Transpose8x8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  return x;
}

void TurnBits90(const TBitmap& src, TBitmap& dst, bool clockwise) {
  const int w = src.Width();
  const int h = src.Height();
  const int srcBytes = (w + 7) / 8;  // source byte columns = blocks of 8 target rows
  const int dstBytes = (h + 7) / 8;  // target byte columns = blocks of 8 source rows
  // Padding bits of the last source byte are masked so they never become pixels.
  const auto lastMask = static_cast<uint8_t>(w % 8 == 0 ? 0xFF : 0xFF << (8 - w % 8));
  for (int c = 0; c < srcBytes; ++c) {
    const uint8_t mask = c == srcBytes - 1 ? lastMask : 0xFF;
    for (int bx = 0; bx < dstBytes; ++bx) {
      // Gather 8 source rows at byte column c: row k of the block is the source row
      // that lands at target column 8 * bx + k.
      uint64_t block = 0;
      for (int k = 0; k < 8; ++k) {
        const int sy = clockwise ? h - 1 - (8 * bx + k) : 8 * bx + k;
        const uint8_t v = (sy >= 0 && sy < h) ? static_cast<uint8_t>(src.Row(sy)[c] & mask) : 0;
        block |= static_cast<uint64_t>(v) << (8 * (7 - k));
      }
      const uint64_t t = Transpose8x8(block);
      // Byte 7 - j of t now holds source column 8c + j across the 8 rows.
      for (int j = 0; j < 8; ++j) {
        const int sx = 8 * c + j;
        if (sx >= w) break;
        const int yd = clockwise ? sx : w - 1 - sx;
        dst.Row(yd)[bx] = static_cast<uint8_t>(t >> (8 * (7 - j)));
      }
    }
  }
}

struct BitReverseTable {
  std::array<uint8_t, 256> v{};
  BitReverseTable() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      v[i] = static_cast<uint8_t>(r);
    }
  }
};

void TurnBits180(const TBitmap& src, TBitmap& dst) {
  static const BitReverseTable rev;
  const int w = src.Width();
  const int h = src.Height();
  const int bytes = (w + 7) / 8;
  const int pad = bytes * 8 - w;  // unused bits at the end of each row
  const auto lastMask = static_cast<uint8_t>(0xFF << pad);
  std::vector<uint8_t> tmp(static_cast<std::size_t>(bytes) + 1, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = src.Row(h - 1 - y);
    // Reversing the bytes and the bits in each byte maps pixel x to 8 * bytes - 1 - x;
    // shifting left by the padding then gives w - 1 - x.
    for (int i = 0; i < bytes; ++i) {
      uint8_t v = in[bytes - 1 - i];
      if (i == 0) v &= lastMask;
      tmp[i] = rev.v[v];
    }
    uint8_t* out = dst.Row(y);
    if (pad == 0) {
      std::memcpy(out, tmp.data(), bytes);
    } else {
      for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>((tmp[i] << pad) | (tmp[i + 1] >> (8 - pad)));
      }
    }
  }
}

}  // namespace

bool TurnBitmap(const TBitmap& Src, int ClockwiseQuarterTurns, TBitmap& Dst) {
  const PixelFormat format = Src.Format();
  if (format != PixelFormat::pf1bit && format != PixelFormat::pf8bit &&
      format != PixelFormat::pf24bit) {
    return false;
  }
  const int turns = ((ClockwiseQuarterTurns % 4) + 4) % 4;
  if (turns == 0) {
    if (&Dst != &Src) Dst = Src;
    return true;
  }
  const bool sideways = turns != 2;
  const int width = sideways ? Src.Height() : Src.Width();
  const int height = sideways ? Src.Width() : Src.Height();
  // Every pixel byte of the target is written, so a target of the right size and
  // format is reused; otherwise (also when it is the source) a new one is made.
  const bool reuse =
      &Dst != &Src && Dst.Width() == width && Dst.Height() == height && Dst.Format() == format;
  TBitmap fresh;
  if (!reuse) fresh = TBitmap(width, height, format);
  TBitmap& out = reuse ? Dst : fresh;
  if (!Src.Palette().empty()) out.SetPalette(Src.Palette());
  if (sideways) {
    out.SetPixelsPerMetre(Src.YPixelsPerMetre(), Src.XPixelsPerMetre());
  } else {
    out.SetPixelsPerMetre(Src.XPixelsPerMetre(), Src.YPixelsPerMetre());
  }
  if (!Src.Empty()) {
    switch (format) {
      case PixelFormat::pf1bit:
        if (sideways) {
          TurnBits90(Src, out, turns == 1);
        } else {
          TurnBits180(Src, out);
        }
        break;
      case PixelFormat::pf8bit:
        if (sideways) {
          TurnBytes90<1>(Src, out, turns == 1);
        } else {
          TurnBytes180<1>(Src, out);
        }
        break;
      default:
        if (sideways && std::endian::native == std::endian::little) {
          if (turns == 1) {
            TurnPixels24<true>(Src, out);
          } else {
            TurnPixels24<false>(Src, out);
          }
        } else if (sideways) {
          TurnBytes90<3>(Src, out, turns == 1);
        } else {
          TurnBytes180<3>(Src, out);
        }
        break;
    }
  }
  if (!reuse) Dst = std::move(fresh);
  return true;
}

void FitBitmapToSize(const Bitmap& Source, Bitmap& Dest, int MaxSize) {
  const int w = Source.Width();
  const int h = Source.Height();
  if (Source.Empty() || (w <= MaxSize && h <= MaxSize)) {
    Dest = Source;  // no enlargement
    return;
  }
  // Trunc(MaxSize / longer * side) in exact integer arithmetic, so the longer
  // side becomes MaxSize and never one pixel less; a side that would vanish
  // (a very long, thin page) keeps one pixel.
  const int64_t longer = std::max(w, h);
  const int64_t limit = std::max(MaxSize, 0);
  const auto fit = [&](int side) {
    return static_cast<int>(std::max<int64_t>(1, limit * side / longer));
  };
  ResizeBitmap(Source, Dest, fit(w), fit(h));
}

}  // namespace pagrin
