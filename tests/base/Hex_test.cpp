/*
 * Tests the hex helpers: encoding bytes and numbers, reading single digits and pairs, and decoding
 * that reports where bad text starts. It also tests ParseInteger, which reads decimal text or hex
 * text prefixed with '$', each with an optional sign.
 */
#include "Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pagrin {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Hex, EncodesInEitherCase) {
  const Bytes bytes = {0x00, 0x0F, 0xA5, 0xFF, 0x9C};
  // Letters come out upper case when no case is given.
  EXPECT_EQ(HexEncode(bytes), "000FA5FF9C");
  EXPECT_EQ(HexEncode(bytes, HexCase::kUpper), "000FA5FF9C");
  EXPECT_EQ(HexEncode(bytes, HexCase::kLower), "000fa5ff9c");
  EXPECT_EQ(HexEncode(Bytes{}), "");
  // AppendHex adds to what the string already holds, and the byte overload takes the same optional
  // case.
  std::string out = "<";
  AppendHex(out, bytes, HexCase::kLower);
  AppendHex(out, uint8_t{0xBE});
  AppendHex(out, uint8_t{0xEF}, HexCase::kLower);
  EXPECT_EQ(out, "<000fa5ff9cBEef");
}

TEST(Hex, EncodesNumbersWithAMinimumWidth) {
  const struct {
    uint64_t value;
    int minDigits;
    HexCase letters;
    const char* want;
  } cases[] = {
      {255, 4, HexCase::kUpper, "00FF"},
      {0x12345, 2, HexCase::kUpper, "12345"},
      {0, 0, HexCase::kUpper, "0"},
      {0, 3, HexCase::kUpper, "000"},
      {0xABC, 1, HexCase::kLower, "abc"},
      {std::numeric_limits<uint64_t>::max(), 0, HexCase::kUpper, "FFFFFFFFFFFFFFFF"},
  };
  // minDigits pads with zeros but never cuts digits: 0x12345 with a width of 2 keeps five digits,
  // and 0 with a width of 0 still gives "0".
  for (const auto& c : cases) {
    EXPECT_EQ(HexEncodeNumber(c.value, c.minDigits, c.letters), c.want) << c.want;
  }
}

TEST(Hex, DigitValues) {
  // The characters next to each digit range ('/', ':', '@', 'G', '`', 'g') give -1, as do 0, 0xFF,
  // -1 and 0x130, which is beyond a byte.
  const std::pair<int, int> cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
      {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1},
      {' ', -1}, {0, -1},   {0xFF, -1}, {-1, -1}, {0x130, -1},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(HexDigitValue(c), want) << c;
  // A pair must be exactly two digits: "abc" and "a" are refused.
  EXPECT_EQ(HexPairToByte("0A"), std::optional<uint8_t>(10));
  EXPECT_EQ(HexPairToByte("ff"), std::optional<uint8_t>(255));
  EXPECT_FALSE(HexPairToByte("g0"));
  EXPECT_FALSE(HexPairToByte("abc"));
  EXPECT_FALSE(HexPairToByte("a"));
}

TEST(Hex, DecodesBothCasesAndRoundTrips) {
  EXPECT_EQ(HexDecode(""), Bytes{});
  EXPECT_EQ(HexDecode("00ff7A"), (Bytes{0x00, 0xFF, 0x7A}));
  // All 256 byte values must survive a round trip in both letter cases.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(HexDecode(HexEncode(all)), all);
  EXPECT_EQ(HexDecode(HexEncode(all, HexCase::kLower)), all);
}

// badAt is the offset of the first pair that is bad or incomplete, not of the bad character:
// "0g12" reports 0, and "12-3" reports 2.
TEST(Hex, BadInputIsRefusedAndLocated) {
  const struct {
    const char* hex;
    std::size_t badAt;
  } cases[] = {
      {"0", 0},      // a lone digit
      {"abc", 2},    // an odd count after good pairs
      {"0g12", 0},   // not a digit
      {"12 34", 2},  // blanks are not skipped
      {"1234x", 4},  // a lone non-digit at the end
      {"12-3", 2},   // no signs
      {"0x12", 0},   // no prefix
  };
  for (const auto& c : cases) {
    // 99 is a value no case expects, so the check shows that badAt was written.
    std::size_t badAt = 99;
    EXPECT_EQ(HexDecode(c.hex, &badAt), std::nullopt) << c.hex;
    EXPECT_EQ(badAt, c.badAt) << c.hex;
    EXPECT_EQ(HexDecode(c.hex), std::nullopt) << c.hex;  // the offset is optional
  }
}

// Decimal text must fit the range, while '$' hex text up to the type's width is read as its bit
// pattern: "$FFFFFFFF" gives -1 and "$80000000" gives INT32_MIN. A sign goes before the '$'
// ("-$10" is -16, "$-1" is refused). Blanks, "0x", a lone sign or '$', and nine hex digits are
// refused.
TEST(Hex, IntegersInDecimalOrDollarHex) {
  using I32 = std::optional<int32_t>;
  const struct {
    const char* text;
    I32 want;
  } int32Cases[] = {
      {"12", 12},          {"-7", -7},          {"+7", 7},           {"0007", 7},
      {"$0A", 10},         {"$ff", 255},        {"-$10", -16},       {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},   {"$80000000", INT32_MIN}, {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", I32()},  {"-2147483649", I32()}, {"$123456789", I32()}, {"$", I32()},
      {"", I32()},            {"-", I32()},           {"12a", I32()},        {"$G1", I32()},
      {" 1", I32()},          {"1 ", I32()},          {"0x10", I32()},       {"$-1", I32()},
      {"99999999999999999999", I32()},
  };
  for (const auto& c : int32Cases) EXPECT_EQ(ParseInteger<int32_t>(c.text), c.want) << c.text;

  using I64 = std::optional<int64_t>;
  const struct {
    const char* text;
    I64 want;
  } int64Cases[] = {
      {"-9223372036854775808", INT64_MIN}, {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", I64()},      {"-9223372036854775809", I64()},
      {"$FFFFFFFFFFFFFFFF", -1},           {"$10000000000000000", I64()},
      {"$FF", 255},                        {"+12", 12},
  };
  // The same rules hold at 64 bits: sixteen F's give -1, and seventeen digits are refused.
  for (const auto& c : int64Cases) EXPECT_EQ(ParseInteger<int64_t>(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace pagrin
