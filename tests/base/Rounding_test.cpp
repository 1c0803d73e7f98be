/*
 * Tests RoundHalfEven, which rounds a double to the nearest integer of the target type, sending
 * exact halves to the even neighbour. It gives an empty optional for NaN, infinities and any
 * rounded result outside the type.
 */
#include "Rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <limits>
#include <optional>

namespace pagrin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 84.5 goes down to the even 84, while 85.5 goes up to 86. 0.49999999999999994, the largest double
// below 0.5, must give 0.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const struct {
    double x;
    int64_t want;
  } cases[] = {
      {0.5, 0},    {1.5, 2},    {2.5, 2},       {3.5, 4},       {84.5, 84},      {85.5, 86},
      {-0.5, 0},   {-1.5, -2},  {-2.5, -2},     {-3.5, -4},     {1.4999, 1},     {1.5001, 2},
      {-1.4999, -1}, {-1.5001, -2}, {2.0, 2},   {-0.0, 0},      {0.49999999999999994, 0},
      // Near 2^52 halves are still exact: 2^52 - 0.5 lies between an odd and an even.
      {4503599627370495.5, 4503599627370496}, {4503599627370494.5, 4503599627370494},
      // Beyond 2^53 every double is whole.
      {9007199254740993.0, 9007199254740992},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfEven<int64_t>(c.x), std::optional<int64_t>(c.want)) << c.x;
  }
}

// The range is checked after rounding: 2147483647.5 becomes 2147483648 and is refused,
// -2147483648.5 becomes the even -2147483648 and fits, and -2147483648.6 becomes -2147483649.
TEST(RoundHalfEven, RangeEndsAndNonNumbersGiveNothing) {
  using I32 = std::optional<int32_t>;
  const struct {
    double x;
    I32 want;
  } int32Cases[] = {
      {2147483647.0, INT32_MAX},  {2147483647.4, INT32_MAX}, {2147483646.5, 2147483646},
      {2147483647.5, I32()},      {2147483648.0, I32()},     {-2147483648.0, INT32_MIN},
      {-2147483648.5, INT32_MIN}, {-2147483648.6, I32()},    {-2147483649.5, I32()},
      {kNaN, I32()},              {kInf, I32()},             {-kInf, I32()},
  };
  for (const auto& c : int32Cases) EXPECT_EQ(RoundHalfEven<int32_t>(c.x), c.want) << c.x;

  using U8 = std::optional<uint8_t>;
  const struct {
    double x;
    U8 want;
  } uint8Cases[] = {{255.4, 255}, {255.5, U8()}, {254.5, 254}, {-0.4, 0}, {-0.5, 0}, {-0.6, U8()}};
  for (const auto& c : uint8Cases) EXPECT_EQ(RoundHalfEven<uint8_t>(c.x), c.want) << c.x;

  // 2^63 is the first double above the 64-bit range; -2^63 is its lowest value.
  EXPECT_EQ(RoundHalfEven<int64_t>(9223372036854775807.0), std::nullopt);
  EXPECT_EQ(RoundHalfEven<int64_t>(-9223372036854775808.0), INT64_MIN);
  // 2^63 - 1024 is the largest double below 2^63, since doubles there are 1024 apart.
  EXPECT_EQ(RoundHalfEven<int64_t>(9223372036854774784.0), int64_t{9223372036854774784});
  EXPECT_EQ(RoundHalfEven<uint64_t>(18446744073709551616.0), std::nullopt);
}

// The result must not follow the floating-point environment's rounding mode,
// which a library loaded into the process could have changed.
TEST(RoundHalfEven, IndependentOfTheRoundingMode) {
  // The mode in force is saved so that it can be put back after the loop.
  const int saved = std::fegetround();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    EXPECT_EQ(RoundHalfEven<int>(2.5), 2) << mode;
    EXPECT_EQ(RoundHalfEven<int>(3.5), 4) << mode;
    EXPECT_EQ(RoundHalfEven<int>(-2.5), -2) << mode;
    // Values that are not halves must also round to nearest in every mode: 1.25 gives 1 and -1.75
    // gives -2.
    EXPECT_EQ(RoundHalfEven<int>(1.25), 1) << mode;
    EXPECT_EQ(RoundHalfEven<int>(-1.75), -2) << mode;
  }
  // Restores the saved mode for the tests that run after this one.
  std::fesetround(saved);
}

}  // namespace
}  // namespace pagrin
