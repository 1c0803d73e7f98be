// Overflow-checked arithmetic on sizes, counts and offsets. Every function gives
// the exact result when it fits the result type and nothing otherwise, so that
// a value from outside (a file, a driver, a host request) can never wrap.
#pragma once

#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace pagrin {

namespace checked_detail {
// Stands for "the common type of the operands" as the default result type.
struct Common {};
template <typename R, typename A, typename B>
using Result = std::conditional_t<std::is_same_v<R, Common>, std::common_type_t<A, B>, R>;
}  // namespace checked_detail

// a + b as R (by default the common type of a and b) when the exact sum fits R.
template <typename R = checked_detail::Common, std::integral A, std::integral B>
constexpr std::optional<checked_detail::Result<R, A, B>> CheckedAdd(A a, B b) {
  checked_detail::Result<R, A, B> r{};
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// a * b as R (by default the common type of a and b) when the exact product fits R.
template <typename R = checked_detail::Common, std::integral A, std::integral B>
constexpr std::optional<checked_detail::Result<R, A, B>> CheckedMul(A a, B b) {
  checked_detail::Result<R, A, B> r{};
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// v as the integer type To when To holds exactly that value. A floating-point v
// must be a whole number inside To's range; not-a-number and infinities never fit.
template <std::integral To, typename From>
  requires std::integral<From> || std::floating_point<From>
constexpr std::optional<To> CheckedNarrow(From v) {
  if constexpr (std::integral<From>) {
    if (!std::in_range<To>(v)) return std::nullopt;
    return static_cast<To>(v);
  } else {
    // The range is [min, 2^digits): both ends are powers of two (or 0), exact
    // in any floating-point type, unlike To's maximum itself.
    constexpr From kLow = static_cast<From>(std::numeric_limits<To>::min());
    constexpr From kHighExclusive =
        static_cast<From>(std::numeric_limits<To>::max() / 2 + 1) * static_cast<From>(2);
    if (!(v >= kLow && v < kHighExclusive)) return std::nullopt;  // also catches NaN
    const To whole = static_cast<To>(v);
    if (static_cast<From>(whole) != v) return std::nullopt;  // a fraction
    return whole;
  }
}

}  // namespace pagrin
