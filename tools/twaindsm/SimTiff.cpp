/*
 * Writes an image as a single-directory TIFF file in memory, with its strips stored raw or
 * compressed by PackBits, LZW or CCITT Group 4. WriteTiff cuts the rows into strips and runs each
 * through the chosen encoder. It appends the strips after an 8-byte header, then writes the
 * directory and the values too large to sit in it, and patches the directory's offset into the
 * header. The LZW and Group 4 encoders emit variable-length codes through BitWriter. Writer
 * handles byte order for every multi-byte number written.
 */
#include "SimTiff.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace simtiff {
namespace {

// Bits most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  // Emits the low `length` bits of `code`, highest first, filling each byte from its top bit.
  // Bytes reach `out_` only once eight bits have been collected.
  void Put(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((code >> i) & 1));
      if (++filled_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        filled_ = 0;
      }
    }
  }
  // Pads the last partial byte with zero bits; without this its bits would be lost.
  void Flush() {
    if (filled_ > 0) Put(0, 8 - filled_);
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int filled_ = 0;
};

// ---- PackBits, one row at a time --------------------------------------------------

void PackBitsRow(const uint8_t* row, std::size_t n, std::vector<uint8_t>& out) {
  // Each packet is a header byte then data: a repeat packet carries one byte, a literal packet up
  // to 128 bytes. Rows are packed separately, so no packet spans two rows.
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      // Header 257 - run is the run's negative count plus one as a signed byte: a run of 3 gives
      // 254 (-2), a run of 128 gives 129 (-127).
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // Literal bytes up to the next run of three.
    std::size_t lit = 0;
    // A literal stops just before three equal bytes, so they can form a repeat packet. It takes at
    // least one byte, because a run of three at i was already taken above.
    while (i + lit < n && lit < 128) {
      if (i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2])
        break;
      ++lit;
    }
    // A literal header holds the byte count minus one (0..127).
    out.push_back(static_cast<uint8_t>(lit - 1));
    out.insert(out.end(), row + i, row + i + lit);
    i += lit;
  }
}

// ---- LZW (TIFF 6.0) --------------------------------------------------------------

void Lzw(const uint8_t* data, std::size_t n, std::vector<uint8_t>& out) {
  // The table maps a prefix code and the next byte (prefix << 8 | byte) to the code for that
  // string. For the bytes 65 65 65 the codes are 256, 65, 258, 257: 65 is written when 65 65 is
  // new and becomes 258, then 65 65 is found, and 258 ends the data.
  constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kLimit = 4093;
  BitWriter bits(out);
  std::unordered_map<uint32_t, uint32_t> table;
  table.reserve(8192);
  int width = 9;
  uint32_t next = kFirst;
  // The code width grows to 10, 11 and 12 bits as the next free code reaches 512, 1024 and 2048.
  auto grow = [&] {
    ++next;
    if (next == 512 || next == 1024 || next == 2048) ++width;
  };
  bits.Put(kClear, width);
  if (n == 0) {
    bits.Put(kEnd, width);
    bits.Flush();
    return;
  }
  uint32_t prefix = data[0];
  for (std::size_t i = 1; i < n; ++i) {
    const uint32_t key = prefix << 8 | data[i];
    const auto it = table.find(key);
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    bits.Put(prefix, width);
    table.emplace(key, next);
    grow();
    prefix = data[i];
    // The table restarts before codes would pass 12 bits. The clear code is written at the old
    // width, and encoding goes on with the byte just read as the prefix.
    if (next >= kLimit) {
      bits.Put(kClear, width);
      table.clear();
      width = 9;
      next = kFirst;
    }
  }
  bits.Put(prefix, width);
  grow();  // the reader adds an entry for the last code before it reads the end code
  bits.Put(kEnd, width);
  bits.Flush();
}

// ---- CCITT Group 4 ----------------------------------------------------------------

struct Code {
  uint16_t bits;
  uint8_t length;
};

