// Run pools of the page analysis: one run row per image row (horizontal runs) and
// one per image column (vertical runs). The fast bitmap gives its pools rows for
// each new image size; the run objects themselves and the scan that fills the
// rows belong to the analysis.
#pragma once

#include <vector>

namespace pagrin {

// The horizontal black runs of one image row.
class TMyHRLRow {
 public:
  explicit TMyHRLRow(int aY) : FY(aY) {}
  int Y() const { return FY; }
  int HRLCount() const { return FHRLCount; }

 private:
  int FHRLCount = 0;
  int FY = 0;
};

// The vertical black runs of one image column.
class TMyVRLRow {
 public:
  explicit TMyVRLRow(int aX) : FX(aX) {}
  int X() const { return FX; }
  int VRLCount() const { return FVRLCount; }

 private:
  int FVRLCount = 0;
  int FX = 0;
};

class TMyHRLPool {
 public:
  // Appends an empty row for image row aY; returns the new row count.
  int AddHRLRow(int aY) {
    FHRLRowList.emplace_back(aY);
    return RowCount();
  }
  TMyHRLRow& GetHRLRow(int id) { return FHRLRowList[static_cast<std::size_t>(id)]; }
  const TMyHRLRow& GetHRLRow(int id) const { return FHRLRowList[static_cast<std::size_t>(id)]; }
  int RowCount() const { return static_cast<int>(FHRLRowList.size()); }
  void Reserve(int rows) { FHRLRowList.reserve(static_cast<std::size_t>(rows)); }

 private:
  std::vector<TMyHRLRow> FHRLRowList;
};

class TMyVRLPool {
 public:
  // Appends an empty column for image column aX; returns the new row count.
  int AddVRLRow(int aX) {
    FVRLRowList.emplace_back(aX);
    return RowCount();
  }
  TMyVRLRow& GetVRLRow(int id) { return FVRLRowList[static_cast<std::size_t>(id)]; }
  const TMyVRLRow& GetVRLRow(int id) const { return FVRLRowList[static_cast<std::size_t>(id)]; }
  int RowCount() const { return static_cast<int>(FVRLRowList.size()); }
  void Reserve(int rows) { FVRLRowList.reserve(static_cast<std::size_t>(rows)); }

 private:
  std::vector<TMyVRLRow> FVRLRowList;
};

}  // namespace pagrin
