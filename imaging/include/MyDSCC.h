// Line detection by directional single-connected chains (DSCC).
//
// A horizontal line is a sequence of vertical runs in neighbouring columns, a
// vertical line a sequence of horizontal runs in neighbouring rows. A chain is a
// maximal sequence in which each run touches exactly one run of the next column
// (row) and that run touches only it. Chains are built in one pass over the runs,
// long chains get a least-squares centre line, then absorb shorter and broken
// pieces lying on it across small gaps, and those long, thin and level enough
// become lines.
//
// Everything is written once over an orientation: "position" is the column of a
// horizontal chain's runs (the row of a vertical chain's runs), and a run's
// Start .. End its extent across the line. The two directions differ only where
// the orientation says so (rounding of the mean thickness and of the fitted
// thickness, and the order of the end points' coordinates).
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "LargeMemory.h"
#include "MyDSCCCommon.h"
#include "MyObjectList.h"
#include "MyRunLength.h"

namespace pagrin {

// Horizontal lines: chains of vertical runs, from left to right.
struct DSCCHorizontal {
  using Run = TMyVRLObj;
  // Mean thickness used to leave out crossing runs: SumThickness div Length.
  static int FitMean(int sum, int length) { return sum / length; }
  // Thickness of the fitted line: S div U.
  static int FitThickness(int s, int u) { return s / u; }
  // End point at position pos of the line across = k * pos + b.
  static TPoint EndPoint(int pos, int across) { return TPoint{pos, across}; }
};

// Vertical lines: chains of horizontal runs, from top to bottom.
struct DSCCVertical {
  using Run = TMyHRLObj;
  // The smallest integer >= SumThickness / Length.
  static int FitMean(int sum, int length) { return (sum + length - 1) / length; }
  // rnd(S / U).
  static int FitThickness(int s, int u) { return RndPixel(static_cast<double>(s) / u); }
  static TPoint EndPoint(int pos, int across) { return TPoint{across, pos}; }
};

// Chains shorter than this get no centre line of their own and are never a base.
inline constexpr int kMinFittedChain = 15;

// A run of a chain as the fits and matches read it (its line and its extent
// across), with the link to the chain's next run: 16 bytes in one array,
// instead of a visit to the run's record in its row for every run of every
// walk.
struct ChainEntry {
  int next = -1;  // -1 after the last run of a chain
  int line = 0;
  int start = 0;
  int end = 0;
  int Count() const { return end - start + 1; }
  int Mid() const { return start + Count() / 2; }
};

// The runs of all chains of one pool, linked in chain order: a chain is a
// stretch of this list from its head to its tail, so joining two chains is one
// link and a page with a million one-run chains needs no list per chain. The
// runs' line and extent are copied when they are added: the runs must not
// change while their chains are in use.
template <class Run>
struct DSCCRuns {
  LargeVector<Run*> run;
  LargeVector<ChainEntry> entry;
  int Add(Run& r) {
    run.push_back(&r);
    entry.push_back(ChainEntry{-1, r.Line, r.Start, r.End});
    return static_cast<int>(run.size()) - 1;
  }
  Run& At(int i) const { return *run.at(static_cast<std::size_t>(i)); }
  int Next(int i) const { return entry.at(static_cast<std::size_t>(i)).next; }
  void Link(int from, int to) { entry.at(static_cast<std::size_t>(from)).next = to; }
  void Reserve(int64_t n) {
    run.reserve(static_cast<std::size_t>(n));
    entry.reserve(static_cast<std::size_t>(n));
  }
  void Clear() {
    run.clear();
    entry.clear();
  }
};

template <class Dir>
class DSCCChain {
 public:
  using Run = typename Dir::Run;
  using Runs = DSCCRuns<Run>;

  int Length = 0;  // runs
  int MeanThickness = 0;
  int SumThickness = 0;
  int MaxPos = -1;  // position of the last run
  int MinPos = -1;  // position of the first run
  int ID = 0;
  int SortedID = 0;
  int MarkBeginIndex = 0;
  int MarkEndIndex = 0;
  int ShortCount1 = 0;  // runs absorbed before the chain since the last fit
  int ShortCount2 = 0;  // runs absorbed after it

  const TMyLine& CenterLine() const { return FCenterLine; }

