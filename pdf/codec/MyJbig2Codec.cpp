#include "MyJbig2Codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "Jbig2Mq.h"
#include "AtomicFile.h"

namespace pagrin {

namespace jbig2 {

namespace {

// ITU-T T.88 Table E.1: Qe, NMPS, NLPS, SWITCH for the indices 0 to 46.
struct QeRow {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t swtch;
};
constexpr QeRow kTableE1[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

constexpr MqTables MakeTables() {
  MqTables t{};
  uint16_t qe[94] = {};
  uint8_t nextMps[94] = {};
  uint8_t nextLps[94] = {};
  for (int i = 0; i < 47; ++i) {
    for (int mps = 0; mps < 2; ++mps) {
      const int s = (i << 1) | mps;
      qe[s] = kTableE1[i].qe;
      nextMps[s] = static_cast<uint8_t>((kTableE1[i].nmps << 1) | mps);
      nextLps[s] = static_cast<uint8_t>((kTableE1[i].nlps << 1) | (mps ^ kTableE1[i].swtch));
    }
  }
  for (int s = 0; s < 94; ++s) {
    t.packed[s] = qe[s] | (uint32_t{nextMps[s]} << 16) | (uint32_t{nextLps[s]} << 24);
    t.wideNext[1][s] = (uint32_t{qe[nextMps[s]]} << 8) | nextMps[s];
    t.wideNext[0][s] = (uint32_t{qe[nextLps[s]]} << 8) | nextLps[s];
  }
  return t;
}

}  // namespace

constinit const MqTables kMq = MakeTables();

// Room 0 and top 0: A = 0x8000, C = 0.
MqEncoder::MqEncoder(std::vector<uint8_t>& out) : out_(&out) {}

inline void MqEncoder::Put(uint8_t byte) {
  out_->push_back(byte);
}

inline uint32_t MqEncoder::ByteOut(uint32_t c) {
  if (b_ != 0xFF && c >= 0x8000000u) {
    ++b_;  // the carry
    c &= 0x7FFFFFFu;
  }
  if (started_) Put(static_cast<uint8_t>(b_));
  started_ = true;
  if (b_ == 0xFF) {
    b_ = c >> 20;
    ct_ = 7;
    return c & 0xFFFFFu;
  }
  b_ = c >> 19;
  ct_ = 8;
  return c & 0x7FFFFu;
}

int32_t MqEncoder::EncodeOther(int32_t room, uint8_t& cx, uint32_t e, unsigned x) {
  const uint32_t qe = e & 0xFFFFu;
  // A - Qe, and C before this decision.
  const uint32_t a = 0x8000u + static_cast<uint32_t>(room);
  uint32_t c = top_ - static_cast<uint32_t>(room) - qe;
  const uint32_t lps = x & 1u;
  // The upper sub-interval (A - Qe) is coded for an MPS, the lower one (Qe)
  // for an LPS, except where the conditional exchange swaps them. Both are
  // data-dependent and hard to predict: they are taken by masks.
  const uint32_t upperMask = 0u - (lps ^ (a < qe ? 1u : 0u) ^ 1u);
  uint32_t na = qe ^ ((a ^ qe) & upperMask);
  c += qe & upperMask;
  cx = static_cast<uint8_t>(e >> (16 + 8 * lps));
  // Renormalisation: the shifts up to each byte-out are done at once.
  int shift = std::countl_zero(na) - 16;  // A is 1 to 0x7FFF here
  while (shift >= ct_) {
    na <<= ct_;
    c <<= ct_;
    shift -= ct_;
    c = ByteOut(c);
  }
  na <<= shift;
  c <<= shift;
  ct_ -= shift;
  room = static_cast<int32_t>(na) - 0x8000;
  top_ = c + static_cast<uint32_t>(room);
  return room;
}

void MqEncoder::Flush() {
  const uint32_t a = 0x8000u + static_cast<uint32_t>(room_);
  uint32_t c = top_ - static_cast<uint32_t>(room_);
  // SETBITS
  const uint32_t tempc = c + a;
  c |= 0xFFFFu;
  if (c >= tempc) c -= 0x8000u;
  c <<= ct_;
  c = ByteOut(c);
  c <<= ct_;
  c = ByteOut(c);
  Put(static_cast<uint8_t>(b_));
  if (b_ != 0xFF) Put(0xFF);
  Put(0xAC);
}

inline int32_t MqDecoder::Resync(uint32_t a, uint32_t c) {
  const uint32_t room = std::min(c >> 16, a - 0x8000u);
  base_ = a - room;
  cbase_ = c - (room << 16);
  return static_cast<int32_t>(room);
}

inline void MqDecoder::ByteIn(uint32_t& c) {
  if (At(bp_) == 0xFF) {
    const uint8_t b1 = At(bp_ + 1);
    if (b1 > 0x8F) {
      c += 0xFF00u;
      ct_ = 8;
    } else {
      ++bp_;
      c += static_cast<uint32_t>(b1) << 9;
      ct_ = 7;
    }
  } else {
    ++bp_;
    c += static_cast<uint32_t>(At(bp_)) << 8;
    ct_ = 8;
  }
}

MqDecoder::MqDecoder(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()) {
  uint32_t c = static_cast<uint32_t>(At(0)) << 16;
  ByteIn(c);
  c <<= 7;
  ct_ -= 7;
  room_ = Resync(0x8000u, c);
}

MqDecoder::Decision MqDecoder::DecodeOther(int32_t room, uint32_t& cx, uint32_t v) {
  const uint32_t qe = v >> 8;
  const unsigned s = v & 0xFFu;
  // A - Qe, and C before this decision.
  const uint32_t a = base_ + static_cast<uint32_t>(room);
  uint32_t c = cbase_ + ((static_cast<uint32_t>(room) + qe) << 16);
  // C at or above Qe picks the upper sub-interval (A - Qe), below it the
  // lower one (Qe); the upper one codes the MPS unless A - Qe < Qe, where the
  // conditional exchange swaps them. Both are data-dependent and hard to
  // predict: they are taken by masks.
  const uint32_t upper = (c >> 16) >= qe ? 1u : 0u;
  const uint32_t upperMask = 0u - upper;
  const uint32_t mps = upper ^ (a < qe ? 1u : 0u);
  c -= (qe << 16) & upperMask;
  uint32_t na = qe ^ ((a ^ qe) & upperMask);
  cx = kMq.wideNext[mps][s];
  // RENORMD: the shifts up to each byte-in are done at once.
  int shift = std::countl_zero(na) - 16;  // A is 1 to 0x7FFF here
  while (shift > ct_) [[unlikely]] {
    na <<= ct_;
    c <<= ct_;
    shift -= ct_;
    ct_ = 0;
    ByteIn(c);
  }
  na <<= shift;
  c <<= shift;
  ct_ -= shift;
  return {(s & 1u) ^ mps ^ 1u, Resync(na, c)};
}

}  // namespace jbig2

namespace {

constexpr std::string_view kOnly1Bit = "Jbig 2 Only support 1-bit BMP!";
constexpr std::string_view kNoMmr = "It's not support MMR decode!";
constexpr std::string_view kReservedFlags = "reserved bits(2-7) of file header flags are not zero";
constexpr uint8_t kFileId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

// Context-number update of template 0 from one pixel to the next: the three
// row parts move one pixel left, the bits that cross into a neighbouring part
// (bits 11, 4 and 0 after the shift) are cleared and take the new pixels
// y-2: x+2 (bit 11), y-1: x+3 (bit 4) and y: x-1 (bit 0).
constexpr uint32_t kCtxKeep = 0xF7EE;

// The three rows of the template (y-2, y-1, y) as 64-pixel words, leftmost
// pixel in bit 63, each with one white word in front and two behind, so that
// windows reaching left of a row or past its end read white; and a mask row
// that marks pixels of row y (which ones depends on the coder).
class TemplateRows {
 public:
  explicit TemplateRows(uint32_t width)
      : width_(width), words_((width + 63) / 64), pitch_(std::size_t{words_} + 3),
        store_(4 * pitch_, 0) {
    r2_ = store_.data() + 1;
    r1_ = r2_ + pitch_;
    r0_ = r1_ + pitch_;
    mask_ = r0_ + pitch_;
  }

