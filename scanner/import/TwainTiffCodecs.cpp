#include "TwainTiffCodecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace pagrin {

// ---- PackBits ----------------------------------------------------------------

std::size_t DecodePackBits(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::size_t i = 0, o = 0;
  while (i < in.size() && o < out.size()) {
    const auto n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {  // n + 1 literal bytes
      const std::size_t count =
          std::min({static_cast<std::size_t>(n) + 1, in.size() - i, out.size() - o});
      std::memcpy(out.data() + o, in.data() + i, count);
      i += static_cast<std::size_t>(n) + 1;
      o += count;
    } else if (n != -128) {  // the next byte 1 - n times; -128 is a no-op
      if (i >= in.size()) break;
      const std::size_t count = std::min<std::size_t>(1 - n, out.size() - o);
      std::memset(out.data() + o, in[i++], count);
      o += count;
    }
  }
  return o;
}

namespace {

uint64_t FromBigEndian(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
  return v;
}

// Reads codes most significant bit first; bits past the end read as zero and
// mark the reader exhausted.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> in) : data_(in.data()), bits_(in.size() * 8) {}

  // The next `n` bits (1..24) without consuming them.
  uint32_t Peek(int n) const {
    const std::size_t byte = pos_ >> 3;
    const std::size_t bytes = bits_ / 8;
    uint64_t word = 0;
    if (byte + 8 <= bytes) {
      // Eight bytes at once, most significant first.
      std::memcpy(&word, data_ + byte, 8);
      word = FromBigEndian(word);
    } else {
      for (std::size_t k = 0; k < 8; ++k) {
        word = (word << 8) | (byte + k < bytes ? data_[byte + k] : 0u);
      }
    }
    return static_cast<uint32_t>((word << (pos_ & 7)) >> (64 - n));
  }
  void Skip(int n) { pos_ += static_cast<std::size_t>(n); }
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  bool Exhausted() const { return pos_ > bits_; }

 private:
  const uint8_t* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
};

}  // namespace

// ---- LZW ---------------------------------------------------------------------

namespace {
constexpr uint32_t kLzwTableSize = 4096;

// A string of at most 16 bytes that ends before `to`, copied as two 8-byte
// words (the bytes after it up to to + 16 get whatever followed it; later
// codes overwrite them). The words are moved one after the other, so the
// string reads right even when it lies within 16 bytes before `to`.
void CopyShortString(uint8_t* to, const uint8_t* from) {
  uint64_t word;
  std::memcpy(&word, from, 8);
  std::memcpy(to, &word, 8);
  std::memcpy(&word, from + 8, 8);
  std::memcpy(to + 8, &word, 8);
}

// Strings are mostly a few bytes long: those are copied without a call.
void CopyString(uint8_t* to, const uint8_t* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}
}  // namespace

// Entries are written before they are read, so the table needs no clearing.
TiffLzwDecoder::TiffLzwDecoder() : table_(std::make_unique_for_overwrite<Entry[]>(kLzwTableSize)) {}

std::size_t DecodeTiffLzw(std::span<const uint8_t> in, std::span<uint8_t> out) {
  return TiffLzwDecoder().Decode(in, out);
}

std::size_t TiffLzwDecoder::Decode(std::span<const uint8_t> in, std::span<uint8_t> out) {
  constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kTableSize = kLzwTableSize;
  // Entry k is the previous code's string plus the first byte of the one after
  // it, which directly follow each other in the output.
  Entry* table = table_.get();
  BitReader bits(in);
  int width = 9;
  uint32_t next = kFirst;
  bool havePrev = false;
  std::size_t prevOffset = 0, prevLength = 0;
  std::size_t o = 0;
  while (o < out.size()) {
    const uint32_t code = bits.Read(width);
    if (bits.Exhausted()) break;
    if (code == kClear) {
      width = 9;
      next = kFirst;
      havePrev = false;
      continue;
    }
    if (code == kEnd) break;
    const std::size_t start = o;
    std::size_t length;
    if (code < 256) {
      out[o++] = static_cast<uint8_t>(code);
      length = 1;
    } else if (!havePrev) {
      break;  // a table code before any string exists
    } else if (code < next) {
      const Entry& e = table[code];
      length = e.length;
      if (length <= 16 && out.size() - o >= 16) {
        CopyShortString(out.data() + o, out.data() + e.offset);
        o += length;
      } else {
        const std::size_t n = std::min(length, out.size() - o);
        CopyString(out.data() + o, out.data() + e.offset, n);
        o += n;
      }
    } else if (code == next) {
      // The string being defined: the previous one plus its own first byte.
      length = prevLength + 1;
      if (prevLength < 16 && out.size() - o >= 16) {
        CopyShortString(out.data() + o, out.data() + prevOffset);
        out[o + prevLength] = out[prevOffset];
        o += length;
      } else {
        const std::size_t n = std::min(prevLength, out.size() - o);
        CopyString(out.data() + o, out.data() + prevOffset, n);
        o += n;
        if (o < out.size()) {
          out[o] = out[prevOffset];
          ++o;
        }
      }
    } else {
      break;  // a code the table cannot hold yet
    }
    if (havePrev && next < kTableSize) {
      table[next] = {prevOffset, prevLength + 1};
      ++next;
      // The writer widens its codes one entry ahead of the reader.
      if (next == 511) width = 10;
      if (next == 1023) width = 11;
      if (next == 2047) width = 12;
    }
    havePrev = true;
    prevOffset = start;
    prevLength = length;
  }
  return o;
}