  // The box of the chain's runs: their positions, and their extents across.
  struct RunBox {
    int posLo = INT_MAX;
    int posHi = INT_MIN;
    int acrossLo = INT_MAX;
    int acrossHi = INT_MIN;
    void Add(int pos, int start, int end) {
      posLo = std::min(posLo, pos);
      posHi = std::max(posHi, pos);
      acrossLo = std::min(acrossLo, start);
      acrossHi = std::max(acrossHi, end);
    }
    void Add(const RunBox& o) {
      posLo = std::min(posLo, o.posLo);
      posHi = std::max(posHi, o.posHi);
      acrossLo = std::min(acrossLo, o.acrossLo);
      acrossHi = std::max(acrossHi, o.acrossHi);
    }
  };
  const RunBox& Box() const { return FBox; }

  void AddRun(Runs& runs, Run& aRun) {
    FBox.Add(aRun.Line, aRun.Start, aRun.End);
    const int at = runs.Add(aRun);
    if (Length == 0) {
      FHead = at;
      MinPos = aRun.Line;
    } else {
      runs.Link(FTail, at);
    }
    FTail = at;
    ++Length;
    MaxPos = aRun.Line;
    SumThickness += aRun.Count;
  }
  // aDSCC lies after this chain; its runs now follow this chain's.
  void AddDSCC(Runs& runs, const DSCCChain& aDSCC) {
    runs.Link(FTail, aDSCC.FHead);
    FBox.Add(aDSCC.FBox);
    FTail = aDSCC.FTail;
    Length += aDSCC.Length;
    MaxPos = aDSCC.MaxPos;
    SumThickness += aDSCC.SumThickness;
  }
  // aDSCC lies before this chain; its runs now come first.
  void InsertDSCC(Runs& runs, const DSCCChain& aDSCC) {
    runs.Link(aDSCC.FTail, FHead);
    FBox.Add(aDSCC.FBox);
    FHead = aDSCC.FHead;
    Length += aDSCC.Length;
    MinPos = aDSCC.MinPos;
    SumThickness += aDSCC.SumThickness;
  }
  // Calls f(run) for the runs in chain order.
  template <class F>
  void ForEachRun(const Runs& runs, F f) const {
    ForEachRunWhile(runs, [&](Run& r) {
      f(r);
      return true;
    });
  }
  // Calls f(run) for the runs in chain order while it returns true. The links
  // were made by AddRun, AddDSCC and InsertDSCC of chains of the same list, so
  // they are followed without checks once the head is checked.
  template <class F>
  void ForEachRunWhile(const Runs& runs, F f) const {
    Run* const* run = runs.run.data();
    ForEachEntryWhile(runs, [&](const ChainEntry&, int at) { return f(*run[at]); });
  }
  // Calls f(entry, index) for the runs' entries in chain order while it
  // returns true.
  template <class F>
  void ForEachEntryWhile(const Runs& runs, F f) const {
    if (Length <= 0) return;
    int at = FHead;
    (void)runs.At(at);
    const ChainEntry* entry = runs.entry.data();
    for (int i = 0; i < Length; ++i) {
      if (!f(entry[at], at)) return;
      if (i + 1 < Length) at = entry[at].next;
    }
  }
  // Run i counted from 1 (checked).
  const Run& GetRun(const Runs& runs, int i) const {
    if (i < 1 || i > Length) throw std::out_of_range("chain run " + std::to_string(i));
    int at = FHead;
    for (int k = 1; k < i; ++k) at = runs.Next(at);
    return runs.At(at);
  }
  const Run& GetFirstRun(const Runs& runs) const { return runs.At(FHead); }
  // The chain's runs were moved to entries head .. head + Length - 1 of its
  // list, in chain order.
  void Relocate(int head) {
    FHead = head;
    FTail = head + Length - 1;
  }
  const Run& GetLastRun(const Runs& runs) const { return runs.At(FTail); }

  int GetMeanThickness() {
    MeanThickness = Length > 0 ? SumThickness / Length : 0;
    return MeanThickness;
  }