  uint32_t Width() const { return width_; }
  uint32_t Words() const { return words_; }
  const uint64_t* Row2() const { return r2_; }
  const uint64_t* Row1() const { return r1_; }
  uint64_t* Row0() { return r0_; }
  uint64_t* Mask() { return mask_; }

  // Row y becomes row y-1, row y-1 row y-2; the new row y is white.
  void Advance() {
    uint64_t* oldest = r2_;
    r2_ = r1_;
    r1_ = r0_;
    r0_ = oldest;
    std::fill(r0_, r0_ + words_, 0);
  }

 private:
  uint32_t width_;
  uint32_t words_;
  std::size_t pitch_;
  std::vector<uint64_t> store_;
  uint64_t* r2_;
  uint64_t* r1_;
  uint64_t* r0_;
  uint64_t* mask_;
};

// 64 pixels of a row of TemplateRows from pixel p on, pixel p in bit 63
// (-64 <= p < 64 * (words + 1)).
inline uint64_t Window(const uint64_t* row, int64_t p) {
  const int64_t k = p >> 6;
  const unsigned s = static_cast<unsigned>(p) & 63u;
  return (row[k] << s) | ((row[k + 1] >> 1) >> (63 - s));
}

// The part of pixel x's context from rows y-2 and y-1.
inline uint32_t AboveContext(const uint64_t* r2, const uint64_t* r1, int64_t x) {
  return (static_cast<uint32_t>(Window(r2, x - 2) >> 59) << 11) |
         (static_cast<uint32_t>(Window(r1, x - 3) >> 57) << 4);
}

// Word k of row words moved o pixels: bit i holds pixel 64k+i+o (from the
// right, o > 0) or pixel 64k+i-o (from the left).
inline uint64_t FromRight(const uint64_t* row, uint32_t k, int o) {
  return (row[k] << o) | (row[k + 1] >> (64 - o));
}
inline uint64_t FromLeft(const uint64_t* row, uint32_t k, int o) {
  return (row[k] >> o) | (row[int64_t{k} - 1] << (64 - o));
}

// Pixels of row y whose template pixels in rows y-2 (x-2 to x+2) and y-1 (x-3
// to x+3) are not all white, for word k.
inline uint64_t InkAbove(const uint64_t* r2, const uint64_t* r1, uint32_t k) {
  const uint64_t u[3] = {r2[int64_t{k} - 1] | r1[int64_t{k} - 1], r2[k] | r1[k],
                         r2[k + 1] | r1[k + 1]};
  return u[1] | FromRight(u, 1, 1) | FromRight(u, 1, 2) | FromLeft(u, 1, 1) | FromLeft(u, 1, 2) |
         FromRight(r1, k, 3) | FromLeft(r1, k, 3);
}

// Marks the pixels of row y whose template pixels in rows y-2 and y-1 are not
// all white: where it is clear, the context comes from row y alone.
inline void MarkInkAbove(TemplateRows& rows) {
  uint64_t* mask = rows.Mask();
  for (uint32_t k = 0; k < rows.Words(); ++k) mask[k] = InkAbove(rows.Row2(), rows.Row1(), k);
}

// Marks the pixels of row y that are not white under context 0: each is coded
// as a decision of its own, the others in runs under context 0.
inline void MarkCodedPixels(TemplateRows& rows) {
  uint64_t* mask = rows.Mask();
  const uint64_t* r0 = rows.Row0();
  for (uint32_t k = 0; k < rows.Words(); ++k) {
    // The pixel itself and the four left of it.
    const uint64_t near = r0[k] | FromLeft(r0, k, 1);
    const uint64_t before = r0[int64_t{k} - 1] | (r0[int64_t{k} - 1] >> 1);
    mask[k] = InkAbove(rows.Row2(), rows.Row1(), k) | near | (near >> 2) | (before << 62) |
              FromLeft(r0, k, 4);
  }
}

// The first pixel from x on (x < width) that the mask marks, or the width when none is.
inline uint32_t NextMarked(const TemplateRows& rows, const uint64_t* mask, uint32_t x) {
  uint32_t k = x >> 6;
  uint64_t m = mask[k] & (~uint64_t{0} >> (x & 63u));
  while (m == 0) {
    if (++k == rows.Words()) return rows.Width();
    m = mask[k];
  }
  return std::min(rows.Width(), 64 * k + static_cast<uint32_t>(std::countl_zero(m)));
}

// The first pixel from x on (x < width) that the mask does not mark, or the width.
inline uint32_t NextUnmarked(const TemplateRows& rows, const uint64_t* mask, uint32_t x) {
  uint32_t k = x >> 6;
  uint64_t m = ~mask[k] & (~uint64_t{0} >> (x & 63u));
  while (m == 0) {
    if (++k == rows.Words()) return rows.Width();
    m = ~mask[k];
  }
  return std::min(rows.Width(), 64 * k + static_cast<uint32_t>(std::countl_zero(m)));
}

// Calls visit(context, pixel) for the pixels x to end - 1 of row y in order,
// each context formed from the one before.
template <typename Visit>
[[gnu::always_inline]] inline void VisitPixels(TemplateRows& rows, uint32_t x, uint32_t end,
                                               Visit&& visit) {
  const uint64_t* r2 = rows.Row2();
  const uint64_t* r1 = rows.Row1();
  const uint64_t* r0 = rows.Row0();
  uint32_t ctx = AboveContext(r2, r1, x) | static_cast<uint32_t>(Window(r0, int64_t{x} - 4) >> 60);
  while (x < end) {
    const uint32_t n = std::min(64u, end - x);
    // The pixels that enter the context of the next pixel, and the pixel itself.
    uint64_t q2 = Window(r2, int64_t{x} + 3);
    uint64_t q1 = Window(r1, int64_t{x} + 4);
    uint64_t q0 = Window(r0, x);
    for (uint32_t j = 0; j < n; ++j) {
      const auto d = static_cast<uint32_t>(q0 >> 63);
      visit(ctx, d);
      ctx = ((ctx << 1) & kCtxKeep) | (static_cast<uint32_t>(q2 >> 63) << 11) |
            (static_cast<uint32_t>(q1 >> 63) << 4) | d;
      q2 <<= 1;
      q1 <<= 1;
      q0 <<= 1;
    }
    x += n;
  }
}

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Row words from rows of bytes (leftmost pixel in bit 7), each word XOR flip,
// the pixels past the width cleared.
void LoadRowWords(const uint8_t* src, std::size_t rowBytes, uint64_t flip, TemplateRows& rows) {
  uint64_t* dst = rows.Row0();
  const uint32_t words = rows.Words();
  if (words == 0) return;
  const uint32_t whole = static_cast<uint32_t>(rowBytes / 8);
  for (uint32_t k = 0; k < whole; ++k) dst[k] = LoadBE64(src + 8 * std::size_t{k}) ^ flip;
  if (whole < words) {
    uint8_t last[8] = {};
    std::memcpy(last, src + 8 * std::size_t{whole}, rowBytes % 8);
    dst[whole] = LoadBE64(last) ^ flip;
  }
  const uint32_t tail = rows.Width() % 64;
  if (tail != 0) dst[words - 1] &= ~(~uint64_t{0} >> tail);
}

// Writes the first n bytes of row words, the first byte from bits 63 to 56 of the first word.
void StoreRowBytes(const uint64_t* words, uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) StoreBE64(out + i, words[i / 8]);
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(words[i / 8] >> (56 - 8 * (i % 8)));
}

uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The decoder's adaptive states of the 65536 template-0 contexts. Setting all of
// them (256 KiB) for every region costs more than decoding a small region, so
// each thread keeps one table between regions: after a small region only the
// states it can have changed are set back (see ResetUsedContexts), after a
// large one the whole table is set at the next use.
class DecoderContexts {
 public:
  // Regions of at most this many pixels are cleaned up context by context.
  static constexpr uint64_t kResetPixels = 16384;