// ---- CCITT Group 4 -------------------------------------------------------------

namespace {

struct RunCode {
  const char* bits;
  int run;
};

// ITU-T T.4 run-length codes. Terminating codes (runs 0..63) end a run; make-up
// codes (multiples of 64) are followed by more codes of the same colour.
// clang-format off
constexpr RunCode kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

constexpr RunCode kBlackCodes[] = {
    {"0000110111", 0},     {"010", 1},            {"11", 2},             {"10", 3},
    {"011", 4},            {"0011", 5},           {"0010", 6},           {"00011", 7},
    {"000101", 8},         {"000100", 9},         {"0000100", 10},       {"0000101", 11},
    {"0000111", 12},       {"00000100", 13},      {"00000111", 14},      {"000011000", 15},
    {"0000010111", 16},    {"0000011000", 17},    {"0000001000", 18},    {"00001100111", 19},
    {"00001101000", 20},   {"00001101100", 21},   {"00000110111", 22},   {"00000101000", 23},
    {"00000010111", 24},   {"00000011000", 25},   {"000011001010", 26},  {"000011001011", 27},
    {"000011001100", 28},  {"000011001101", 29},  {"000001101000", 30},  {"000001101001", 31},
    {"000001101010", 32},  {"000001101011", 33},  {"000011010010", 34},  {"000011010011", 35},
    {"000011010100", 36},  {"000011010101", 37},  {"000011010110", 38},  {"000011010111", 39},
    {"000001101100", 40},  {"000001101101", 41},  {"000011011010", 42},  {"000011011011", 43},
    {"000001010100", 44},  {"000001010101", 45},  {"000001010110", 46},  {"000001010111", 47},
    {"000001100100", 48},  {"000001100101", 49},  {"000001010010", 50},  {"000001010011", 51},
    {"000000100100", 52},  {"000000110111", 53},  {"000000111000", 54},  {"000000100111", 55},
    {"000000101000", 56},  {"000001011000", 57},  {"000001011001", 58},  {"000000101011", 59},
    {"000000101100", 60},  {"000001011010", 61},  {"000001100110", 62},  {"000001100111", 63},
    {"0000001111", 64},    {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576},  {"0000001001010", 640},  {"0000001001011", 704},
    {"0000001001100", 768},  {"0000001001101", 832},  {"0000001110010", 896},
    {"0000001110011", 960},  {"0000001110100", 1024}, {"0000001110101", 1088},
    {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472},
    {"0000001011010", 1536}, {"0000001011011", 1600}, {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Make-up codes of both colours for runs of 1792 and more.
constexpr RunCode kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};
// clang-format on

constexpr int kLookupBits = 13;  // the longest run code

// A run code by its next 13 bits: the run (bits 4..15) and the code's length
// (bits 0..3; 0 when no code starts with these bits).
using RunTable = std::array<uint16_t, std::size_t{1} << kLookupBits>;

void AddCodes(RunTable& table, std::span<const RunCode> codes) {
  for (const auto& c : codes) {
    const int length = static_cast<int>(std::strlen(c.bits));
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 1) | (c.bits[i] == '1' ? 1u : 0u);
    const uint32_t first = value << (kLookupBits - length);
    const uint32_t last = (value + 1) << (kLookupBits - length);
    for (uint32_t k = first; k < last; ++k) table[k] = static_cast<uint16_t>((c.run << 4) | length);
  }
}

enum class Mode : uint8_t { kVertical, kHorizontal, kPass, kOther };

struct ModeCode {
  uint8_t length = 0;
  Mode mode = Mode::kOther;  // kOther: no mode code starts with these bits
  int8_t offset = 0;         // a vertical mode's a1 - b1
};

using ModeTable = std::array<ModeCode, 128>;

ModeTable MakeModeTable() {
  struct Code {
    uint32_t value;
    int length;
    Mode mode;
    int offset;
  };
  static constexpr Code kCodes[] = {
      {0b1, 1, Mode::kVertical, 0},        {0b011, 3, Mode::kVertical, 1},
      {0b010, 3, Mode::kVertical, -1},     {0b001, 3, Mode::kHorizontal, 0},
      {0b0001, 4, Mode::kPass, 0},         {0b000011, 6, Mode::kVertical, 2},
      {0b000010, 6, Mode::kVertical, -2},  {0b0000011, 7, Mode::kVertical, 3},
      {0b0000010, 7, Mode::kVertical, -3},
  };
  ModeTable t{};
  for (const auto& c : kCodes) {
    const uint32_t first = c.value << (7 - c.length);
    const uint32_t last = (c.value + 1) << (7 - c.length);
    for (uint32_t k = first; k < last; ++k) {
      t[k] = {static_cast<uint8_t>(c.length), c.mode, static_cast<int8_t>(c.offset)};
    }
  }
  return t;
}

constexpr int kStepBits = 12;

// The common codes by their next 12 bits: a vertical mode, or a horizontal
// mode whose two runs are one terminating code each, so that most of a line
// decodes with one lookup per code and no branch on the mode. Bits 0..3: the
// length of the whole (0: not such a code, decoded code by code); bit 4: a
// vertical mode; bits 5..10: the first run, or a vertical mode's a1 - b1 + 3;
// bits 11..16: the second run. One table for each colour of a0.
using StepTable = std::array<uint32_t, std::size_t{1} << kStepBits>;

// The terminating code at the start of the `count` bits `bits`: its length
// (0 when none fits) and `run`.
int MatchTerminating(std::span<const RunCode> codes, uint32_t bits, int count, int& run) {
  for (const auto& c : codes) {
    const int length = static_cast<int>(std::strlen(c.bits));
    if (c.run >= 64 || length > count) continue;
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = (value << 1) | (c.bits[i] == '1' ? 1u : 0u);
    if ((bits >> (count - length)) == value) {
      run = c.run;
      return length;
    }
  }
  return 0;
}

StepTable MakeStepTable(const ModeTable& modes, std::span<const RunCode> first,
                        std::span<const RunCode> second) {
  StepTable t{};
  for (uint32_t k = 0; k < t.size(); ++k) {
    const ModeCode c = modes[k >> (kStepBits - 7)];
    if (c.mode == Mode::kVertical) {
      t[k] = c.length | (1u << 4) | (static_cast<uint32_t>(c.offset + 3) << 5);
    } else if (c.mode == Mode::kHorizontal) {
      const int count = kStepBits - c.length;
      int run1 = 0, run2 = 0;
      const int length1 = MatchTerminating(first, k & ((1u << count) - 1), count, run1);
      if (length1 == 0) continue;
      const uint32_t rest = k & ((1u << (count - length1)) - 1);
      const int length2 = MatchTerminating(second, rest, count - length1, run2);
      if (length2 == 0) continue;
      t[k] = static_cast<uint32_t>(c.length + length1 + length2) | (static_cast<uint32_t>(run1) << 5) |
             (static_cast<uint32_t>(run2) << 11);
    }
  }
  return t;
}

// The mode and run code tables: computed once, constant after.
struct G4Tables {
  ModeTable modes;
  std::array<RunTable, 2> runs;    // white, black
  std::array<StepTable, 2> steps;  // a0 white, a0 black
};

const G4Tables& Tables() {
  static const G4Tables tables = [] {
    G4Tables t{MakeModeTable(), {}, {}};
    AddCodes(t.runs[0], kWhiteCodes);
    AddCodes(t.runs[0], kExtendedCodes);
    AddCodes(t.runs[1], kBlackCodes);
    AddCodes(t.runs[1], kExtendedCodes);
    t.steps[0] = MakeStepTable(t.modes, kWhiteCodes, kBlackCodes);
    t.steps[1] = MakeStepTable(t.modes, kBlackCodes, kWhiteCodes);
    return t;
  }();
  return tables;
}

// Reads codes most significant bit first, holding the next 32 to 64 bits in a
// register that is refilled eight bytes at a time; bits past the end read as
// zero and mark the reader exhausted.
class CodeReader {
 public:
  explicit CodeReader(std::span<const uint8_t> in)
      : data_(in.data()), bytes_(in.size()), bits_(in.size() * 8) {
    Refill();
  }