  // Least-squares centre line through the runs' centres, leaving out runs at
  // least twice the mean thickness (crossing strokes). Each sample point is the
  // mean of a run's exact centre and the previous used run's stored middle.
  void CheckDSCC(const Runs& runs) {
    if (Length <= 0) return;
    const int m = Dir::FitMean(SumThickness, Length);
    MeanThickness = m;
    // Regression sums: sample points, sum of x, of x squared, of y, of x * y.
    double n = 0;
    double sx = 0;
    double sxx = 0;
    double sy = 0;
    double sxy = 0;
    int s = 0;
    int u = 0;
    double xp = 0;
    double yp = 0;
    int lastUsed = 0;
    ForEachEntryWhile(runs, [&](const ChainEntry& r, int) {
      const int count = r.Count();
      if (count >= 2 * m) return true;
      s += count;
      if (u > 0) {
        const double h = count % 2 == 0 ? 0.5 : 0.0;
        const double x = (xp + r.line) / 2.0;
        const double y = ((r.Mid() - h) + yp) / 2.0;
        n += 1;
        sx += x;
        sxx += x * x;
        sy += y;
        sxy += x * y;
      }
      ++u;
      xp = r.line;
      yp = r.Mid();
      lastUsed = r.line;
      return true;
    });
    if (n < 2) return;
    const double dxx = sxx - sx * sx / n;
    if (dxx == 0) {
      FCenterLine.k = 99999999.99;
      FCenterLine.b = lastUsed;
      FCenterLine.angle = 90.0;
    } else {
      FCenterLine.k = (sxy - sx * sy / n) / dxx;
      FCenterLine.b = (sy - sx * FCenterLine.k) / n;
      FCenterLine.angle = RoundDecimals(std::atan(FCenterLine.k) * 57.295779513, 2);
    }
    UpdateCenterLine();
    FCenterLine.Thickness = Dir::FitThickness(s, u);
    FCenterLine.RealThickness = RoundDecimals(static_cast<double>(s) / u, 3);
  }

  // Keeps k and b and moves the end points to the current first and last run.
  void UpdateCenterLine() {
    FCenterLine.P1 = Dir::EndPoint(MinPos, RndPixel(MinPos * FCenterLine.k + FCenterLine.b));
    FCenterLine.P2 = Dir::EndPoint(MaxPos, RndPixel(MaxPos * FCenterLine.k + FCenterLine.b));
    const double dx = static_cast<double>(FCenterLine.P1.X) - FCenterLine.P2.X;
    const double dy = static_cast<double>(FCenterLine.P1.Y) - FCenterLine.P2.Y;
    FCenterLine.Length = RndPixel(std::sqrt(dx * dx + dy * dy));
  }

  // "(X,Y1-Y2)-(X,Y1-Y2)=Length" of the first and the last run (horizontal chains).
  std::string GetString(const Runs& runs) const
    requires std::is_same_v<Dir, DSCCHorizontal>
  {
    const Run& f = GetFirstRun(runs);
    const Run& l = GetLastRun(runs);
    return "(" + std::to_string(f.Line) + "," + std::to_string(f.Start) + "-" + std::to_string(f.End) + ")-(" +
           std::to_string(l.Line) + "," + std::to_string(l.Start) + "-" + std::to_string(l.End) +
           ")=" + std::to_string(Length);
  }

 private:
  int FHead = -1;
  int FTail = -1;
  RunBox FBox;
  TMyLine FCenterLine;
};

using TMyHorDSCC = DSCCChain<DSCCHorizontal>;
using TMyVerDSCC = DSCCChain<DSCCVertical>;

// The chain records and run links of a pool, kept by the owner between
// detections so that a page's next detection reuses their memory instead of
// faulting in new pages (a busy page holds millions of run links).
// What a chain's match as a candidate looks at before its runs: the
// thickness it is matched with, its length and the box of its runs. A copy
// sits beside each of the chain's marker entries, so that a search window's
// many candidates are turned down in one pass over the marker row, without a
// visit to their chain records (which are many times larger).
struct ChainSummary {
  int thickness = 0;
  int length = 0;
  int posLo = 0;
  int posHi = 0;
  int acrossLo = 0;
  int acrossHi = 0;
};

template <class Dir>
struct DSCCStorage {
  LargeVector<DSCCChain<Dir>> chains;
  DSCCRuns<typename Dir::Run> runs;
  // Working memory of the chain building: the chain of each new run, and the
  // run list the runs are moved into.
  LargeVector<int> runChain;
  DSCCRuns<typename Dir::Run> moved;
};

// The chains of one direction during one detection: built from the runs, then
// linked; accepted lines are kept in Lines().
template <class Dir>
class DSCCPool {
 public:
  using Chain = DSCCChain<Dir>;
  using Run = typename Dir::Run;

