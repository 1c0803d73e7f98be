// Connected components of a two-level page image: sets of black pixels joined
// through touching horizontal runs (4-connectivity). A component keeps its box
// and counts; a component row is an ordered group of components with its common
// extent (a text line or a column of the page); the pool holds the groups.
#pragma once

#include <cstdint>
#include <vector>

#include "MyObjectList.h"
#include "MyRunLength.h"

namespace pagrin {

class TMyCC {
 public:
  int CCID = 0;  // index in the row that holds it, set when it is added
  int X1 = 65535;
  int X2 = 0;
  int MidX = 0;
  int Y1 = 65535;
  int Y2 = 0;
  int MidY = 0;
  int Width = 0;
  int Height = 0;
  int HRLCount = 0;  // runs taken in
  int DotCount = 0;  // black pixels taken in

  // Takes in a horizontal run: grows the box, counts it and marks the run as
  // taken (its DSCCID becomes CCID).
  void AddHRL(TMyHRLObj& aHRL);
  // Width, height and middles from the box.
  void Calculate();
  // Takes in bCC: the union of both boxes, and bCC's run and pixel counts.
  void CombineCC(const TMyCC& bCC);
};

class TMyCCRow {
 public:
  int Y1() const { return FY1; }
  int Y2() const { return FY2; }
  int MidY() const { return FMidY; }
  int Height() const { return FHeight; }
  int X1() const { return FX1; }
  int X2() const { return FX2; }
  int MidX() const { return FMidX; }
  int Width() const { return FWidth; }
  int CCCount() const { return FCCList.Count(); }

  // Appends aCC with CCID := its index and widens the extent.
  void AddCC(TMyCC aCC);
  // Appends a copy of aCC (the same as AddCC).
  void AddCloneCC(const TMyCC& aCC) { AddCC(aCC); }
  // Checked: a bad id throws std::out_of_range.
  const TMyCC& GetCC(int id) const { return FCCList.Get(id); }
  const TMyCC& GetLastCC() const { return FCCList.Get(CCCount() - 1); }
  // A copy of component id, counts included.
  TMyCC CloneCC(int id) const { return FCCList.Get(id); }
  void RemoveCC(int id);
  // Removes every component and resets the extent.
  void Clear();
  // Merges components whose boxes share a pixel until none do. CCIDs are kept;
  // the extent is recomputed from the remaining components.
  void Refine();
  // Removes components narrower than w or lower than h, and (when w2 or h2 > 0)
  // wider than w2 or higher than h2; the extent is recomputed.
  void FilterNoise(int w, int h, int w2, int h2);
  void DoSortX1();
  void DoSortY1();

  const std::vector<TMyCC>& Items() const { return FCCList.Items(); }
  void Reserve(int n) { FCCList.Reserve(n); }

 private:
  void DoSortX2();
  static bool IsOverlapped(const TMyCC& c, const TMyCC& d) {
    return !(d.X2 < c.X1 || c.X2 < d.X1 || d.Y2 < c.Y1 || c.Y2 < d.Y1);
  }
  void ResetExtent();
  void Widen(const TMyCC& aCC);
  void RecomputeExtent();

  int FY1 = 65536;
  int FY2 = 0;
  int FMidY = 0;
  int FHeight = 0;
  int FX1 = 65536;
  int FX2 = 0;
  int FMidX = 0;
  int FWidth = 0;
  TMyList<TMyCC> FCCList;
};

class TMyCCPool {
 public:
  int CCRowCount() const { return FCCRowList.Count(); }
  // Appends a new empty row and returns it (valid until the next AddCCRow).
  TMyCCRow& AddCCRow();
  const TMyCCRow& GetCCRow(int id) const { return FCCRowList.Get(id); }
  TMyCCRow& GetCCRow(int id) { return FCCRowList.Get(id); }
  void Clear() { FCCRowList.Clear(); }
  // Removes every row without components.
  void Refine();

 private:
  TMyList<TMyCCRow> FCCRowList;
};

// Traces the component of the untaken run seed of pool: every run reachable
// through touching runs (below first, then above) is taken into cc. Uses an
// explicit stack, so the image content bounds no recursion depth.
void TraceCC(TMyHRLPool& pool, TMyCC& cc, TMyHRLObj& seed);

// The components of a pool whose connectivity has been checked, one per untaken
// run in row order then run order, before any merging of overlapping boxes.
// The page analysis labels packed runs instead (LabelPackedRuns); this is the
// reference that labelling is checked against.
TMyCCRow TraceAllCC(TMyHRLPool& pool);

class PackedRuns;
// The components of packed runs: the same components, in the same order, that
// TraceAllCC gives for a pool whose runs the run scan found over the same
// region and whose connectivity was checked. scratch is a working buffer (one
// entry per run) that the caller may keep from one call to the next.
TMyCCRow LabelPackedRuns(const PackedRuns& packed, std::vector<int32_t>& scratch);

}  // namespace pagrin
