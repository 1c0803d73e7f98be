// Point types of the page-analysis units (pixel coordinates, row 0 at the top).
#pragma once

namespace pagrin {

struct TPoint {
  int X = 0;
  int Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TPointF {
  double X = 0.0;
  double Y = 0.0;
};

}  // namespace pagrin
