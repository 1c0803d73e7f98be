// Records shared by the line detection and the page analysis of the fast bitmap:
// the detected line, the detection parameters, the chain-number markers and the
// intersection and distance of lines.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Points.h"
#include "Rounding.h"

namespace pagrin {

// v rounded to the nearest integer, halves to the even neighbour; values beyond
// the int range are clamped to it (only a degenerate fit gets there), and a
// value that is not a number gives 0.
inline int RndPixel(double v) {
  if (std::isnan(v)) return 0;
  return RoundHalfEven<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)))
      .value_or(0);
}

// v rounded to `decimals` decimals: rnd(v * 10^decimals) / 10^decimals, halves
// to even; v itself when the scaled value does not fit an int64.
inline double RoundDecimals(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const auto r = RoundHalfEven<int64_t>(v * scale);
  return r ? static_cast<double>(*r) / scale : v;
}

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
  // At least 1: with no column to search beyond a chain's end the linking
  // would never end.
  int MaxGap() const { return FMaxGap; }
  void SetMaxGap(int v) { FMaxGap = v < 1 ? 1 : v; }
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

// One chain entry: a chain number (-1 once cleared) and the chain length used
// for sorting.
struct TMyDSCCID {
  int ID = -1;
  int Length = 0;
};

// Sort comparison of chain entries: longer first.
inline int CompareDSCCLength(const TMyDSCCID& a, const TMyDSCCID& b) { return b.Length - a.Length; }

// The entries of one image column (row) of a marker. Indexes are checked
// (std::out_of_range).
class TMyMarkerRow {
 public:
  explicit TMyMarkerRow(int RowID = 0) : FRowID(RowID) {}
  int RowID() const { return FRowID; }
  // Appends an entry for chain aID; returns its index.
  int AddMarkID(int aID) {
    FIDList.push_back(TMyDSCCID{aID, 0});
    return GetIDCount() - 1;
  }
  // Removes entry MarkIndex; the entries after it move down by one, so
  // indexes kept elsewhere (a chain's MarkBeginIndex) no longer name them.
  void DeleteMarkID(int MarkIndex) {
    static_cast<void>(FIDList.at(static_cast<std::size_t>(MarkIndex)));
    FIDList.erase(FIDList.begin() + MarkIndex);
  }
  TMyDSCCID& GetMarkID(int MarkIndex) { return FIDList.at(static_cast<std::size_t>(MarkIndex)); }
  int GetIDCount() const { return static_cast<int>(FIDList.size()); }
  // Room for n more entries, so that adding them allocates once.
  void Reserve(int n) {
    if (n > 0) FIDList.reserve(FIDList.size() + static_cast<std::size_t>(n));
  }

 private:
  int FRowID;
  std::vector<TMyDSCCID> FIDList;
};

// Per image column (row), the entries of the chains that begin (or end) there.
class TMyIDMarker {
 public:
  // Appends rowCount rows; each row's RowID is its index.
  void SetRowCount(int rowCount) {
    if (rowCount > 0) FRows.reserve(FRows.size() + static_cast<std::size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i) FRows.emplace_back(RowCount());
  }
  // Room for n more entries in row RowIndex; nothing for a row the marker
  // does not have (adding to it fails as before).
  void ReserveRow(int RowIndex, int n) {
    if (RowIndex >= 0 && RowIndex < RowCount()) FRows[static_cast<std::size_t>(RowIndex)].Reserve(n);
  }
  // Appends an entry for chain aID to row RowIndex; returns its index there.
  int AddMarkID(int RowIndex, int aID) { return GetMarkRow(RowIndex).AddMarkID(aID); }
  void DeleteMarkID(int RowIndex, int MarkIndex) { GetMarkRow(RowIndex).DeleteMarkID(MarkIndex); }
  TMyMarkerRow& GetMarkRow(int RowIndex) { return FRows.at(static_cast<std::size_t>(RowIndex)); }
  TMyDSCCID& GetMarkID(int RowIndex, int MarkIndex) {
    return GetMarkRow(RowIndex).GetMarkID(MarkIndex);
  }
  int GetMarkRowIDCount(int RowIndex) const {
    return FRows.at(static_cast<std::size_t>(RowIndex)).GetIDCount();
  }
  int RowCount() const { return static_cast<int>(FRows.size()); }

 private:
  std::vector<TMyMarkerRow> FRows;
};

// Intersection of a horizontal line y = k1 x + b1 with a vertical line
// x = k2 y + b2, rounded to whole pixels (halves to even).
TPoint CrossPoint(const TMyLine& hor, const TMyLine& ver);
// The same to 2 decimals.
TPointF CrossPointF(const TMyLine& hor, const TMyLine& ver);
// Distance of two points to 2 decimals.
double PointDistance(TPointF p, TPointF q);

}  // namespace pagrin