  // The table, every state at its start value.
  uint32_t* Acquire() {
    if (!clean_) states_.assign(65536, jbig2::kMqDecoderStart);
    clean_ = false;
    return states_.data();
  }
  // Every state is back at its start value.
  void Released() { clean_ = true; }

 private:
  std::vector<uint32_t> states_;
  bool clean_ = false;
};

thread_local DecoderContexts tDecoderContexts;

// Sets back the state of every context that template 0 forms over the pixels of
// a decoded image (rows of `stride` bytes, leftmost pixel in bit 7): those are
// exactly the contexts the decoder used, context 0 included (its runs of white
// pixels are decoded under context 0, which is also their context here).
void ResetUsedContexts(const uint8_t* image, uint32_t w, int32_t h, std::size_t stride,
                       uint32_t* cx) {
  cx[0] = jbig2::kMqDecoderStart;
  TemplateRows rows(w);
  for (int32_t y = 0; y < h; ++y) {
    LoadRowWords(image + static_cast<std::size_t>(y) * stride, stride, 0, rows);
    MarkCodedPixels(rows);
    for (uint32_t x = 0; x < w;) {
      const uint32_t first = NextMarked(rows, rows.Mask(), x);
      if (first == w) break;
      x = NextUnmarked(rows, rows.Mask(), first);
      VisitPixels(rows, first, x, [cx](uint32_t ctx, uint32_t) { cx[ctx] = jbig2::kMqDecoderStart; });
    }
    rows.Advance();
  }
}

void StoreLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void StoreLE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Reads an uncompressed 1-bit BMP file image into a bitmap (palette as stored).
Bitmap ReadBmp1(std::string_view file) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data());
  const std::size_t size = file.size();
  if (size < 54 || p[0] != 'B' || p[1] != 'M') throw EReadError("not a BMP file");
  const uint32_t offBits = LoadLE32(p + 10);
  const uint32_t infoSize = LoadLE32(p + 14);
  const auto bmpWidth = static_cast<int32_t>(LoadLE32(p + 18));
  const auto bmpHeight = static_cast<int32_t>(LoadLE32(p + 22));
  const uint16_t bitCount = LoadLE16(p + 28);
  const uint32_t compression = LoadLE32(p + 30);
  if (infoSize < 40 || infoSize > size - 14) throw EReadError("not a BMP file");
  if (bitCount != 1) throw EMyException(std::string(kOnly1Bit));
  if (compression != 0) throw EReadError("compressed BMP files are not supported");
  const int64_t absHeight = bmpHeight < 0 ? -int64_t{bmpHeight} : int64_t{bmpHeight};
  if (bmpWidth < 0 || bmpWidth > Bitmap::kMaxDimension || absHeight > Bitmap::kMaxDimension) {
    throw EReadError("BMP size out of range");
  }
  const std::size_t rowBytes = (static_cast<std::size_t>(bmpWidth) + 31) / 32 * 4;
  if (offBits > size || rowBytes * static_cast<std::size_t>(absHeight) > size - offBits) {
    throw EReadError("BMP file is truncated");
  }
  Bitmap bmp(bmpWidth, static_cast<int>(absHeight), PixelFormat::pf1bit);
  const std::size_t paletteAt = 14 + std::size_t{infoSize};
  std::vector<PaletteEntry> palette;
  for (std::size_t i = 0; i < 2 && paletteAt + 4 * i + 3 <= size && paletteAt + 4 * i < offBits;
       ++i) {
    const uint8_t* e = p + paletteAt + 4 * i;
    palette.push_back({e[2], e[1], e[0]});
  }
  bmp.SetPalette(std::move(palette));
  bmp.SetPixelsPerMetre(static_cast<int32_t>(LoadLE32(p + 38)),
                        static_cast<int32_t>(LoadLE32(p + 42)));
  // Rows of a BMP without columns have no bytes (and the bitmap no pixel memory).
  for (int64_t i = 0; rowBytes > 0 && i < absHeight; ++i) {
    const int y = static_cast<int>(bmpHeight < 0 ? i : absHeight - 1 - i);
    std::memcpy(bmp.Row(y), p + offBits + static_cast<std::size_t>(i) * rowBytes, rowBytes);
  }
  return bmp;
}

}  // namespace

