// Records shared by the line detection and the page analysis of the fast bitmap:
// the detected line and the detection parameters.
#pragma once

#include "Points.h"

namespace pagrin {

// One detected line. For a horizontal line the centre line is y = k * x + b, for a
// vertical line x = k * y + b.
struct TMyLine {
  int Length = 0;     // distance between the end points, rounded
  int Thickness = 0;  // mean thickness of the runs used in the fit
  double RealThickness = 0.0;
  double k = 0.0;
  double b = 0.0;
  double avSquareErr = 0.0;
  double angle = 0.0;  // arctangent of k in degrees
  TPoint P1;
  TPoint P2;
};

// Parameters of the line detection, with their defaults.
class TMyLineParameter {
 public:
  int MaxRunLength() const { return FMaxRunLength; }
  void SetMaxRunLength(int v) { FMaxRunLength = v; }
  int MaxGap() const { return FMaxGap; }
  void SetMaxGap(int v) { FMaxGap = v; }
  int MaxLineThickness() const { return FMaxLineThickness; }
  void SetMaxLineThickness(int v) { FMaxLineThickness = v; }
  int MinLineThickness() const { return FMinLineThickness; }
  void SetMinLineThickness(int v) { FMinLineThickness = v; }
  int MinDSCCLength() const { return FMinDSCCLength; }
  void SetMinDSCCLength(int v) { FMinDSCCLength = v; }
  int MinLineLength() const { return FMinLineLength; }
  void SetMinLineLength(int v) { FMinLineLength = v; }
  int MinLineQuality() const { return FMinLineQuality; }
  void SetMinLineQuality(int v) { FMinLineQuality = v; }
  double MaxSkewAngle() const { return FMaxSkewAngle; }
  void SetMaxSkewAngle(double v) { FMaxSkewAngle = v; }

  // Copies every field of aParameter except the minimum line thickness.
  void Clone(const TMyLineParameter& aParameter) {
    const int keep = FMinLineThickness;
    *this = aParameter;
    FMinLineThickness = keep;
  }

 private:
  int FMaxRunLength = 25;
  int FMaxGap = 10;
  int FMaxLineThickness = 20;
  int FMinLineThickness = 1;
  int FMinDSCCLength = 5;
  int FMinLineLength = 50;
  int FMinLineQuality = 10;
  double FMaxSkewAngle = 20.0;
};

}  // namespace pagrin
