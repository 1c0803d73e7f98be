/*
 * Tests CheckedAdd, CheckedMul and CheckedNarrow, each of which gives an empty optional when the
 * exact result does not fit the target type. The static_asserts show that they also work in
 * constant expressions.
 */
#include "CheckedMath.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace pagrin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();

// 100 + 27 = 127 is the int8_t maximum, and 100 + 28 = 128 is one past it.
static_assert(CheckedAdd(int8_t{100}, int8_t{27}) == std::optional<int>(127));
static_assert(!CheckedAdd<int8_t>(100, 28));
// 255 * 257 = 65535 fills uint16_t exactly.
static_assert(CheckedMul<uint16_t>(255, 257) == uint16_t{65535});

TEST(CheckedMath, AddAtTheRangeEnds) {
  EXPECT_EQ(CheckedAdd<int32_t>(INT32_MAX, 0), INT32_MAX);
  EXPECT_EQ(CheckedAdd<int32_t>(INT32_MAX, 1), std::nullopt);
  EXPECT_EQ(CheckedAdd<int32_t>(INT32_MIN, -1), std::nullopt);
  EXPECT_EQ(CheckedAdd<int32_t>(INT32_MIN, INT32_MAX), -1);
  // The exact sum counts, not the operands: large operands may cancel.
  EXPECT_EQ(CheckedAdd<int32_t>(int64_t{1} << 40, -(int64_t{1} << 40) + 5), 5);
  EXPECT_EQ(CheckedAdd(kSizeMax, std::size_t{1}), std::nullopt);
  EXPECT_EQ(CheckedAdd(kSizeMax - 1, std::size_t{1}), kSizeMax);
  // A negative sum has no unsigned result.
  EXPECT_EQ(CheckedAdd<std::size_t>(3, -4), std::nullopt);
  // 4 + (-4) = 0 is the smallest unsigned sum that fits.
  EXPECT_EQ(CheckedAdd<std::size_t>(4, -4), std::size_t{0});
}

TEST(CheckedMath, MulAtTheRangeEnds) {
  // 46340² = 2147395600 fits; 46341² = 2147488281 is above 2147483647.
  EXPECT_EQ(CheckedMul<int32_t>(46340, 46340), 2147395600);
  EXPECT_EQ(CheckedMul<int32_t>(46341, 46341), std::nullopt);
  // -2^16 * 2^15 = -2^31 is INT32_MIN, while +2^31 is one past INT32_MAX.
  EXPECT_EQ(CheckedMul<int32_t>(-65536, 32768), INT32_MIN);
  EXPECT_EQ(CheckedMul<int32_t>(65536, 32768), std::nullopt);
  // 2^32 * 2^31 = 2^63 fits uint64_t; 2^32 * 2^32 = 2^64 does not.
  EXPECT_EQ(CheckedMul(uint64_t{1} << 32, uint64_t{1} << 31), uint64_t{1} << 63);
  EXPECT_EQ(CheckedMul(uint64_t{1} << 32, uint64_t{1} << 32), std::nullopt);
  // A zero factor gives 0 even when the other factor is the maximum.
  EXPECT_EQ(CheckedMul(kSizeMax, std::size_t{0}), std::size_t{0});
}

TEST(CheckedMath, NarrowIntegers) {
  EXPECT_EQ(CheckedNarrow<int32_t>(int64_t{INT32_MAX}), INT32_MAX);
  EXPECT_EQ(CheckedNarrow<int32_t>(int64_t{INT32_MAX} + 1), std::nullopt);
  EXPECT_EQ(CheckedNarrow<int32_t>(int64_t{INT32_MIN}), INT32_MIN);
  EXPECT_EQ(CheckedNarrow<int32_t>(int64_t{INT32_MIN} - 1), std::nullopt);
  // 0x80000000 is 2^31, one past INT32_MAX, though its source type is unsigned.
  EXPECT_EQ(CheckedNarrow<int32_t>(std::size_t{0x80000000u}), std::nullopt);
  EXPECT_EQ(CheckedNarrow<uint32_t>(-1), std::nullopt);
  EXPECT_EQ(CheckedNarrow<uint8_t>(255), uint8_t{255});
  EXPECT_EQ(CheckedNarrow<uint8_t>(256), std::nullopt);
}

// Only finite, whole values in range convert: 1.5 and NaN are refused, and -0.0 gives 0.
TEST(CheckedMath, NarrowWholeFloatingPointValuesOnly) {
  using I32 = std::optional<int32_t>;
  const struct {
    double v;
    I32 want;
  } cases[] = {
      {2147483647.0, INT32_MAX}, {2147483648.0, I32()}, {-2147483648.0, INT32_MIN},
      {-2147483649.0, I32()},    {1.5, I32()},          {-0.0, 0},
      {kNaN, I32()},             {kInf, I32()},         {-kInf, I32()},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckedNarrow<int32_t>(c.v), c.want) << c.v;
  // The top ends of the 64-bit types are not doubles: 2^63 and 2^64 are outside.
  EXPECT_EQ(CheckedNarrow<int64_t>(9223372036854775808.0), std::nullopt);
  // -2^63 is exactly a double and is INT64_MIN itself.
  EXPECT_EQ(CheckedNarrow<int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(CheckedNarrow<uint64_t>(18446744073709551616.0), std::nullopt);
  // 2^64 - 2048 is the largest double below 2^64, since doubles there are 2048 apart.
  EXPECT_EQ(CheckedNarrow<uint64_t>(18446744073709549568.0), uint64_t{18446744073709549568u});
  EXPECT_EQ(CheckedNarrow<uint64_t>(-1.0), std::nullopt);
}

}  // namespace
}  // namespace pagrin
