/*
 * Converts between bytes or integers and hexadecimal digit text, in upper or lower case. The
 * encoders share one digit table picked by Digits. HexDecode reads two digits at a time through
 * HexPairToByte, which in turn uses HexDigitValue.
 */
#include "Hex.h"

namespace pagrin {

namespace {

const char* Digits(HexCase letters) {
  return letters == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
}

}  // namespace

void AppendHex(std::string& out, uint8_t byte, HexCase letters) {
  const char* digits = Digits(letters);
  // The high nibble comes first, so 0x3C gives "3C".
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

void AppendHex(std::string& out, std::span<const uint8_t> bytes, HexCase letters) {
  const char* digits = Digits(letters);
  out.reserve(out.size() + 2 * bytes.size());
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

std::string HexEncode(std::span<const uint8_t> bytes, HexCase letters) {
  std::string out;
  AppendHex(out, bytes, letters);
  return out;
}

std::string HexEncodeNumber(uint64_t value, int minDigits, HexCase letters) {
  const char* digits = Digits(letters);
  std::string out;
  // The do-while emits at least one digit, so a value of 0 gives "0" before padding.
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(out.size()) < minDigits) {
    // Zeros are padded on the left: value 0xA with minDigits 4 gives "000A".
    out.insert(0, static_cast<std::size_t>(minDigits) - out.size(), '0');
  }
  return out;
}

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<uint8_t> HexPairToByte(std::string_view pair) {
  if (pair.size() != 2) return std::nullopt;
  const int hi = HexDigitValue(static_cast<unsigned char>(pair[0]));
  const int lo = HexDigitValue(static_cast<unsigned char>(pair[1]));
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<uint8_t>(hi << 4 | lo);
}

std::optional<std::vector<uint8_t>> HexDecode(std::string_view hex, std::size_t* badAt) {
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  std::size_t at = 0;
  // The loop stops before a lone trailing digit. For "ABC", at ends at 2, which is not 3, so badAt
  // receives 2.
  for (; at + 1 < hex.size(); at += 2) {
    const std::optional<uint8_t> b = HexPairToByte(hex.substr(at, 2));
    if (!b) break;
    out.push_back(*b);
  }
  if (at == hex.size()) return out;
  if (badAt != nullptr) *badAt = at;
  return std::nullopt;
}

}  // namespace pagrin