// ITU-T T.4 terminating codes (runs 0..63) and make-up codes (64..1728), white
// and black, then the make-up codes for 1792..2560 of both colours.
// clang-format off
constexpr Code kWhiteTerm[64] = {
    {0x35, 8}, {0x7, 6},  {0x7, 4},  {0x8, 4},  {0xB, 4},  {0xC, 4},  {0xE, 4},  {0xF, 4},
    {0x13, 5}, {0x14, 5}, {0x7, 5},  {0x8, 5},  {0x8, 6},  {0x3, 6},  {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0xC, 7},  {0x8, 7},  {0x17, 7}, {0x3, 7},  {0x4, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x2, 8},  {0x3, 8},  {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x4, 8},  {0x5, 8},  {0xA, 8},
    {0xB, 8},  {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
};
constexpr Code kWhiteMakeUp[27] = {
    // 64, 128, ..., 1728
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8},
    {0x65, 8}, {0x68, 8}, {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9},
    {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9}, {0xD8, 9}, {0xD9, 9}, {0xDA, 9},
    {0xDB, 9}, {0x98, 9}, {0x99, 9}, {0x9A, 9}, {0x18, 6}, {0x9B, 9},
};
constexpr Code kBlackTerm[64] = {
    {0x37, 10}, {0x2, 3},   {0x3, 2},   {0x2, 2},   {0x3, 3},   {0x3, 4},   {0x2, 4},   {0x3, 5},
    {0x5, 6},   {0x4, 6},   {0x4, 7},   {0x5, 7},   {0x7, 7},   {0x4, 8},   {0x7, 8},   {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x8, 10},  {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
};
constexpr Code kBlackMakeUp[27] = {
    {0xF, 10},  {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13},
};
constexpr Code kExtendedMakeUp[13] = {
    // 1792, 1856, ..., 2560
    {0x8, 11},  {0xC, 11},  {0xD, 11},  {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
    {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12},
};
// clang-format on

void PutRun(BitWriter& bits, int colour, int run) {
  // A run is written as make-up codes for its multiples of 64, then always one terminating code
  // for the remainder, even when that is 0.
  const Code* term = colour ? kBlackTerm : kWhiteTerm;
  const Code* makeUp = colour ? kBlackMakeUp : kWhiteMakeUp;
  // Runs of 2560 or more repeat the longest extended make-up code: 2600 becomes one 2560 code,
  // then terminating 40.
  while (run >= 2560) {
    bits.Put(kExtendedMakeUp[12].bits, kExtendedMakeUp[12].length);
    run -= 2560;
  }
  if (run >= 64) {
    const int m = run / 64;  // 1..39
    // m is at most 39 here, since run < 2560. Multiples up to 1728 use the colour's own make-up
    // table; 1792 and above use the table both colours share, 1792 at index 0. For example, 200
    // writes makeUp[2] (192) and then term[8].
    const Code c = m <= 27 ? makeUp[m - 1] : kExtendedMakeUp[m - 28];
    bits.Put(c.bits, c.length);
    run -= m * 64;
  }
  bits.Put(term[run].bits, term[run].length);
}

// Changing elements of a row of 1-bit pixels (1 = black), then `width` twice.
void Changes(const uint8_t* row, int width, std::vector<int>& out) {
  // Colour starts as white, so entries at even indices are changes to black. Width 8 with pixels
  // 2..4 black gives {2, 5, 8, 8}; the two trailing widths let a1, a2, b1 and b2 be read past the
  // last real change.
  out.clear();
  int colour = 0;
  for (int x = 0; x < width; ++x) {
    const int px = (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (px != colour) {
      out.push_back(x);
      colour = px;
    }
  }
  out.push_back(width);
  out.push_back(width);
}

void G4(const uint8_t* rows, std::size_t rowBytes, int width, int height,
        std::vector<uint8_t>& out) {
  BitWriter bits(out);
  // The first row is coded against an imaginary all-white line, whose only changes are the two end
  // sentinels.
  std::vector<int> ref = {width, width}, cur;
  for (int y = 0; y < height; ++y) {
    Changes(rows + static_cast<std::size_t>(y) * rowBytes, width, cur);
    // a0 starts just before the first pixel, and the first colour is white.
    int a0 = -1, colour = 0;
    std::size_t ai = 0;  // index of a1 in cur
    while (a0 < width) {
      const int a1 = cur[ai];
      // b1: first change on the reference line right of a0 of the opposite
      // colour of a0 (changes to black sit at even positions).
      std::size_t bi = 0;
      // The search stops at the sentinels, so b1 becomes the width when no change qualifies.
      while (bi + 2 < ref.size() && (ref[bi] <= a0 || (bi & 1) != static_cast<std::size_t>(colour)))
        ++bi;
      const int b1 = ref[bi];
      const int b2 = bi + 1 < ref.size() ? ref[bi + 1] : width;
      // Pass mode: the reference line's b1..b2 pair lies wholly left of a1, so a0 jumps to b2 and
      // the colour stays.
      if (b2 < a1) {
        bits.Put(0x1, 4);  // pass
        a0 = b2;
      } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
        // Indexed by a1 - b1 + 3, so an offset of -3 is entry 0 and an offset of 0 is entry 3.
        static constexpr Code kVertical[7] = {{0x2, 7}, {0x2, 6}, {0x2, 3}, {0x1, 1},
                                              {0x3, 3}, {0x3, 6}, {0x3, 7}};
        const Code c = kVertical[a1 - b1 + 3];
        bits.Put(c.bits, c.length);
        a0 = a1;
        colour ^= 1;
        ++ai;
      } else {
        const int a2 = cur[ai + 1];
        // The leading a0 of -1 is counted as 0, so the first run starts at pixel 0.
        const int start = a0 < 0 ? 0 : a0;
        bits.Put(0x1, 3);  // horizontal
        PutRun(bits, colour, a1 - start);
        PutRun(bits, colour ^ 1, a2 - a1);
        a0 = a2;
        ai += 2;
      }
    }
    // The row just coded becomes the reference for the next; cur is refilled by Changes.
    ref.swap(cur);
  }
  bits.Put(0x1, 12);  // end of block: two end-of-line codes
  bits.Put(0x1, 12);
  bits.Flush();
}

// ---- the file ----------------------------------------------------------------------

class Writer {
 public:
  explicit Writer(bool big) : big_(big) {}
  void U16(uint32_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void Bytes(const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
  // Overwrites four bytes already written at `at`, in the file's byte order, as the directory
  // offset in the header needs.
  void At32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * (big_ ? 3 - i : i)));
  }
  std::vector<uint8_t> out;

 private:
  // Writes the low n bytes of v, most significant first when big-endian.
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * (big_ ? n - 1 - i : i))));
  }
  bool big_;
};

}  // namespace