// ppm / 39.37 + 0.5 = (200 ppm + 3937) / 7874, rounded to nearest, halves to even.
uint32_t Jbig2DpiFromPixelsPerMetre(int32_t ppm) {
  const int64_t num = 200 * int64_t{ppm} + 3937;
  constexpr int64_t den = 7874;
  int64_t q = num / den;
  int64_t r = num % den;
  if (r < 0) {  // floor division
    r += den;
    --q;
  }
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) ++q;
  // The field is unsigned 32 bits; a negative value keeps its two's complement bits.
  return static_cast<uint32_t>(q);
}

int32_t Jbig2PixelsPerMetreFromDpi(uint32_t dpi) {
  const uint64_t ppm = uint64_t{dpi} * 3937 / 100;
  return static_cast<int32_t>(std::min<uint64_t>(ppm, INT32_MAX));
}

// ---------------------------------------------------------------------------
// Encoder

TMyJbig2Enc::TMyJbig2Enc() = default;

void TMyJbig2Enc::Put32(uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) ret.push_back(static_cast<uint8_t>(v >> shift));
}

void TMyJbig2Enc::WriteSegmentHeader(uint32_t number, uint8_t segtype, uint32_t len) {
  Put32(number);
  Put8(segtype);  // bit 6 = 0: one-byte page association; bit 7 = 0: not deferred
  Put8(0x00);     // no referred-to segments, no retention bits
  Put8(0x01);     // page 1
  Put32(len);
}

