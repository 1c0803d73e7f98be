/*
 * Tests the native-string helpers: UTF-8 to GBK conversion and back, number formatting that
 * ignores the locale, strict decimal and $-hex integer parsing, date formatting with tokens, and
 * trimming and searching by bytes. Several cases pass raw GBK bytes so that double-byte characters
 * are exercised, including one whose trail byte looks like an ASCII letter.
 */
#include "UNativeString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

#include "Errors.h"

namespace pagrin {
namespace {

// Runs the body under a locale whose decimal separator is a comma.
class CommaLocale {
 public:
  // The old locale name is copied into a string because the pointer setlocale returns may be
  // overwritten by the next call. ok() tells whether the comma locale could be set at all.
  CommaLocale() : old_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() { std::setlocale(LC_ALL, old_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

// A four-byte UTF-8 sequence with no GBK form becomes '?'. Such text cannot round-trip, so it is
// checked apart from the loop.
TEST(NativeString, ConversionRoundTrips) {
  for (const char* text : {"", "abc", "发票 装箱单", "€ 12,50", "a\tb\r\n"}) {
    EXPECT_EQ(NativeToStr(StrToNative(text)), text);
  }
  EXPECT_EQ(StrToNative("中"), "\xD6\xD0");
  EXPECT_EQ(StrToNative("x\xF0\x9F\x98\x80"), "x?");
}

// Output has at most 15 significant digits and no exponent: 1/3 stops at 15 digits,
// 123456789012345678 rounds to 123456789012346000, and 1e-7 is written out in full. NaN, infinity
// and -0.0 all give "0". None of the results uses the comma locale's separator.
TEST(NativeString, FloatsAreLocaleFree) {
  CommaLocale comma;
  ASSERT_TRUE(comma.ok()) << "de_DE.UTF-8 locale missing (scripts/deps generates it)";
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},
      {612, "612"},
      {-3, "-3"},
      {841.89, "841.89"},
      {510.5, "510.5"},
      {-0.5, "-0.5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-0.0, "0"},
      {0, "0"},
      {1e-7, "0.0000001"},
      {123456789012345678.0, "123456789012346000"},
      {1e20, "100000000000000000000"},
      {595.2756, "595.2756"},
      {0.1 + 0.2, "0.3"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToNativeStr(c.value), c.text) << c.text;
  EXPECT_EQ(IntToNativeStr(-2147483648LL), "-2147483648");
}

// A leading $ marks hex, which may reach the sign bit ($FFFFFFFF is -1) but allows at most eight
// digits. Decimal text must fit int32. Blanks, a 0x prefix and a bare sign or $ throw
// EConvertError.
TEST(NativeString, IntegersDecimalAndHex) {
  const struct {
    const char* text;
    int32_t value;
  } good[] = {{"12", 12},          {"-7", -7},          {"+7", 7},
              {"$0A", 10},         {"$ff", 255},        {"2147483647", 2147483647},
              {"-2147483648", INT32_MIN}, {"$FFFFFFFF", -1}, {"0007", 7}};
  for (const auto& c : good) EXPECT_EQ(NativeStrToInt(c.text), c.value) << c.text;
  for (const char* bad : {"", "12a", "$G1", "2147483648", "-2147483649", "$", "$123456789", " 1",
                          "1 ", "0x10", "-", "99999999999999999999"}) {
    EXPECT_THROW(NativeStrToInt(bad), EConvertError) << bad;
  }
}

// Digits are read in pairs from the start. A single trailing character is dropped without being
// checked, but a full pair that is not hex throws, and the message quotes that pair.
TEST(NativeString, HexPairsFromTheStart) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(HexPairsToBytes(""), Bytes{});
  EXPECT_EQ(HexPairsToBytes("0A1b"), (Bytes{0x0A, 0x1B}));
  EXPECT_EQ(HexPairsToBytes("0A1"), Bytes{0x0A});  // a lone last digit is left out
  EXPECT_EQ(HexPairsToBytes("0Az"), Bytes{0x0A});  // even when it is no digit
  for (const auto& [text, pair] : {std::pair{"0AxZ", "xZ"}, std::pair{" 0", " 0"}}) {
    try {
      HexPairsToBytes(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(pair) + "' is not a hex number");
    }
  }
}

// Text in single or double quotes is copied without its quotes and is not expanded. The
// single-letter tokens d, m, h, n and s print without zero padding.
TEST(NativeString, DateFormats) {
  const DateTime when{2024, 3, 7, 9, 5, 4};
  const struct {
    const char* format;  // UTF-8, converted to GBK as the callers hold it
    const char* expected;
  } cases[] = {
      {"yyyymmdd", "20240307"},
      {"yyyymmddhhnnss", "20240307090504"},
      {"yyyy年mm月dd日", "2024年03月07日"},
      {"yyyy年mm月dd日 hh时nn分ss秒", "2024年03月07日 09时05分04秒"},
      {"d/m/yy h:n:s", "7/3/24 9:5:4"},
      {"'yyyy' \"mm\" yyyy", "yyyy mm 2024"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NativeFormatDateTime(StrToNative(c.format), when), StrToNative(c.expected))
        << c.format;
  }
  // A GBK trail byte that looks like a token letter is not a token: 0xD4 0x6D is a
  // double-byte character whose second byte is "m".
  const std::string tricky = "\xD4\x6D" "dd";
  EXPECT_EQ(NativeFormatDateTime(tricky, when), "\xD4\x6D" "07");
}

// NativeTrim also strips control bytes such as 0x01 and 0x1F. NativePos gives a 1-based byte
// position, and 0 both when there is no match and when the needle is empty.
TEST(NativeString, TrimAndPos) {
  EXPECT_EQ(NativeTrim(" \t\r\nword\r\n \t"), "word");
  EXPECT_EQ(NativeTrim("   "), "");
  EXPECT_EQ(NativeTrim(""), "");
  EXPECT_EQ(NativeTrim("  \xD6\xD0"), "\xD6\xD0");  // trailing double-byte character kept
  EXPECT_EQ(NativeTrim(std::string("\x01x\x1F", 3)), "x");

  EXPECT_EQ(NativePos("b", "abc"), 2);
  EXPECT_EQ(NativePos("x", "abc"), 0);
  EXPECT_EQ(NativePos("", "abc"), 0);
  EXPECT_EQ(NativePos("abc", "abc"), 1);
  EXPECT_EQ(NativePos("\xD0", "\xD6\xD0"), 2);  // bytes, not characters
}

}  // namespace
}  // namespace pagrin