std::vector<uint8_t> WriteTiff(const Image& im, const Options& opt) {
  const std::size_t rowBytes = (static_cast<std::size_t>(im.width) * im.bitsPerPixel + 7) / 8;
  // By default a strip holds about 8192 bytes and at least one row: a width of 827 at 1 bit is 104
  // bytes a row, so 78 rows a strip, and 1165 rows make 15 strips.
  int rps = opt.rowsPerStrip;
  if (rps <= 0)
    rps = static_cast<int>(std::max<std::size_t>(1, 8192 / std::max<std::size_t>(rowBytes, 1)));
  rps = std::min(rps, im.height);
  const int strips = (im.height + rps - 1) / rps;

  Writer w(opt.bigEndian);
  if (opt.bigEndian) {
    w.out = {'M', 'M'};
  } else {
    w.out = {'I', 'I'};
  }
  w.U16(42);
  // The header is the byte-order mark, 42, then this placeholder patched once the strips' size is
  // known.
  w.U32(0);  // directory offset, set below
  std::vector<uint32_t> offsets, counts;
  for (int s = 0; s < strips; ++s) {
    const int first = s * rps, rows = std::min(rps, im.height - first);
    const uint8_t* data = im.rows.data() + static_cast<std::size_t>(first) * rowBytes;
    std::vector<uint8_t> strip;
    switch (opt.compression) {
      case kPackBits:
        for (int y = 0; y < rows; ++y)
          PackBitsRow(data + static_cast<std::size_t>(y) * rowBytes, rowBytes, strip);
        break;
      case kLzw:
        Lzw(data, rowBytes * static_cast<std::size_t>(rows), strip);
        break;
      case kG4:
        G4(data, rowBytes, im.width, rows, strip);
        break;
      default:
        strip.assign(data, data + rowBytes * static_cast<std::size_t>(rows));
        break;
    }
    offsets.push_back(static_cast<uint32_t>(w.out.size()));
    counts.push_back(static_cast<uint32_t>(strip.size()));
    w.Bytes(strip);
    // Each strip is padded to an even length, so the next strip and the directory start on an even
    // offset.
    if (w.out.size() & 1) w.out.push_back(0);
  }
  // Values that do not fit in an entry: after the directory.
  const bool rgb = im.bitsPerPixel == 24;
  // Only 24-bit images are treated as three 8-bit samples; any other depth has one sample per
  // pixel.
  const bool palette = im.photometric == kPalette;
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint32_t> values;  // SHORT or LONG values; RATIONAL as pairs
  };
  const uint32_t dpi = static_cast<uint32_t>(std::max(im.dpi, 0));
  // The standard TIFF tags, kept in ascending order as readers expect: size, bits per sample,
  // compression, photometric interpretation, strip offsets, samples per pixel, rows per strip,
  // strip byte counts, resolution (dpi/1 as a RATIONAL), chunky planar configuration and the inch
  // as the resolution unit.
  std::vector<Entry> entries = {
      {256, 4, 1, {static_cast<uint32_t>(im.width)}},
      {257, 4, 1, {static_cast<uint32_t>(im.height)}},
      {258, 3, rgb ? 3u : 1u,
       rgb ? std::vector<uint32_t>{8, 8, 8}
           : std::vector<uint32_t>{static_cast<uint32_t>(im.bitsPerPixel)}},
      {259, 3, 1, {opt.compression}},
      {262, 3, 1, {im.photometric}},
      {273, 4, static_cast<uint32_t>(strips), offsets},
      {277, 3, 1, {rgb ? 3u : 1u}},
      {278, 4, 1, {static_cast<uint32_t>(rps)}},
      {279, 4, static_cast<uint32_t>(strips), counts},
      {282, 5, 1, {dpi, 1}},
      {283, 5, 1, {dpi, 1}},
      {284, 3, 1, {1}},
      {296, 3, 1, {2}},
  };
  if (palette) {
    // The colour map, tag 320, still follows every other tag in order. It holds 768 SHORTs: all
    // reds, then all greens, then all blues.
    Entry map{320, 3, 768, {}};
    for (int channel = 0; channel < 3; ++channel) {
      for (int i = 0; i < 256; ++i) {
        const uint32_t c =
            i < static_cast<int>(im.palette.size()) ? im.palette[static_cast<std::size_t>(i)] : 0;
        const uint32_t v = (c >> (16 - 8 * channel)) & 255;
        // Scales 8 bits to 16: 255 * 257 = 65535. Entries past the palette's size are 0.
        map.values.push_back(v * 257);
      }
    }
    entries.push_back(map);
  }
  const std::size_t ifd = w.out.size();
  w.At32(4, static_cast<uint32_t>(ifd));
  // Out-of-line values start after the entry count (2 bytes), 12 bytes per entry and the 4-byte
  // next-directory offset.
  const std::size_t extra = ifd + 2 + entries.size() * 12 + 4;
  std::vector<uint8_t> tail;
  Writer ext(opt.bigEndian);
  w.U16(static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    w.U16(e.tag);
    w.U16(e.type);
    w.U32(e.count);
    // Type 3 (SHORT) is 2 bytes, 4 (LONG) is 4 bytes and 5 (RATIONAL) is 8, as two LONGs.
    const std::size_t size = e.type == 3 ? 2 : (e.type == 4 ? 4 : 8);
    const std::size_t total = size * e.count;
    // Values totalling more than four bytes go into the out-of-line area, and the entry stores
    // their offset in the file. Strip offsets for more than one strip and both resolutions land
    // there.
    Writer& target = total <= 4 ? w : ext;
    if (total > 4) w.U32(static_cast<uint32_t>(extra + ext.out.size()));
    const std::size_t before = target.out.size();
    for (uint32_t v : e.values) {
      if (e.type == 3) {
        target.U16(v);
      } else {
        target.U32(v);
      }
    }
    // Values kept in the entry are zero-padded to fill its four-byte field.
    if (total <= 4) {
      while (target.out.size() - before < 4) target.out.push_back(0);
    }
  }
  w.U32(0);  // no further directory
  w.Bytes(ext.out);
  return w.out;
}

}  // namespace simtiff