  // Builds the chains in the memory of s (emptied first); ReturnStorage hands
  // it back, emptied, keeping its capacity. Only on a pool without chains.
  void UseStorage(DSCCStorage<Dir>& s) {
    std::swap(FList, s.chains);
    std::swap(FRuns, s.runs);
    std::swap(FRunChain, s.runChain);
    std::swap(FMoved, s.moved);
    EmptyStorage();
  }
  void ReturnStorage(DSCCStorage<Dir>& s) {
    std::swap(FList, s.chains);
    std::swap(FRuns, s.runs);
    std::swap(FRunChain, s.runChain);
    std::swap(FMoved, s.moved);
    s.runChain.clear();
    s.chains.clear();
    s.runs.Clear();
  }

  TMyLineParameter& Parameter() { return FParameter; }
  const TMyLineParameter& Parameter() const { return FParameter; }
  // One marker row per image column (horizontal) or row (vertical).
  void SetImageSize(int size) {
    FImageSize = size;
    FBeginMark.SetRowCount(size);
    FEndMark.SetRowCount(size);
    FBeginSummary.resize(static_cast<std::size_t>(FBeginMark.RowCount()));
    FEndSummary.resize(static_cast<std::size_t>(FEndMark.RowCount()));
  }
  int ImageSize() const { return FImageSize; }
  // Entries of finished chains.
  int DSCCCount() const { return FIDList.Count(); }
  int ChainCount() const { return static_cast<int>(FList.size()); }
  const Chain& GetChain(int id) const { return FList.at(static_cast<std::size_t>(id)); }
  const DSCCRuns<Run>& ChainRuns() const { return FRuns; }
  int LineCount() const { return static_cast<int>(FLines.size()); }
  // Line n counted from 1 (checked).
  const TMyLine& GetALine(int n) const { return FLines.at(static_cast<std::size_t>(n - 1)); }
  const std::vector<TMyLine>& Lines() const { return FLines; }

  // Starts a chain with aRun.
  void NewDSCC(Run& aRun) {
    const int id = static_cast<int>(FList.size());
    FList.emplace_back();
    Chain& c = FList.back();
    c.ID = id;
    aRun.DSCCID = id;
    c.AddRun(FRuns, aRun);
    if (FBuilding) FRunChain.push_back(id);
    if (aRun.Stop) Finish(c);
  }
  // Continues chain id with aRun.
  void AppendRun(int id, Run& aRun) {
    Chain& c = FList.at(static_cast<std::size_t>(id));
    aRun.DSCCID = id;
    c.AddRun(FRuns, aRun);
    if (FBuilding) FRunChain.push_back(id);
    if (aRun.Stop) Finish(c);
  }

