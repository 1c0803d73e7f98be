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
  for (int i = 0; i < 47; ++i) {
    for (int mps = 0; mps < 2; ++mps) {
      const int s = (i << 1) | mps;
      t.qe[s] = kTableE1[i].qe;
      t.nextMps[s] = static_cast<uint8_t>((kTableE1[i].nmps << 1) | mps);
      t.nextLps[s] = static_cast<uint8_t>((kTableE1[i].nlps << 1) | (mps ^ kTableE1[i].swtch));
    }
  }
  for (int s = 0; s < 94; ++s) {
    t.wideMps[s] = (uint32_t{t.qe[t.nextMps[s]]} << 8) | t.nextMps[s];
    t.wideLps[s] = (uint32_t{t.qe[t.nextLps[s]]} << 8) | t.nextLps[s];
  }
  return t;
}

}  // namespace

constinit const MqTables kMq = MakeTables();

void MqEncoder::Flush() {
  // SETBITS
  const uint32_t tempc = c_ + a_;
  c_ |= 0xFFFFu;
  if (c_ >= tempc) c_ -= 0x8000u;
  c_ <<= ct_;
  ByteOut();
  c_ <<= ct_;
  ByteOut();
  out_->push_back(static_cast<uint8_t>(b_));
  if (b_ != 0xFF) out_->push_back(0xFF);
  out_->push_back(0xAC);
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

// The context number before pixel 0 of a row: shifting it in as above gives
// the context of pixel 0, whose pixels left of the image are 0.
inline uint32_t RowStartContext(const uint32_t* r2, const uint32_t* r1) {
  return ((r2[0] >> 30) << 11) | ((r1[0] >> 29) << 4);
}

// True when every template pixel of the 32 pixels of word k is 0 given that the
// context before the word is 0: rows y-2 and y-1 must be 0 in word k and in
// the pixels of word k+1 that the last pixels of word k look at.
inline bool RowsAboveClear(const uint32_t* r2, const uint32_t* r1, uint32_t k) {
  return ((r2[k] | (r2[k + 1] >> 30)) | (r1[k] | (r1[k + 1] >> 29))) == 0;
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
  const uint32_t wpl = (w + 31) / 32;
  const std::size_t pitch = std::size_t{wpl} + 1;
  std::vector<uint32_t> rows(3 * pitch, 0);
  uint32_t* r2 = rows.data();
  uint32_t* r1 = r2 + pitch;
  uint32_t* r0 = r1 + pitch;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = image + static_cast<std::size_t>(y) * stride;
    for (uint32_t k = 0; k < wpl; ++k) {
      uint32_t word = 0;
      for (std::size_t i = 4 * std::size_t{k}; i < 4 * std::size_t{k} + 4; ++i) {
        word = (word << 8) | (i < stride ? src[i] : 0u);
      }
      r0[k] = word;
    }
    uint32_t ctx = RowStartContext(r2, r1);
    uint32_t prev = 0;
    for (uint32_t k = 0; k < wpl; ++k) {
      const uint32_t n = std::min<uint32_t>(32, w - 32 * k);
      uint32_t bits = r0[k];
      if ((ctx | prev | bits) == 0 && RowsAboveClear(r2, r1, k)) continue;  // context 0 only
      uint64_t s2 = ((uint64_t{r2[k]} << 32) | r2[k + 1]) << 2;
      uint64_t s1 = ((uint64_t{r1[k]} << 32) | r1[k + 1]) << 3;
      for (uint32_t j = 0; j < n; ++j) {
        ctx = ((ctx << 1) & kCtxKeep) | (static_cast<uint32_t>(s2 >> 63) << 11) |
              (static_cast<uint32_t>(s1 >> 63) << 4) | prev;
        s2 <<= 1;
        s1 <<= 1;
        prev = bits >> 31;
        bits <<= 1;
        cx[ctx] = jbig2::kMqDecoderStart;
      }
    }
    uint32_t* oldest = r2;
    r2 = r1;
    r1 = r0;
    r0 = oldest;
  }
}

