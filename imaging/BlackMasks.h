// Black pixels of an 8-bit two-level image row (black = byte 0) as bit masks,
// 64 pixels to a word, and the runs found from them: the run scans look at
// whole words of white or black at once and spend work only where the colour
// changes.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pagrin {

// Bit i set when p[i] is 0, for i = 0 .. 63.
inline uint64_t BlackBits64(const uint8_t* p) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << (16 * k);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(p[i] == 0) << i;
  return bits;
#endif
}

// Bit i set when p[i] is 0, for i = 0 .. n - 1 (n < 64); the other bits clear.
inline uint64_t BlackBitsTail(const uint8_t* p, int n) {
  uint64_t bits = 0;
  for (int i = 0; i < n; ++i) bits |= static_cast<uint64_t>(p[i] == 0) << i;
  return bits;
}

// Words needed for the mask of `width` pixels.
inline int MaskWords(int width) { return width <= 0 ? 0 : (width + 63) / 64; }

// The black mask of columns x1 .. end - 1 of a row: word k holds columns
// x1 + 64 k .. x1 + 64 k + 63, bits past the region clear.
inline void BlackMaskOfRow(const uint8_t* row, int x1, int end, uint64_t* words) {
  int k = 0;
  int x = x1;
  for (; end - x >= 64; x += 64) words[k++] = BlackBits64(row + x);
  if (x < end) words[k] = BlackBitsTail(row + x, end - x);
}

// Calls f(first, last) for every run of set bits of a mask of columns
// x1 .. end - 1 (as BlackMaskOfRow gives it), from left to right.
template <class F>
void ForEachRunOfMask(const uint64_t* words, int x1, int end, F f) {
  bool inRun = false;
  int start = 0;
  const int n = MaskWords(end - x1);
  for (int k = 0; k < n; ++k) {
    const uint64_t black = words[k];
    if (black == (inRun ? ~uint64_t{0} : 0)) continue;
    const int x = x1 + 64 * k;
    // A bit for every pixel whose colour differs from its left neighbour's
    // (for bit 0: the state carried in from the word before).
    uint64_t edges = black ^ ((black << 1) | (inRun ? 1u : 0u));
    while (edges != 0) {
      const int at = x + std::countr_zero(edges);
      edges &= edges - 1;
      if (inRun) {
        f(start, at - 1);
      } else {
        start = at;
      }
      inRun = !inRun;
    }
  }
  // Only a run reaching the region's last column is still open (the bits past
  // it are clear, so a shorter last word closed its run).
  if (inRun) f(start, end - 1);
}

// Calls f(x) for every set bit of a mask word k of a region starting at x1.
template <class F>
void ForEachBitOfWord(uint64_t bits, int x1, int k, F f) {
  const int x = x1 + 64 * k;
  while (bits != 0) {
    f(x + std::countr_zero(bits));
    bits &= bits - 1;
  }
}

}  // namespace pagrin