  // Chains of the run rows: a run continues the chain of its predecessor exactly
  // when the two touch only each other; it ends its chain (Stop) when no run
  // continues it that way. The first and the last row form no chains.
  template <class Row>
  void BuildChains(std::vector<Row>& rows) {
    const int count = static_cast<int>(rows.size());
    // Reserving the exact number of runs and of chains, and per marker row
    // the chains that end there (and at most those that begin there), avoids
    // regrowing (and touching more memory than the chains need) on busy pages
    // and a growing list per marker row on every page.
    // The first pass also notes, per run, whether it stops and whether it
    // continues a chain (neither changes while the chains are built).
    int64_t runs = 0;
    int64_t chains = 0;
    FRunFlags.clear();
    for (int c = 1; c <= count - 2; ++c) {
      const Row& row = rows[static_cast<std::size_t>(c)];
      runs += row.Count();
      int starts = 0;
      int stops = 0;
      for (const Run& v : row.Runs()) {
        const bool continued = Continued(rows, c, v);
        const bool stop = Stops(rows, c, v);
        starts += continued ? 0 : 1;
        stops += stop ? 1 : 0;
        FRunFlags.push_back(static_cast<uint8_t>((continued ? 1 : 0) | (stop ? 2 : 0)));
      }
      chains += starts;
      FBeginMark.ReserveRow(row.Line(), starts);
      FEndMark.ReserveRow(row.Line(), stops);
      if (row.Line() >= 0 && row.Line() < FBeginMark.RowCount()) {
        FBeginSummary[static_cast<std::size_t>(row.Line())].reserve(static_cast<std::size_t>(starts));
        FEndSummary[static_cast<std::size_t>(row.Line())].reserve(static_cast<std::size_t>(stops));
      }
    }
    FList.reserve(FList.size() + static_cast<std::size_t>(chains));
    FRuns.Reserve(static_cast<int64_t>(FRuns.run.size()) + runs);
    FIDList.Reserve(static_cast<int>(std::min<int64_t>(FIDList.Count() + chains, INT_MAX)));
    // The chains grow side by side, so their runs lie interleaved in the run
    // list; the fits of finished chains wait until each chain's runs have
    // been moved next to each other, so that every later walk over a chain
    // reads consecutive entries.
    const int firstChain = ChainCount();
    const int firstRun = static_cast<int>(FRuns.run.size());
    FRunChain.clear();
    FRunChain.reserve(static_cast<std::size_t>(runs));
    FFinished.clear();
    FBuilding = true;
    std::size_t flag = 0;
    for (int c = 1; c <= count - 2; ++c) {
      for (Run& v : rows[static_cast<std::size_t>(c)].Runs()) {
        const uint8_t flags = FRunFlags[flag++];
        if ((flags & 2) != 0) v.Stop = true;
        if ((flags & 1) != 0) {
          AppendRun(rows[static_cast<std::size_t>(c - 1)].Get(v.ConnectedID1).DSCCID, v);
        } else {
          NewDSCC(v);
        }
      }
    }
    FBuilding = false;
    GatherChainRuns(firstChain, firstRun);
    for (const int id : FFinished) FitAndSummarise(FList[static_cast<std::size_t>(id)]);
    FFinished.clear();
  }

  // Run v of row c ends its chain: it does not touch exactly one run of row
  // c + 1 that touches only it.
  template <class Row>
  static bool Stops(const std::vector<Row>& rows, int c, const Run& v) {
    return v.Connected2 != 1 || rows[static_cast<std::size_t>(c + 1)].Get(v.ConnectedID2).Connected1 > 1;
  }

  // Run v of row c continues the chain of the one run it touches in row c - 1
  // (which touches only v); the first row forms no chains.
  template <class Row>
  static bool Continued(const std::vector<Row>& rows, int c, const Run& v) {
    return v.Connected1 == 1 && c - 1 >= 1 && rows[static_cast<std::size_t>(c - 1)].Get(v.ConnectedID1).Connected2 < 2;
  }

  // Links the chains, longest first, and accepts the lines.
  void LinkDSCC() {
    SortDSCCByLength();
    // At most one line per chain long enough to fit: room for all of them at
    // once, instead of copying the lines found so far at every regrowth.
    int fitted = 0;
    while (fitted < FIDList.Count() && FIDList.Get(fitted).Length >= kMinFittedChain) ++fitted;
    FLines.reserve(FLines.size() + static_cast<std::size_t>(fitted));
    for (int i = 0; i < FIDList.Count(); ++i) {
      const int id = FIDList.Get(i).ID;
      if (id == -1) continue;
      Chain& p = FList.at(static_cast<std::size_t>(id));
      if (p.Length < kMinFittedChain) break;
      ExtendDSCC(p);
      AcceptLine(p);
    }
  }

  // The chain of sorted entry n counted from 1; throws when the entry was cleared.
  const Chain& GetFilteredDSCC(int n) const {
    const int id = FIDList.Get(n - 1).ID;
    if (id < 0) throw std::out_of_range("chain entry cleared");
    return FList.at(static_cast<std::size_t>(id));
  }

 private:
  // The chain is complete: its entry and its marks are added now, its fit
  // and summaries now or (while chains are built) once its runs are gathered.
  void Finish(Chain& c) {
    FIDList.Add(TMyDSCCID{c.ID, 0});
    c.MarkBeginIndex = FBeginMark.AddMarkID(c.MinPos, c.ID);
    c.MarkEndIndex = FEndMark.AddMarkID(c.MaxPos, c.ID);
    if (FBuilding) {
      FFinished.push_back(c.ID);
    } else {
      FitAndSummarise(c);
    }
  }

