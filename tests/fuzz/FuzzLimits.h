// Bounds that the fuzz targets keep each input within, so that one run takes
// well under a millisecond under the sanitizers and libFuzzer reaches thousands
// of runs per second. The library's own limits are far larger; the unit tests
// cover them. Inputs beyond these bounds are skipped, not cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace pagrin::fuzz {

// Longest input a target looks at. The seeds are far shorter.
inline constexpr std::size_t kMaxInputBytes = 4096;

// Largest image (width x height) a target decodes: 64 x 64, or rows of up to
// 4096 pixels, enough for rows of many 32-pixel words and for every codec's
// row and block handling.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 12;

// Largest buffer (decompressed data, imported image) a target lets the code
// under test build.
inline constexpr int64_t kMaxBufferBytes = int64_t{1} << 15;

// True when a JBIG2 stream declares a page of more than maxPixels, read where
// TMyJbig2Dec reads it: the page information after the 13-byte file header, if
// there is one, else at the start.
inline bool Jbig2PageTooLarge(std::span<const uint8_t> stream, uint64_t maxPixels = kMaxPixels) {
  static const uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  const std::size_t start = stream.size() >= 8 && std::memcmp(stream.data(), kId, 8) == 0 ? 13 : 0;
  if (stream.size() < start + 19) return false;
  const auto be32 = [&](std::size_t at) {
    const uint8_t* p = stream.data() + start + at;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  return uint64_t{be32(11)} * be32(15) > maxPixels;
}

}  // namespace pagrin::fuzz