  // The next `n` bits (1..13) without consuming them.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(word_ >> (64 - n)); }
  // Consumes `n` bits (at most 13).
  void Skip(int n) {
    pos_ += static_cast<std::size_t>(n);
    word_ <<= n;
    held_ -= n;
    if (held_ < 32) Refill();
  }
  bool Exhausted() const { return pos_ > bits_; }

 private:
  void Refill() {
    const std::size_t byte = pos_ >> 3;
    uint64_t word = 0;
    if (byte + 8 <= bytes_) {
      std::memcpy(&word, data_ + byte, 8);
      word = FromBigEndian(word);
    } else {
      for (std::size_t k = 0; k < 8; ++k) word = (word << 8) | (byte + k < bytes_ ? data_[byte + k] : 0u);
    }
    word_ = word << (pos_ & 7);
    held_ = 64 - static_cast<int>(pos_ & 7);
  }

  const uint8_t* data_;
  std::size_t bytes_;
  std::size_t bits_;
  std::size_t pos_ = 0;
  uint64_t word_ = 0;
  int held_ = 0;
};

// A run of one colour: make-up codes and a terminating code. -1 for a broken code.
int ReadRun(CodeReader& bits, const RunTable& table, int limit) {
  // Most runs are one terminating code.
  const uint16_t first = table[bits.Peek(kLookupBits)];
  if ((first & 15) != 0 && (first >> 4) < 64) {
    bits.Skip(first & 15);
    return bits.Exhausted() || (first >> 4) > limit ? -1 : first >> 4;
  }
  int total = 0;
  for (;;) {
    const uint16_t e = table[bits.Peek(kLookupBits)];
    const int length = e & 15;
    const int run = e >> 4;
    if (length == 0) return -1;
    bits.Skip(length);
    if (bits.Exhausted()) return -1;
    total += run;
    if (total > limit) return -1;
    if (run < 64) return total;
  }
}

// One coding line against the reference line's changing elements `ref`
// (ascending, ending with three entries of `width`).
// Records the line's own changing elements in `cur` (room for width + 4) and
// their number in `count`. False when the line cannot be decoded; `end` then
// tells whether an end-of-block mark stopped it.
bool DecodeLine(CodeReader& bits, const G4Tables& tables, int width, const int* ref, int* cur,
                std::size_t& count, bool& end) {
  std::size_t n = 0;
  int a0 = -1;
  int colour = 0;  // 0 white, 1 black
  std::size_t b = 0;
  const auto maxChanges = static_cast<std::size_t>(width) + 2;
  while (a0 < width) {
    // A line has at most one change per pixel; codes that keep a0 in place
    // (vertical codes pointing back at it) must not pile up changes.
    if (n > maxChanges) return false;
    // b1: the first changing element right of a0 whose colour is the
    // opposite of a0's. Changes to black sit at even positions of the list,
    // so b keeps the parity of a0's colour and steps by two; the list is
    // ascending and ends with entries of `width`, past any a0 here.
    while (ref[b] <= a0) b += 2;
    const int b1 = ref[b];
    const int start = a0 < 0 ? 0 : a0;
    const uint32_t step = tables.steps[static_cast<std::size_t>(colour)][bits.Peek(kStepBits)];
    if ((step & 15) != 0) {
      // A vertical mode (one change, a0 changes colour) or two short runs
      // (two changes); the second change of a vertical mode is its first.
      const int vertical = static_cast<int>((step >> 4) & 1);
      const int field = static_cast<int>((step >> 5) & 63);
      const int a1 = vertical ? b1 + field - 3 : start + field;
      const int a2 = a1 + static_cast<int>(step >> 11);
      bits.Skip(static_cast<int>(step & 15));
      if (bits.Exhausted() || a1 < start || a2 > width) return false;
      cur[n] = a1;
      cur[n + 1] = a2;
      n += static_cast<std::size_t>(2 - vertical);
      a0 = a2;
      colour ^= vertical;
      // After a vertical mode, elements before b - 1 lie at or left of the
      // old a0, so left of a1: the next b1 (of the other parity) is searched
      // from b - 1.
      if (vertical) b = b > 0 ? b - 1 : 1;
      continue;
    }
    // Every vertical mode is in the step table: what is left is a pass mode,
    // a horizontal mode with a long run, or no mode code at all.
    const uint32_t v = bits.Peek(7);
    const ModeCode c = tables.modes[v];
    if (c.mode == Mode::kHorizontal) {
      bits.Skip(c.length);
      if (bits.Exhausted()) return false;
      const int run1 = ReadRun(bits, tables.runs[static_cast<std::size_t>(colour)], width - start);
      const int run2 =
          run1 < 0 ? -1 : ReadRun(bits, tables.runs[static_cast<std::size_t>(colour ^ 1)], width - start - run1);
      if (run2 < 0) return false;
      cur[n++] = start + run1;
      cur[n++] = start + run1 + run2;
      a0 = start + run1 + run2;
    } else if (c.mode == Mode::kPass) {
      bits.Skip(c.length);
      if (bits.Exhausted()) return false;
      const int b2 = ref[b + 1];
      if (b2 < start || b2 > width) return false;
      a0 = b2;
    } else {
      // 0000001: the extension to uncompressed mode; 0000000: an end-of-line
      // code, which in Group 4 data only starts the end-of-block mark.
      end = v == 0;
      return false;
    }
  }
  count = n;
  return true;
}

// Writes the row whose pixels change colour at `changes` (ascending, from
// white; an odd number of them leaves the line black up to its end): each
// change flips a bit of a 64-pixel word, and a running parity across each
// word turns the flips into pixels, without a branch per run.
void FillRow(std::span<const int> changes, std::vector<uint64_t>& words, int width, uint8_t* row,
             std::size_t rowBytes) {
  const auto bit = [](int x) { return uint64_t{1} << (63 - (x & 63)); };
  // The flips of one word gather in a register: the changes are ascending.
  std::size_t word = 0;
  uint64_t flips = 0;
  for (const int x : changes) {
    const auto w = static_cast<std::size_t>(x) >> 6;
    if (w != word) {
      words[word] = flips;
      flips = 0;
      word = w;
    }
    flips ^= bit(x);
  }
  words[word] = flips;
  // Past the width the line is white.
  if (changes.size() % 2 != 0) words[static_cast<std::size_t>(width) >> 6] ^= bit(width);
  const std::size_t used = (static_cast<std::size_t>(width) + 7) / 8;
  uint64_t carry = 0;  // all ones while the previous word ended black
  for (std::size_t w = 0, byte = 0; byte < used; ++w, byte += 8) {
    uint64_t v = words[w];
    words[w] = 0;
    v ^= v >> 1;
    v ^= v >> 2;
    v ^= v >> 4;
    v ^= v >> 8;
    v ^= v >> 16;
    v ^= v >> 32;
    v ^= carry;
    carry = uint64_t{0} - (v & 1);
    const uint64_t bytesOut = FromBigEndian(v);
    std::memcpy(row + byte, &bytesOut, std::min<std::size_t>(8, used - byte));
  }
  words[static_cast<std::size_t>(width) >> 6] = 0;  // the flip at the line's end
  if (rowBytes > used) std::memset(row + used, 0, rowBytes - used);
}

}  // namespace