  // Fits of finished chains are independent of each other, and each marker
  // row gets its summaries in the order of its entries.
  void FitAndSummarise(Chain& c) {
    if (c.Length < kMinFittedChain) {
      c.GetMeanThickness();
    } else {
      c.CheckDSCC(FRuns);
    }
    const ChainSummary summary = Summarise(c);
    AddSummary(FBeginSummary, c.MinPos, c.MarkBeginIndex, summary);
    AddSummary(FEndSummary, c.MaxPos, c.MarkEndIndex, summary);
  }

  // Moves the runs added since entry firstRun, which belong to the chains
  // built since firstChain (not joined yet, so each chain's runs were added
  // in chain order), into chain order: chain after chain, each chain's runs
  // consecutive. A stable counting sort by chain.
  void GatherChainRuns(int firstChain, int firstRun) {
    const int total = static_cast<int>(FRuns.run.size());
    if (total - firstRun != static_cast<int>(FRunChain.size())) throw std::logic_error("chain runs out of step");
    std::vector<int> next(static_cast<std::size_t>(ChainCount() - firstChain));
    int at = firstRun;
    for (int id = firstChain; id < ChainCount(); ++id) {
      next[static_cast<std::size_t>(id - firstChain)] = at;
      at += FList[static_cast<std::size_t>(id)].Length;
    }
    if (at != total) throw std::logic_error("chain lengths out of step");
    FMoved.run.resize(static_cast<std::size_t>(total));
    FMoved.entry.resize(static_cast<std::size_t>(total));
    std::copy(FRuns.run.begin(), FRuns.run.begin() + firstRun, FMoved.run.begin());
    std::copy(FRuns.entry.begin(), FRuns.entry.begin() + firstRun, FMoved.entry.begin());
    for (int i = firstRun; i < total; ++i) {
      const int id = FRunChain[static_cast<std::size_t>(i - firstRun)];
      if (id < firstChain) throw std::logic_error("run of an older chain");
      const int to = next[static_cast<std::size_t>(id - firstChain)]++;
      FMoved.run[static_cast<std::size_t>(to)] = FRuns.run[static_cast<std::size_t>(i)];
      FMoved.entry[static_cast<std::size_t>(to)] = FRuns.entry[static_cast<std::size_t>(i)];
      FMoved.entry[static_cast<std::size_t>(to)].next = to + 1;
    }
    for (int id = firstChain; id < ChainCount(); ++id) {
      Chain& c = FList[static_cast<std::size_t>(id)];
      const int end = next[static_cast<std::size_t>(id - firstChain)];
      c.Relocate(end - c.Length);
      if (c.Length > 0) FMoved.entry[static_cast<std::size_t>(end - 1)].next = -1;
    }
    // The list swapped out keeps its size, so that the next gathering of as
    // many runs writes over it without clearing it first.
    std::swap(FRuns, FMoved);
    FRunChain.clear();
  }

  void SortDSCCByLength() {
    for (TMyDSCCID& e : FIDList.Items()) e.Length = FList.at(static_cast<std::size_t>(e.ID)).Length;
    FIDList.Sort(CompareDSCCLength);
    for (int i = 0; i < FIDList.Count(); ++i) FList.at(static_cast<std::size_t>(FIDList.Get(i).ID)).SortedID = i;
  }

  // The summary of entry `index` of marker row `pos` (entries are only ever
  // appended, so it lands at that index).
  static void AddSummary(std::vector<std::vector<ChainSummary>>& rows, int pos, int index, const ChainSummary& s) {
    std::vector<ChainSummary>& row = rows.at(static_cast<std::size_t>(pos));
    if (static_cast<int>(row.size()) != index) throw std::logic_error("marker summary out of step");
    row.push_back(s);
  }

  static ChainSummary Summarise(const Chain& c) {
    ChainSummary s;
    s.thickness = c.Length < kMinFittedChain ? c.MeanThickness : c.CenterLine().Thickness;
    s.length = c.Length;
    s.posLo = c.Box().posLo;
    s.posHi = c.Box().posHi;
    s.acrossLo = c.Box().acrossLo;
    s.acrossHi = c.Box().acrossHi;
    return s;
  }

