// The page analysis of the fast bitmap: reset, region of interest, run scan and
// gap closing, connected components, line detection and the skew angle. The image must be two-level with 8 bits per pixel (byte 0 = black).
#include <algorithm>

#include "MyConnectComponent.h"
#include "MyDSCC.h"
#include "MyFastBitmap.h"
#include "PackedRuns.h"

namespace pagrin {

namespace {

// Pairs a freshly default-constructed T with a deleter that deletes it, so each pool below owns
// its object through Owned.
template <class T>
Owned<T> MakeOwned() {
  return Owned<T>(new T(), [](T* p) { delete p; });
}

// Narrows a 64-bit elapsed time to the 32-bit value that the timing fields hold.
int Millis(int64_t ms) { return static_cast<int32_t>(ms); }

// Three-way comparison on the intercept b (-1, 0 or 1), as TListSort takes it; lines with equal b
// compare as 0.
int CompareLinesByB(const TMyLine& a, const TMyLine& b) { return a.b < b.b ? -1 : (a.b > b.b ? 1 : 0); }

}  // namespace

// Must run before DoInit or any analysis, since DoInit and the labelling dereference these pools.
void TMyFastBitmap::InitAnalysis() {
  FCCPool = MakeOwned<TMyCCPool>();
  FNoiseList = MakeOwned<TMyCCRow>();
  FPackedRuns = MakeOwned<PackedRuns>();
}

// The noise thresholds of 0 keep LabelComponents from filling the noise list until SetNoiseFilter
// gives both a positive value.
void TMyFastBitmap::DoInit() {
  FROIDefined = false;
  FVRLPool.Clear();
  FHRLPool.Clear();
  FCCPool->Clear();
  FCCFilterNoise = false;
  FCCWidthThreshold = 65536;
  FCCHeightThreshold = 65536;
  FCCWidthThreshold0 = 0;
  FCCHeightThreshold0 = 0;
  FHorLines.clear();
  FVerLines.clear();
  FHorLineCount = FVerLineCount = 0;
  FBarcode1DCount = 0;
  FBlocks.clear();
  FFilteredHorBlocks.clear();
  FBarcodeList.clear();
}

// Each coordinate outside 0 .. FMaxW (or FMaxH) falls back to the image edge on its side: x1 = -5
// becomes 0, x2 = FMaxW + 10 becomes FMaxW. The order of x1 and x2 is not checked.
void TMyFastBitmap::SetROI(int x1, int y1, int x2, int y2) {
  FROIDefined = true;
  FROIx1 = x1 < 0 || x1 > FMaxW ? 0 : x1;
  FROIx2 = x2 < 0 || x2 > FMaxW ? FMaxW : x2;
  FROIy1 = y1 < 0 || y1 > FMaxH ? 0 : y1;
  FROIy2 = y2 < 0 || y2 > FMaxH ? FMaxH : y2;
}

// Fails unless the pixels are ready and the pools hold one row per image row and one per image
// column; otherwise gives the whole image or the ROI clamped into it.
bool TMyFastBitmap::ScanRegion(int& x1, int& y1, int& x2, int& y2) const {
  if (!PixelsReady() || FHRLPool.RowCount() != FImageHeight || FVRLPool.RowCount() != FImageWidth) return false;
  x1 = 0;
  y1 = 0;
  x2 = FMaxW;
  y2 = FMaxH;
  if (FROIDefined) {
    x1 = std::clamp(FROIx1, 0, FMaxW);
    y1 = std::clamp(FROIy1, 0, FMaxH);
    x2 = std::clamp(FROIx2, 0, FMaxW);
    y2 = std::clamp(FROIy2, 0, FMaxH);
  }
  return true;
}

// The pools are cleared first, so a failing region leaves them empty rather than stale.
void TMyFastBitmap::ScanImage() {
  FHRLPool.Clear();
  FVRLPool.Clear();
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  if (!ScanRegion(x1, y1, x2, y2)) return;
  ScanRunLengths(FPixelByteArray.data(), x1, y1, x2, y2, FHRLPool, FVRLPool);
}

// Fills the packed run store instead of the pools; the pools are emptied either way, and the store
// too when the region fails.
void TMyFastBitmap::ScanPackedRuns() {
  FHRLPool.Clear();
  FVRLPool.Clear();
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  if (ScanRegion(x1, y1, x2, y2)) {
    FPackedRuns->Scan(FPixelByteArray.data(), x1, y1, x2, y2);
  } else {
    FPackedRuns->Clear();
  }
}

namespace {

// Merges the runs of one row whose gap (non-black pixels between them) is at
// most aGap. Every gap is that of the scan, so merging front to back in one
// pass gives what merging back to front, one run at a time, gives.
template <class Row>
void CombineRow(Row& row, int aGap) {
  auto& runs = row.Runs();
  if (runs.size() < 2) return;
  std::size_t kept = 0;
  for (std::size_t a = 1; a < runs.size(); ++a) {
    auto& p = runs[kept];
    const auto& r = runs[a];
    // Worked example, aGap 2: runs [2,4], [7,9] and [15,16] give gaps 7-4-1 = 2 (merged into
    // [2,9]) and 15-9-1 = 5 (kept). The 64-bit sum keeps Start - End - 1 from overflowing.
    if (static_cast<int64_t>(r.Start) - p.End - 1 <= aGap) {
      p.SetEnd(r.End);
    } else {
      runs[++kept] = r;
    }
  }
  // Nothing merged: the row and its run IDs stay as they are.
  if (kept + 1 == runs.size()) return;
  runs.resize(kept + 1);
  // Runs moved to new positions, so their IDs are renumbered.
  row.ResetRLID();
}

}  // namespace

void TMyFastBitmap::DoCombineRL(int aGap) {
  for (auto& column : FVRLPool.Rows()) CombineRow(column, aGap);
  for (auto& row : FHRLPool.Rows()) CombineRow(row, aGap);
}

// Sets fixed line parameters, resets the analysis and detects lines afresh; the mean is taken only
// over a non-empty list, and with no lines at all the angle is 0.
double TMyFastBitmap::GetSkewAngle(bool ifDoLineDetection) {
  if (!ifDoLineDetection) return 0.0;
  FVerParameter.SetMinLineLength(100);
  FVerParameter.SetMaxLineThickness(25);
  FVerParameter.SetMinDSCCLength(1);
  FVerParameter.SetMaxGap(8);
  FHorParameter.SetMinLineLength(100);
  FHorParameter.SetMaxLineThickness(25);
  FHorParameter.SetMinDSCCLength(2);
  FHorParameter.SetMaxGap(8);
  DoInit();
  DoDetectLine();
  const auto meanAngle = [](const TLines& lines) {
    double sum = 0.0;
    for (const TMyLine& l : lines) sum += l.angle;
    return sum / static_cast<double>(lines.size());
  };
  if (!FHorLines.empty()) return meanAngle(FHorLines);
  // A vertical line is x = k y + b: a page turned clockwise gives it the
  // opposite angle of its horizontal lines, so the turn is the negated mean.
  if (!FVerLines.empty()) return -meanAngle(FVerLines);
  return 0.0;
}

void TMyFastBitmap::SetNoiseFilter(int w, int h) {
  FCCWidthThreshold0 = w;
  FCCHeightThreshold0 = h;
}

void TMyFastBitmap::SetCCFilter(int w, int h, int w2, int h2) {
  FCCFilterNoise = true;
  FCCWidthThreshold = w;
  FCCHeightThreshold = h;
  FCCWidthThreshold2 = w2;
  FCCHeightThreshold2 = h2;
}

// Horizontal bands are sorted by X1 inside, vertical bands by Y1; the size filter runs only after
// SetCCFilter.
void TMyFastBitmap::CloseCCGroup(TMyCCRow& group, bool byX1) {
  if (byX1) {
    group.DoSortX1();
  } else {
    group.DoSortY1();
  }
  if (FCCFilterNoise) {
    group.FilterNoise(FCCWidthThreshold, FCCHeightThreshold, FCCWidthThreshold2, FCCHeightThreshold2);
  }
}

// Splits the refined components into bands: sorted by Y1 (X1 for columns), a
// component starts a new group when it lies wholly below (right of) the group.
void TMyFastBitmap::GroupComponents(TMyCCRow& all, bool horizontalBands) {
  if (horizontalBands) {
    all.DoSortY1();
  } else {
    all.DoSortX1();
  }
  if (all.CCCount() == 0) return;
  // The index is read before AddCCRow, so it names the row just added.
  int group = FCCPool->CCRowCount();
  FCCPool->AddCCRow();
  for (int i = 0; i < all.CCCount(); ++i) {
    const TMyCC& c = all.GetCC(i);
    TMyCCRow* g = &FCCPool->GetCCRow(group);
    // Compared with the group's whole extent so far: a group spanning rows 10 .. 30 takes a
    // component with Y1 = 30 but not one with Y1 = 31. An empty group takes its first component
    // whatever it is.
    const bool beyond = horizontalBands ? c.Y1 > g->Y2() : c.X1 > g->X2();
    if (g->CCCount() > 0 && beyond) {
      CloseCCGroup(*g, horizontalBands);
      group = FCCPool->CCRowCount();
      FCCPool->AddCCRow();
      g = &FCCPool->GetCCRow(group);
    }
    g->AddCC(all.CloneCC(i));
  }
  // The last group is closed here, as only a following component closes the others.
  CloseCCGroup(FCCPool->GetCCRow(group), horizontalBands);
}

// The labelling timer is left running: DoCCL and DoCCL2 read it after grouping and refining. A
// component joins the noise list only when both its height and width are within the thresholds; it
// also stays in the returned row.
TMyCCRow TMyFastBitmap::LabelComponents(bool fillNoiseList) {
  StartTimer();
  ScanPackedRuns();
  FScanRLTime = Millis(GetElapsedTime());
  StartTimer();
  TMyCCRow all = LabelPackedRuns(*FPackedRuns, FCCScratch);
  if (fillNoiseList && FCCHeightThreshold0 > 0 && FCCWidthThreshold0 > 0) {
    for (const TMyCC& c : all.Items()) {
      if (c.Height <= FCCHeightThreshold0 && c.Width <= FCCWidthThreshold0) FNoiseList->AddCloneCC(c);
    }
  }
  return all;
}

void TMyFastBitmap::DoCCL() {
  FCCPool->Clear();
  FNoiseList->Clear();
  TMyCCRow all = LabelComponents(true);
  all.Refine();
  GroupComponents(all, true);
  FCCPool->Refine();
  FCCLProcessTime = Millis(GetElapsedTime());
}

// Vertical bands, and the noise list is neither filled nor cleared.
void TMyFastBitmap::DoCCL2() {
  FCCPool->Clear();
  TMyCCRow all = LabelComponents(false);
  all.Refine();
  GroupComponents(all, false);
  FCCPool->Refine();
  FCCLProcessTime = Millis(GetElapsedTime());
}

// Horizontal lines are chained from the vertical runs, one per image column; found lines are
// appended to the list.
void TMyFastBitmap::DetectHorLines() {
  StartTimer();
  FVRLPool.DoCheckConnectivity();
  FVRLCheckTime = Millis(GetElapsedTime());
  StartTimer();
  FHorDSCCPool->BuildChains(FVRLPool.Rows());
  FHorBuildTime = Millis(GetElapsedTime());
  StartTimer();
  FHorDSCCPool->Parameter().Clone(FHorParameter);
  FHorDSCCPool->LinkDSCC();
  FHorLines.insert(FHorLines.end(), FHorDSCCPool->Lines().begin(), FHorDSCCPool->Lines().end());
  FHorLineCount = static_cast<int>(FHorLines.size());
  FHorLinkTime = Millis(GetElapsedTime());
}

// Vertical lines are chained from the horizontal runs, one per image row.
void TMyFastBitmap::DetectVerLines() {
  StartTimer();
  FHRLPool.DoCheckConnectivity();
  FHRLCheckTime = Millis(GetElapsedTime());
  StartTimer();
  FVerDSCCPool->BuildChains(FHRLPool.Rows());
  FVerBuildTime = Millis(GetElapsedTime());
  StartTimer();
  FVerDSCCPool->Parameter().Clone(FVerParameter);
  FVerDSCCPool->LinkDSCC();
  FVerLines.insert(FVerLines.end(), FVerDSCCPool->Lines().begin(), FVerDSCCPool->Lines().end());
  FVerLineCount = static_cast<int>(FVerLines.size());
  FVerLinkTime = Millis(GetElapsedTime());
}

void TMyFastBitmap::SortLines() {
  TListSort(FVerLines, CompareLinesByB);
  TListSort(FHorLines, CompareLinesByB);
}

// All timings are zeroed first, so a direction that is switched off adds 0 to FProcessTime.
void TMyFastBitmap::DoDetectLine() {
  StartTimer();
  FHorLines.clear();
  FVerLines.clear();
  FHorLineCount = FVerLineCount = 0;
  FHorScanTime = FVRLCheckTime = FHorBuildTime = FHorLinkTime = 0;
  FVerScanTime = FHRLCheckTime = FVerBuildTime = FVerLinkTime = 0;
  ScanImage();
  FScanRLTime = Millis(GetElapsedTime());
  // One chain pool at a time: a busy page holds a chain per run.
  if (FDetectHorLine) {
    // A pool lives only for this call, while its storage is kept across calls and lent to it; the
    // storage is returned before the pool is freed.
    FHorDSCCPool = MakeOwned<TMyHorDSCCPool>();
    if (!FHorDSCCStorage) FHorDSCCStorage = MakeOwned<HorDSCCStorage>();
    FHorDSCCPool->UseStorage(*FHorDSCCStorage);
    FHorDSCCPool->Parameter().Clone(FHorParameter);
    FHorDSCCPool->SetImageWidth(FImageWidth);
    DetectHorLines();
    FHorDSCCPool->ReturnStorage(*FHorDSCCStorage);
    FHorDSCCPool.reset();
    FHorScanTime = FVRLCheckTime + FHorBuildTime + FHorLinkTime;
  }
  if (FDetectVerLine) {
    FVerDSCCPool = MakeOwned<TMyVerDSCCPool>();
    if (!FVerDSCCStorage) FVerDSCCStorage = MakeOwned<VerDSCCStorage>();
    FVerDSCCPool->UseStorage(*FVerDSCCStorage);
    FVerDSCCPool->Parameter().Clone(FVerParameter);
    FVerDSCCPool->SetImageHeight(FImageHeight);
    DetectVerLines();
    FVerDSCCPool->ReturnStorage(*FVerDSCCStorage);
    FVerDSCCPool.reset();
    FVerScanTime = FHRLCheckTime + FVerBuildTime + FVerLinkTime;
  }
  SortLines();
  FProcessTime = FImageLoadTime + FScanRLTime + FVerScanTime + FHorScanTime;
}

// LineNo counts from 1; at() throws std::out_of_range for 0 or for a number past the line count.
const TMyLine& TMyFastBitmap::GetHorLine(int LineNo) const {
  return FHorLines.at(static_cast<std::size_t>(LineNo - 1));
}

const TMyLine& TMyFastBitmap::GetVerLine(int LineNo) const {
  return FVerLines.at(static_cast<std::size_t>(LineNo - 1));
}

}  // namespace pagrin