void TMyJbig2Enc::LoadFromBitmap(const Bitmap& bitmap) {
  ret.clear();
  context.fill(0);
  w = h = wpl = xres = yres = 0;
  if (bitmap.Format() != PixelFormat::pf1bit) throw EMyException(std::string(kOnly1Bit));
  w = static_cast<uint32_t>(bitmap.Width());
  h = static_cast<uint32_t>(bitmap.Height());
  wpl = (w + 31) / 32;
  xres = Jbig2DpiFromPixelsPerMetre(bitmap.XPixelsPerMetre());
  yres = Jbig2DpiFromPixelsPerMetre(bitmap.YPixelsPerMetre());
  EncodePage(bitmap);
}

void TMyJbig2Enc::LoadFromBMPFile(const std::filesystem::path& fileName) {
  std::string file;
  try {
    file = ReadWholeFile(fileName);
  } catch (const std::system_error& e) {
    throw EReadError(e.what());
  }
  LoadFromBitmap(ReadBmp1(file));
}

void TMyJbig2Enc::EncodePage(const Bitmap& bitmap) {
  ret.reserve(67 + 1024 + static_cast<std::size_t>(wpl) * h / 2);
  // Segment 0: page information.
  WriteSegmentHeader(0, 0x30, 19);
  Put32(w);
  Put32(h);
  Put32(xres);
  Put32(yres);
  Put8(0x01);  // eventually lossless; default pixel 0; OR; no refinement, no aux buffers
  Put8(0x00);  // not striped
  Put8(0x00);
  // Segment 1: immediate generic region; its length is patched after coding.
  const std::size_t lengthAt = ret.size() + 7;
  WriteSegmentHeader(1, 0x26, 0);
  Put32(w);
  Put32(h);
  Put32(0);
  Put32(0);
  Put8(0x00);  // external combination operator OR
  Put8(0x00);  // MMR 0, GBTEMPLATE 0, TPGDON 0
  for (uint8_t at : {0x03, 0xFF, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE}) Put8(at);
  const std::size_t codedAt = ret.size();
  EncodeGenericRegion(bitmap, ret);
  const auto len = static_cast<uint32_t>(26 + ret.size() - codedAt);
  for (int i = 0; i < 4; ++i) ret[lengthAt + i] = static_cast<uint8_t>(len >> (24 - 8 * i));
}