  // Whether p takes in chain qid, summarised by qs: the summary turns most
  // candidates down, and only the others have their runs walked.
  bool MatchDSCC(const Chain& p, int qid, const ChainSummary& qs) const {
    const int tp = p.CenterLine().Thickness;
    const int tq = qs.thickness;
    if (tp == 0 || tq == 0) return false;
    const int hi = std::max(tp, tq);
    const int lo = std::min(tp, tq);
    // hi / lo > 2.5, in integers (thicknesses are far below overflow).
    if (hi > 2 && 2 * static_cast<int64_t>(hi) > 5 * static_cast<int64_t>(lo)) return false;
    int t = tp > 3 && tq > 3 ? (tp + tq) / 4 : (tp + tq) / 2;
    t = std::min(t, 3);
    if (qs.length <= 3) t = 0;
    const double b = p.CenterLine().b;
    const double k = p.CenterLine().k;
    // p's line at the first and the last position of q's runs bounds it at
    // every run (rounding keeps the order): when that span misses the runs'
    // extent across, no run counts.
    if (qs.length > 0) {
      const int a1 = RndPixelQuick(b + k * qs.posLo);
      const int a2 = RndPixelQuick(b + k * qs.posHi);
      if (std::max(a1, a2) < qs.acrossLo - t || std::min(a1, a2) > qs.acrossHi + t) return false;
    }
    const Chain& q = FList[static_cast<std::size_t>(qid)];
    // The runs of q on p's centre line decide as soon as enough of them are
    // (or too few can still be): `need` is the least count that passes.
    const int need = LeastPassingCount(q.Length);
    int count = 0;
    int left = q.Length;
    bool decided = false;
    bool result = false;
    q.ForEachEntryWhile(FRuns, [&](const ChainEntry& r, int) {
      const int across = RndPixelQuick(b + k * r.line);
      if (r.start - t <= across && across <= r.end + t) ++count;
      --left;
      if (count >= need || count + left < need) {
        decided = true;
        result = count >= need;
        return false;
      }
      return true;
    });
    return decided ? result : static_cast<double>(count) / q.Length > 0.8;
  }

  // The least count c with c / length > 0.8, as the match computes it.
  static int LeastPassingCount(int length) {
    if (length <= 0) return 1;
    int c = static_cast<int>(0.8 * length) - 1;
    if (c < 0) c = 0;
    while (!(static_cast<double>(c) / length > 0.8)) ++c;
    return c;
  }