// Writes n bytes of row words, the first byte from bits 31 to 24 of the first word.
void StoreRowBytes(const uint32_t* words, uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t v = words[i / 4];
    out[i] = static_cast<uint8_t>(v >> 24);
    out[i + 1] = static_cast<uint8_t>(v >> 16);
    out[i + 2] = static_cast<uint8_t>(v >> 8);
    out[i + 3] = static_cast<uint8_t>(v);
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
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

void TMyJbig2Enc::EncodeGenericRegion(const Bitmap& bitmap, std::vector<uint8_t>& coded) {
  // Black is 1 in the stream whatever the palette: decide per palette index
  // whether it is ink, as the bitmap's own normalisation does.
  const auto& palette = bitmap.Palette();
  const bool ink0 = palette.size() > 0 && GreyOf(palette[0]) < 128;
  const bool ink1 = palette.size() > 1 ? GreyOf(palette[1]) < 128 : true;
  uint32_t flip = 0;      // XOR applied to every word
  bool constant = false;  // both indices the same kind: the page is uniform
  uint32_t constantWord = 0;
  if (ink0 && !ink1) flip = 0xFFFFFFFFu;
  if (ink0 == ink1) {
    constant = true;
    constantWord = ink0 ? 0xFFFFFFFFu : 0;
  }
  // Bits beyond the width read as 0.
  const uint32_t lastMask = (w % 32) == 0 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (w % 32));

  // Three rows of words (y-2, y-1, y), each with a zero word in front and one
  // behind, so that the pixels left and right of the row read white.
  const std::size_t pitch = std::size_t{wpl} + 2;
  std::vector<uint32_t> rows(3 * pitch, 0);
  uint32_t* r2 = rows.data() + 1;
  uint32_t* r1 = r2 + pitch;
  uint32_t* r0 = r1 + pitch;

  jbig2::MqEncoder mq(coded);
  uint8_t* cx = context.data();
  for (uint32_t y = 0; y < h; ++y) {
    if (wpl > 0) {
      const uint8_t* src = bitmap.Row(static_cast<int>(y));
      if (constant) {
        std::fill(r0, r0 + wpl, constantWord);
      } else {
        for (uint32_t k = 0; k < wpl; ++k) r0[k] = LoadBE32(src + 4 * k) ^ flip;
      }
      r0[wpl - 1] &= lastMask;
    }
    for (uint32_t k = 0; k < wpl; ++k) {
      const uint32_t n = std::min<uint32_t>(32, w - 32 * k);
      // 64-pixel windows of the three rows whose top bits are the template
      // pixels of the current pixel: y-2 from x-2 (5 bits), y-1 from x-3
      // (7 bits), y from x-4 (4 bits, then the pixel itself). The encoder
      // knows every pixel, so each context comes straight from the windows
      // and does not wait for the one before it.
      const uint32_t* w2 = r2 + k;
      const uint32_t* w1 = r1 + k;
      const uint32_t* w0 = r0 + k;
      uint64_t s2 = (uint64_t{w2[-1]} << 62) | (uint64_t{w2[0]} << 30) | (w2[1] >> 2);
      uint64_t s1 = (uint64_t{w1[-1]} << 61) | (uint64_t{w1[0]} << 29) | (w1[1] >> 3);
      uint64_t s0 = (uint64_t{w0[-1]} << 60) | (uint64_t{w0[0]} << 28);
      uint32_t j = 0;
      while (j < n) {
        const uint32_t ctx = (static_cast<uint32_t>(s2 >> 59) << 11) |
                             (static_cast<uint32_t>(s1 >> 57) << 4) |
                             static_cast<uint32_t>(s0 >> 60);
        if (ctx == 0) {
          // Context 0 holds, and the pixels are white, up to the next black
          // pixel entering any of the windows: those are coded together.
          const int white = std::min({std::countl_zero(s2) - 4, std::countl_zero(s1) - 6,
                                      std::countl_zero(s0) - 4});
          const uint32_t t = std::min(n - j, static_cast<uint32_t>(white));
          if (t > 0) {
            mq.EncodeZeros(cx[0], t);
            j += t;
            s2 <<= t;
            s1 <<= t;
            s0 <<= t;
            continue;
          }
        }
        mq.Encode(cx[ctx], static_cast<uint32_t>(s0 >> 59) & 1u);
        s2 <<= 1;
        s1 <<= 1;
        s0 <<= 1;
        ++j;
      }
    }
    uint32_t* oldest = r2;
    r2 = r1;
    r1 = r0;
    r0 = oldest;
  }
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

void TMyJbig2Dec::DecodeTemplate0(std::span<const uint8_t> encdata) {
  data.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  if (width == 0 || height == 0) return;
  const auto w = static_cast<uint32_t>(width);
  const uint32_t wpl = (w + 31) / 32;
  const std::size_t pitch = std::size_t{wpl} + 1;
  std::vector<uint32_t> rows(3 * pitch, 0);
  uint32_t* r2 = rows.data();
  uint32_t* r1 = r2 + pitch;
  uint32_t* r0 = r1 + pitch;
  uint32_t* cx = tDecoderContexts.Acquire();

  jbig2::MqDecoder mq(encdata);
  uint8_t* out = data.data();
  const auto rowBytes = static_cast<std::size_t>(stride);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t ctx = RowStartContext(r2, r1);
    uint32_t prev = 0;
    for (uint32_t k = 0; k < wpl; ++k) {
      const uint32_t n = std::min<uint32_t>(32, w - 32 * k);
      uint32_t word = 0;
      uint64_t s2 = ((uint64_t{r2[k]} << 32) | r2[k + 1]) << 2;  // y-2, pixel x+2 in bit 63
      uint64_t s1 = ((uint64_t{r1[k]} << 32) | r1[k + 1]) << 3;  // y-1, pixel x+3 in bit 63
      for (uint32_t j = 0; j < n; ++j) {
        if ((ctx | prev) == 0) {
          // Context 0 holds while the pixels entering from the rows above are
          // white and the decoded pixels stay white: those are taken together.
          const uint32_t ahead =
              std::min(n - j, static_cast<uint32_t>(std::countl_zero(s2 | s1)));
          const uint32_t t = mq.DecodeZeroRun(cx[0], ahead);
          j += t;
          if (j == n) break;
          s2 <<= t;
          s1 <<= t;
        }
        // The context without the pixel just decoded: both states it can
        // lead to are loaded before that pixel is known, so the load is off
        // the chain from one decision to the next.
        const uint32_t base = ((ctx << 1) & kCtxKeep) |
                              (static_cast<uint32_t>(s2 >> 63) << 11) |
                              (static_cast<uint32_t>(s1 >> 63) << 4);
        const uint32_t white = cx[base];
        const uint32_t black = cx[base | 1u];
        s2 <<= 1;
        s1 <<= 1;
        ctx = base | prev;
        prev = mq.Decode(cx[ctx], white ^ ((white ^ black) & (0u - prev)));
        word |= prev << (31 - j);
      }
      r0[k] = word;
    }
    // Store the row's bytes, leftmost pixel in bit 7.
    StoreRowBytes(r0, out, rowBytes);
    out += rowBytes;
    uint32_t* oldest = r2;
    r2 = r1;
    r1 = r0;
    r0 = oldest;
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
