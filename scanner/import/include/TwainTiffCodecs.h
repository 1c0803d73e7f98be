// The compressions of TIFF strips that scanner drivers send in native
// transfers: PackBits, LZW (TIFF 6.0, codes most significant bit first) and
// CCITT Group 4 (ITU-T T.6). Pure functions of their input: no tables or
// settings that anything else in the process could change.
//
// Each decoder fills at most `out.size()` bytes and stops there, so a strip can
// never produce more than its rows need, and reports how much it produced
// (LZW may have written bytes of `out` past that count too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pagrin {

// Bytes written to `out` (fewer than out.size() when the data end early).
std::size_t DecodePackBits(std::span<const uint8_t> in, std::span<uint8_t> out);

// LZW with its string table, kept from one strip to the next.
class TiffLzwDecoder {
 public:
  TiffLzwDecoder();
  // Bytes written to `out`; decoding stops at the end-of-information code, at
  // a code that cannot occur, or when `out` is full.
  std::size_t Decode(std::span<const uint8_t> in, std::span<uint8_t> out);

 private:
  // Every string of the table is a run of bytes already written to `out`.
  struct Entry {
    std::size_t offset;
    std::size_t length;
  };
  std::unique_ptr<Entry[]> table_;
};

// One strip with a decoder of its own.
std::size_t DecodeTiffLzw(std::span<const uint8_t> in, std::span<uint8_t> out);

// Decodes `rows` rows of `width` pixels, each packed most significant bit first
// into `rowBytes` bytes of `out` (1 = a black run of the code, 0 = white).
// Returns the number of rows decoded: fewer than `rows` when the data end, hold
// an end-of-block mark or break the code (uncompressed mode is not supported).
int DecodeCcittG4(std::span<const uint8_t> in, int width, int rows, std::span<uint8_t> out,
                  std::size_t rowBytes);

}  // namespace pagrin