namespace {

// Codes row y: each pixel that is not white under context 0 as a decision of
// its own, the white pixels under context 0 in runs. pending holds the white
// pixels under context 0 left uncoded at the end of earlier rows; they join
// the next run, and the row's own trailing ones are added to it.
[[gnu::noinline]] void EncodeRow(TemplateRows& rows, uint8_t* cx, jbig2::MqEncoder& mq,
                                             uint64_t& pending) {
  MarkCodedPixels(rows);
  const uint32_t w = rows.Width();
  int32_t room = mq.Room();
  for (uint32_t x = 0; x < w;) {
    const uint32_t first = NextMarked(rows, rows.Mask(), x);
    if (first == w) {
      pending += w - x;
      break;
    }
    mq.EncodeZeros(room, cx[0], pending + (first - x));
    pending = 0;
    x = NextUnmarked(rows, rows.Mask(), first);
    VisitPixels(rows, first, x, [&](uint32_t ctx, uint32_t d) { mq.Encode(room, cx[ctx], d); });
  }
  mq.SetRoom(room);
}

}  // namespace

void TMyJbig2Enc::EncodeGenericRegion(const Bitmap& bitmap, std::vector<uint8_t>& coded) {
  // Black is 1 in the stream whatever the palette: decide per palette index
  // whether it is ink, as the bitmap's own normalisation does.
  const auto& palette = bitmap.Palette();
  const bool ink0 = palette.size() > 0 && GreyOf(palette[0]) < 128;
  const bool ink1 = palette.size() > 1 ? GreyOf(palette[1]) < 128 : true;
  uint64_t flip = 0;      // XOR applied to every word
  bool constant = false;  // both indices the same kind: the page is uniform
  if (ink0 && !ink1) flip = ~uint64_t{0};
  if (ink0 == ink1) {
    constant = true;
    flip = ink0 ? ~uint64_t{0} : 0;
  }
  const std::size_t rowBytes = (w + 7) / 8;
  const std::vector<uint8_t> constantRow(constant ? rowBytes : 0, 0);

  TemplateRows rows(w);
  jbig2::MqEncoder mq(coded);
  uint8_t* cx = context.data();
  // White pixels under context 0 from the ends of earlier rows, coded with the
  // next run (or at the end).
  uint64_t pending = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = constant ? constantRow.data() : bitmap.Row(static_cast<int>(y));
    LoadRowWords(src, rowBytes, flip, rows);
    EncodeRow(rows, cx, mq, pending);
    rows.Advance();
  }
  mq.EncodeZeros(cx[0], pending);
  mq.Flush();
}

void TMyJbig2Enc::SaveToStream(std::vector<uint8_t>& aStream, bool PDFSupport) {
  (void)PDFSupport;  // the embedded form is the only one written
  aStream = std::move(ret);
  ret = {};
}

void TMyJbig2Enc::SaveToFile(const std::filesystem::path& fileName) {
  WriteFileAtomic(fileName,
                  std::string_view(reinterpret_cast<const char*>(ret.data()), ret.size()));
  ret = {};
}

// ---------------------------------------------------------------------------
// Decoder

void TMyJbig2Dec::Clear() {
  inbuf = {};
  bufRead = 0;
  segheader = {};
  xres = yres = 0;
  width = height = stride = bpl = 0;
  genericFlags = 0;
  gbat = {};
  data = {};
  FPDFStyle = false;
}

// After a save the image is gone (one load serves one save); PDFStyle stays.
void TMyJbig2Dec::ReleaseImage() {
  const bool pdfStyle = FPDFStyle;
  Clear();
  FPDFStyle = pdfStyle;
}

void TMyJbig2Dec::LoadFromStream(std::span<const uint8_t> stream) {
  Clear();
  inbuf.assign(stream.begin(), stream.end());
  try {
    Decode();
  } catch (...) {
    Clear();
    throw;
  }
  inbuf = {};
}