  // RndPixel for values well inside the int range, without its checks.
  static int RndPixelQuick(double v) {
    if (!(v > -1e9 && v < 1e9)) return RndPixel(v);
    const double whole = std::floor(v);
    const double fraction = v - whole;
    auto r = static_cast<int>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (r & 1) != 0)) ++r;
    return r;
  }

  // Refit after 100 absorbed runs on one side or more than a tenth of the
  // chain's length; otherwise only the end points move.
  void Refit(Chain& p, int& shortCount, int absorbed, int lengthBefore) {
    shortCount += absorbed;
    if (shortCount < 100 && static_cast<double>(shortCount) / lengthBefore <= 0.1) {
      p.UpdateCenterLine();
    } else {
      p.CheckDSCC(FRuns);
      shortCount = 0;
    }
  }

  // q ends before p.
  void MergeBefore(Chain& p, Chain& q) {
    FBeginMark.GetMarkID(p.MinPos, p.MarkBeginIndex).ID = -1;
    FEndMark.GetMarkID(q.MaxPos, q.MarkEndIndex).ID = -1;
    const int l0 = p.Length;
    p.InsertDSCC(FRuns, q);
    Refit(p, p.ShortCount1, q.Length, l0);
    FBeginMark.GetMarkID(p.MinPos, q.MarkBeginIndex).ID = p.ID;
    p.MarkBeginIndex = q.MarkBeginIndex;
    FIDList.Get(q.SortedID).ID = -1;
  }

  // q begins after p.
  void MergeAfter(Chain& p, Chain& q) {
    FEndMark.GetMarkID(p.MaxPos, p.MarkEndIndex).ID = -1;
    FBeginMark.GetMarkID(q.MinPos, q.MarkBeginIndex).ID = -1;
    const int l0 = p.Length;
    p.AddDSCC(FRuns, q);
    Refit(p, p.ShortCount2, q.Length, l0);
    FEndMark.GetMarkID(p.MaxPos, q.MarkEndIndex).ID = p.ID;
    p.MarkEndIndex = q.MarkEndIndex;
    FIDList.Get(q.SortedID).ID = -1;
  }

  // The first chain of marker row `pos` that p matches, or nullptr.
  Chain* FindMatch(TMyIDMarker& marker, const std::vector<std::vector<ChainSummary>>& summaries, int pos,
                   const Chain& p) {
    TMyMarkerRow& row = marker.GetMarkRow(pos);
    const std::vector<ChainSummary>& sums = summaries.at(static_cast<std::size_t>(pos));
    for (int m = 0; m < row.GetIDCount(); ++m) {
      const int id = row.GetMarkID(m).ID;
      if (id == -1 || id == p.ID) continue;
      (void)FList.at(static_cast<std::size_t>(id));
      if (MatchDSCC(p, id, sums[static_cast<std::size_t>(m)])) return &FList[static_cast<std::size_t>(id)];
    }
    return nullptr;
  }

  // Grows p on each side until a whole search window yields no match.
  void ExtendDSCC(Chain& p) {
    const int gap = FParameter.MaxGap();
    const int last = FImageSize - 1;
    bool left = true;
    bool right = true;
    while (left || right) {
      const int leftFrom = std::max(p.MinPos - 1, 0);
      const int leftTo = std::max(p.MinPos - gap, 0);
      const int rightFrom = std::min(p.MaxPos + 1, last);
      const int rightTo = std::min(p.MaxPos + gap, last);
      if (left) {
        left = false;
        for (int pos = leftFrom; pos >= leftTo; --pos) {
          if (Chain* q = FindMatch(FEndMark, FEndSummary, pos, p)) {
            MergeBefore(p, *q);
            left = true;
            break;
          }
        }
      }
      if (right) {
        right = false;
        for (int pos = rightFrom; pos <= rightTo; ++pos) {
          if (Chain* q = FindMatch(FBeginMark, FBeginSummary, pos, p)) {
            MergeAfter(p, *q);
            right = true;
            break;
          }
        }
      }
    }
  }

  void AcceptLine(Chain& p) {
    const TMyLine& cl = p.CenterLine();
    if (FParameter.MinLineLength() < p.MaxPos - p.MinPos && cl.Thickness <= FParameter.MaxLineThickness() &&
        std::abs(cl.angle) <= FParameter.MaxSkewAngle()) {
      FLines.push_back(cl);
    }
    FBeginMark.GetMarkID(p.MinPos, p.MarkBeginIndex).ID = -1;
    FEndMark.GetMarkID(p.MaxPos, p.MarkEndIndex).ID = -1;
  }

  void EmptyStorage() {
    FList.clear();
    FRuns.Clear();
  }

  int FImageSize = 0;
  TMyIDMarker FBeginMark;
  TMyIDMarker FEndMark;
  LargeVector<Chain> FList;
  // While chains are built: the chain of each new run, the chains finished
  // (in order) whose fits wait, and the list the runs are gathered into.
  bool FBuilding = false;
  LargeVector<uint8_t> FRunFlags;  // per run: 1 continues a chain, 2 stops
  LargeVector<int> FRunChain;
  std::vector<int> FFinished;
  DSCCRuns<Run> FMoved;
  // Per marker row, a summary of the chain of each entry, as it was when the
  // entry was added. An entry later handed to another chain names the chain
  // being extended (which FindMatch skips) until it is cleared.
  std::vector<std::vector<ChainSummary>> FBeginSummary;
  std::vector<std::vector<ChainSummary>> FEndSummary;
  DSCCRuns<Run> FRuns;
  TMyList<TMyDSCCID> FIDList;
  TMyLineParameter FParameter;
  std::vector<TMyLine> FLines;
};

class HorDSCCStorage : public DSCCStorage<DSCCHorizontal> {};
class VerDSCCStorage : public DSCCStorage<DSCCVertical> {};

class TMyHorDSCCPool : public DSCCPool<DSCCHorizontal> {
 public:
  void SetImageWidth(int width) { SetImageSize(width); }
};

class TMyVerDSCCPool : public DSCCPool<DSCCVertical> {
 public:
  void SetImageHeight(int height) { SetImageSize(height); }
};

}  // namespace pagrin
