// Hexadecimal text: bytes to digits and back, and integers written in
// decimal or, after a "$", in hexadecimal.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pagrin {

// Letter case of the digits a to f. Upper case is the program's usual form; a
// signature's /Contents is written in lower case.
enum class HexCase { kUpper, kLower };

// Two digits per byte, appended to `out`.
void AppendHex(std::string& out, uint8_t byte, HexCase letters = HexCase::kUpper);
void AppendHex(std::string& out, std::span<const uint8_t> bytes, HexCase letters = HexCase::kUpper);
// Two digits per byte.
std::string HexEncode(std::span<const uint8_t> bytes, HexCase letters = HexCase::kUpper);
// The digits of an unsigned value, without leading zeros but at least
// `minDigits` of them (0 is "0" for minDigits up to 1).
std::string HexEncodeNumber(uint64_t value, int minDigits, HexCase letters = HexCase::kUpper);

// 0 .. 15 for a hexadecimal digit of either case, -1 for any other character.
int HexDigitValue(int c);
// The byte of exactly two hexadecimal digits ("0A", "ff"), or nothing.
std::optional<uint8_t> HexPairToByte(std::string_view pair);
// The bytes of an even number of hexadecimal digits (either case, nothing
// else in between). Nothing when the count is odd or a pair is not two digits;
// then `badAt`, when given, receives the offset of the first pair that failed
// (for an odd count whose pairs are all good: the offset of the lone digit).
std::optional<std::vector<uint8_t>> HexDecode(std::string_view hex, std::size_t* badAt = nullptr);

// A signed integer written in decimal, or in hexadecimal after a leading "$";
// an optional "+" or "-" may come first. Decimal text must name a value inside
// T. Hexadecimal takes 1 to 2 * sizeof(T) digits and wraps into the signed
// range ("$FFFFFFFF" is -1 for a 32-bit T). Nothing for anything else (blanks
// included).
template <std::signed_integral T>
std::optional<T> ParseInteger(std::string_view text) {
  using U = std::make_unsigned_t<T>;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  if (text[0] == '$') {
    text.remove_prefix(1);
    if (text.empty() || text.size() > 2 * sizeof(T)) return std::nullopt;
    U v = 0;
    for (char c : text) {
      const int d = HexDigitValue(static_cast<unsigned char>(c));
      if (d < 0) return std::nullopt;
      v = static_cast<U>(v << 4 | static_cast<U>(d));
    }
    if (negative) v = static_cast<U>(U{0} - v);
    return static_cast<T>(v);
  }
  // The largest magnitude allowed: one more below zero than above.
  const U limit =
      static_cast<U>(static_cast<U>(std::numeric_limits<T>::max()) + (negative ? 1 : 0));
  U v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<U>(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = static_cast<U>(v * 10 + d);
  }
  return negative ? static_cast<T>(static_cast<U>(U{0} - v)) : static_cast<T>(v);
}

}  // namespace pagrin