void TMyJbig2Dec::LoadFromFile(const std::filesystem::path& fileName) {
  std::string file;
  try {
    file = ReadWholeFile(fileName);
  } catch (const std::system_error& e) {
    throw EReadError(e.what());
  }
  LoadFromStream(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

void TMyJbig2Dec::Need(std::size_t n) const {
  if (inbuf.size() - bufRead < n) throw EMyException("JBIG2 stream is truncated");
}

uint8_t TMyJbig2Dec::Get8() {
  Need(1);
  return inbuf[bufRead++];
}

uint32_t TMyJbig2Dec::Get32() {
  Need(4);
  const uint32_t v = LoadBE32(inbuf.data() + bufRead);
  bufRead += 4;
  return v;
}

void TMyJbig2Dec::Decode() {
  ReadFileHeader();
  ReadSegmentHeader(48);
  ReadPageInfo();
  ReadSegmentHeader(38);
  ReadGenericRegion();
}

void TMyJbig2Dec::ReadFileHeader() {
  if (inbuf.size() >= 8 && std::memcmp(inbuf.data(), kFileId, 8) == 0) {
    bufRead = 8;
    const uint8_t flags = Get8();
    if (flags > 3) throw EMyException(std::string(kReservedFlags));
    (void)Get32();  // number of pages
    FPDFStyle = false;
  } else {
    FPDFStyle = true;
    bufRead = 0;
  }
}

void TMyJbig2Dec::ReadSegmentHeader(uint8_t expectedType) {
  segheader.num = Get32();
  segheader.flags = Get8();
  const uint8_t refByte = Get8();
  segheader.refToSegCount = refByte >> 5;
  segheader.pageAssoc = Get8();
  segheader.dataLength = Get32();
  // Only the two-segment layout of the encoder is read: a segment of another
  // type, with referred-to segments or with a 4-byte page association would
  // be misread as this one.
  if ((segheader.flags & 0x3F) != expectedType || (segheader.flags & 0x40) != 0 || refByte != 0) {
    throw EMyException("JBIG2 stream is not a single generic region page");
  }
}

void TMyJbig2Dec::ReadPageInfo() {
  if (segheader.dataLength != 19) throw EMyException("JBIG2 page information is malformed");
  const uint32_t pageWidth = Get32();
  const uint32_t pageHeight = Get32();
  xres = Get32();
  yres = Get32();
  (void)Get8();  // page flags
  (void)Get8();  // page striping, not used
  (void)Get8();
  if (pageWidth > static_cast<uint32_t>(Bitmap::kMaxDimension) ||
      pageHeight > static_cast<uint32_t>(Bitmap::kMaxDimension) ||
      uint64_t{pageWidth} * pageHeight > kMaxPixels) {
    throw EMyException("JBIG2 page size out of range: " + std::to_string(pageWidth) + " x " +
                       std::to_string(pageHeight));
  }
  width = static_cast<int32_t>(pageWidth);
  height = static_cast<int32_t>(pageHeight);
  stride = (width + 7) / 8;
  bpl = (width + 31) / 32 * 4;
}

void TMyJbig2Dec::ReadGenericRegion() {
  if (segheader.dataLength < 26) throw EMyException("JBIG2 generic region is malformed");
  const std::size_t len = segheader.dataLength - 26;
  Need(segheader.dataLength);
  (void)Get32();  // region width, height, x, y: the page's size is used
  (void)Get32();
  (void)Get32();
  (void)Get32();
  (void)Get8();  // combination operator
  genericFlags = Get8();
  for (auto& at : gbat) at = static_cast<int8_t>(Get8());
  const bool mmr = (genericFlags & 0x01) != 0;
  const int gbTemplate = (genericFlags >> 1) & 0x03;
  if (mmr || gbTemplate != 0) throw EMyException(std::string(kNoMmr));
  DecodeTemplate0(std::span<const uint8_t>(inbuf.data() + bufRead, len));
  bufRead += len;
}

namespace {

// Writes the last n decoded pixels (bits n-1 to 0 of bits, 1 <= n <= 64) into
// a white row from pixel x on.
inline void PutPixels(uint64_t* row, uint32_t x, uint64_t bits, uint32_t n) {
  const uint64_t m = bits << (64 - n);
  const uint32_t s = x & 63u;
  row[x >> 6] |= m >> s;
  row[(x >> 6) + 1] |= (m << 1) << (63 - s);
}

// Decodes row y of a template-0 region. Where a pixel's context is 0, the
// white pixels up to the next pixel with ink above in its template are taken
// as one run; the other pixels are decoded one at a time, up to 58 between
// loads of the rows above.
[[gnu::noinline]] void DecodeRow(TemplateRows& rows, uint32_t* cx,
                                             jbig2::MqDecoder& mq) {
  MarkInkAbove(rows);
  const uint64_t* r2 = rows.Row2();
  const uint64_t* r1 = rows.Row1();
  uint64_t* r0 = rows.Row0();
  const uint32_t w = rows.Width();
  uint64_t h = 0;  // the decoded pixels, the last one in bit 0
  int32_t room = mq.Room();
  for (uint32_t x = 0; x < w;) {
    const uint32_t start = x;
    const uint32_t end = std::min(w, x + 58);
    // Rows y-2 from x-2 and y-1 from x-3: the top 5 and 7 bits are the
    // template pixels of pixel x in those rows.
    uint64_t q2 = Window(r2, int64_t{x} - 2);
    uint64_t q1 = Window(r1, int64_t{x} - 3);
    uint64_t before = h >> 1;  // h as it was one pixel ago
    auto last = static_cast<uint32_t>(h) & 1u;
    bool run = false;
    do {
      const uint32_t above = (static_cast<uint32_t>(q2 >> 48) & 0xF800u) |
                             (static_cast<uint32_t>(q1 >> 53) & 0x07F0u);
      if ((above | (static_cast<uint32_t>(h) & 15u)) == 0) {
        run = true;
        break;
      }
      // The context without the last pixel comes from pixels decoded before
      // it: both states the context can select are loaded without waiting
      // for that pixel.
      uint32_t* pair = cx + (above | ((static_cast<uint32_t>(before) & 7u) << 1));
      const uint32_t white = pair[0];
      const uint32_t black = pair[1];
      last = mq.Decode(room, pair[last], last != 0 ? black : white);
      before = h;
      h = (h << 1) | last;
      q2 <<= 1;
      q1 <<= 1;
    } while (++x < end);
    if (x > start) PutPixels(r0, start, h, x - start);
    if (!run) continue;
    // Context 0 at x: white pixels up to the next one with ink above.
    const uint32_t ahead = NextMarked(rows, rows.Mask(), x) - x;
    const uint32_t length = mq.DecodeZeroRun(room, cx[0], ahead);
    x += length;
    h = 0;
    if (length < ahead) {
      // The run ends at a decision that is not a plain white one: decode it alone.
      h = mq.Decode(room, cx[0], cx[0]);
      PutPixels(r0, x, h, 1);
      ++x;
    }
  }
  mq.SetRoom(room);
}

}  // namespace

void TMyJbig2Dec::DecodeTemplate0(std::span<const uint8_t> encdata) {
  data.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  if (width == 0 || height == 0) return;
  const auto w = static_cast<uint32_t>(width);
  TemplateRows rows(w);
  uint32_t* cx = tDecoderContexts.Acquire();
  jbig2::MqDecoder mq(encdata);
  uint8_t* out = data.data();
  const auto rowBytes = static_cast<std::size_t>(stride);
  for (int32_t y = 0; y < height; ++y) {
    DecodeRow(rows, cx, mq);
    StoreRowBytes(rows.Row0(), out, rowBytes);
    out += rowBytes;
    rows.Advance();
  }
  if (uint64_t{w} * static_cast<uint64_t>(height) <= DecoderContexts::kResetPixels) {
    ResetUsedContexts(data.data(), w, height, rowBytes, cx);
    tDecoderContexts.Released();
  }
}

void TMyJbig2Dec::WriteBMP(std::vector<uint8_t>& out) const {
  const std::size_t imageSize = static_cast<std::size_t>(bpl) * static_cast<std::size_t>(height);
  out.clear();
  out.reserve(62 + imageSize);
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  StoreLE32(out, static_cast<uint32_t>(62 + imageSize));
  StoreLE16(out, 0);
  StoreLE16(out, 0);
  StoreLE32(out, 62);
  // BITMAPINFOHEADER
  StoreLE32(out, 40);
  StoreLE32(out, static_cast<uint32_t>(width));
  StoreLE32(out, static_cast<uint32_t>(height));
  StoreLE16(out, 1);
  StoreLE16(out, 1);
  StoreLE32(out, 0);
  StoreLE32(out, static_cast<uint32_t>(imageSize));
  StoreLE32(out, static_cast<uint32_t>(Jbig2PixelsPerMetreFromDpi(xres)));
  StoreLE32(out, static_cast<uint32_t>(Jbig2PixelsPerMetreFromDpi(yres)));
  StoreLE32(out, 2);
  StoreLE32(out, 0);
  // Palette: 0 white, 1 black.
  for (uint8_t v : {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}) out.push_back(v);
  for (int32_t y = height - 1; y >= 0; --y) {
    const uint8_t* row = data.data() + static_cast<std::size_t>(y) * stride;
    out.insert(out.end(), row, row + stride);
    out.insert(out.end(), static_cast<std::size_t>(bpl - stride), 0);
  }
}

void TMyJbig2Dec::SaveToBitmap(Bitmap& aBMP) {
  Bitmap bmp(width, height, PixelFormat::pf1bit);
  bmp.SetPixelsPerMetre(Jbig2PixelsPerMetreFromDpi(xres), Jbig2PixelsPerMetreFromDpi(yres));
  // A page without columns has no pixel memory at all: nothing to copy.
  for (int32_t y = 0; stride > 0 && y < height; ++y) {
    std::memcpy(bmp.Row(y), data.data() + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(stride));
  }
  aBMP = std::move(bmp);
  ReleaseImage();
}

void TMyJbig2Dec::SaveToBitmapStream(std::vector<uint8_t>& aStream) {
  WriteBMP(aStream);
  ReleaseImage();
}

void TMyJbig2Dec::SaveToBMPFile(const std::filesystem::path& fileName) {
  std::vector<uint8_t> bmp;
  WriteBMP(bmp);
  WriteFileAtomic(fileName,
                  std::string_view(reinterpret_cast<const char*>(bmp.data()), bmp.size()));
  ReleaseImage();
}

}  // namespace pagrin
