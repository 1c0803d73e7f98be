// Rounding of floating-point values to integers.
//
// One rule and one out-of-range policy for the whole program: the nearest
// integer, halves to the even neighbour (2.5 gives 2, 3.5 gives 4, -2.5 gives
// -2), whatever the floating-point environment's rounding mode; and a result
// that the integer type cannot hold (or a not-a-number or infinite input) is
// reported as nothing. A caller that must clamp, throw or fall back to a
// default does so explicitly with the empty result, so each caller's policy
// stands where it is used.
#pragma once

#include <cmath>
#include <concepts>
#include <optional>

#include "CheckedMath.h"

namespace pagrin {

// x rounded to the nearest integer, halves to even, as T; nothing when the
// rounded value is outside T or x is not a finite number.
template <std::integral T>
std::optional<T> RoundHalfEven(double x) {
  double whole = std::floor(x);
  const double fraction = x - whole;  // exact for every finite double
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return CheckedNarrow<T>(whole);
}

}  // namespace pagrin