int DecodeCcittG4(std::span<const uint8_t> in, int width, int rows, std::span<uint8_t> out,
                  std::size_t rowBytes) {
  if (width <= 0 || rows <= 0 || rowBytes < (static_cast<std::size_t>(width) + 7) / 8) return 0;
  const G4Tables& tables = Tables();
  CodeReader bits(in);
  // A line records at most width + 4 changes, then three entries of `width`.
  const auto room = static_cast<std::size_t>(width) + 8;
  // The line above the first is all white: no changing elements.
  std::vector<int> ref(room, width);
  std::vector<int> cur(room, width);
  std::vector<uint64_t> words(static_cast<std::size_t>(width) / 64 + 1, 0);
  for (int y = 0; y < rows; ++y) {
    if ((static_cast<std::size_t>(y) + 1) * rowBytes > out.size()) return y;
    uint8_t* row = out.data() + static_cast<std::size_t>(y) * rowBytes;
    bool end = false;
    std::size_t count = 0;
    if (!DecodeLine(bits, tables, width, ref.data(), cur.data(), count, end)) {
      std::memset(row, 0, rowBytes);
      return y;
    }
    FillRow(std::span(cur).first(count), words, width, row, rowBytes);
    ref.swap(cur);
    // The reference list ends with three entries of `width`.
    ref[count] = ref[count + 1] = ref[count + 2] = width;
  }
  return rows;
}

}  // namespace pagrin
