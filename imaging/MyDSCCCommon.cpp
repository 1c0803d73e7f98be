/*
 * Intersects a near-horizontal line y = k*x + b with a near-vertical line x = k*y + b, rounded to
 * pixels or two decimals, and measures distances to two decimals.
 */
#include "MyDSCCCommon.h"

#include <cmath>

namespace pagrin {

TPoint CrossPoint(const TMyLine& hor, const TMyLine& ver) {
  // From x = vk*(hk*x + hb) + vb; needs hor.k * ver.k different from 1.
  const double d = 1.0 - hor.k * ver.k;
  return TPoint{RndPixel((ver.b + hor.b * ver.k) / d), RndPixel((hor.k * ver.b + hor.b) / d)};
}

TPointF CrossPointF(const TMyLine& hor, const TMyLine& ver) {
  const double d = 1.0 - hor.k * ver.k;
  return TPointF{RoundDecimals((ver.b + hor.b * ver.k) / d, 2), RoundDecimals((hor.k * ver.b + hor.b) / d, 2)};
}

double PointDistance(TPointF p, TPointF q) {
  return RoundDecimals(std::sqrt((p.X - q.X) * (p.X - q.X) + (p.Y - q.Y) * (p.Y - q.Y)), 2);
}

}  // namespace pagrin
