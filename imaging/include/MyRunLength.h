// Black runs of a two-level page image (black = byte 0): horizontal runs, one row
// per image row, and vertical runs, one row per image column, with the links
// between runs of neighbouring rows (columns) that share at least one pixel
// column (row): 4-connectivity, corners do not touch.
//
// Runs are stored by value in their row (a text page holds up to a million of
// them); a run's ID is its index in its row. The rows of a pool keep their runs
// in one store of the pool (LargeArena), so that a fresh page's runs fault in
// per huge page, not per small heap block of each row. Both kinds share one layout, in
// which "Line" is the row of a horizontal run or the column of a vertical one and
// Start .. End its extent along the line, so the analysis can be written once
// for both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "LargeMemory.h"

namespace pagrin {

struct RLObj {
  int ID = 0;
  int Line = 0;   // image row (horizontal run) or column (vertical run)
  int Start = 0;  // first column (row)
  int End = 0;    // last column (row)
  int Mid = 0;    // Start + Count div 2
  int Count = 0;  // End - Start + 1
  // Runs of the previous (1) and the next (2) row that touch this run, and the
  // ID of the rightmost (lowest) of them: the touching runs of a neighbour row
  // are consecutive, IDs ConnectedID - Connected + 1 .. ConnectedID.
  int Connected1 = 0;
  int Connected2 = 0;
  int ConnectedID1 = 0;
  int ConnectedID2 = 0;
  int DSCCID = -1;     // component mark or chain number
  bool Stop = false;  // ends a chain

  // Sets the end and with it Count and Mid.
  void SetEnd(int end) {
    End = end;
    Count = end - Start + 1;
    Mid = Start + Count / 2;
  }
  void IncreaseConnected1() { ++Connected1; }
  void IncreaseConnected2() { ++Connected2; }
};

// A horizontal run: row Y, columns X1 .. X2.
struct TMyHRLObj : RLObj {
  int Y() const { return Line; }
  int X1() const { return Start; }
  int X2() const { return End; }
  int MidX() const { return Mid; }
  void SetX2(int x2) { SetEnd(x2); }
};

// A vertical run: column X, rows Y1 .. Y2. Its chain number starts at 0.
struct TMyVRLObj : RLObj {
  TMyVRLObj() { DSCCID = 0; }
  int X() const { return Line; }
  int Y1() const { return Start; }
  int Y2() const { return End; }
  int MidY() const { return Mid; }
  void SetY2(int y2) { SetEnd(y2); }
};

// The runs of one line (image row or column), in order along it, kept in the
// store given (a row of a pool) or on the heap. Indexes are checked: a bad one
// throws std::out_of_range.
template <class Run>
class RLRow {
 public:
  using RunList = std::vector<Run, LargeArenaAllocator<Run>>;

  explicit RLRow(int line, LargeArena* store = nullptr) : FList(LargeArenaAllocator<Run>(store)), FLine(line) {}
  int Line() const { return FLine; }
  int Count() const { return static_cast<int>(FList.size()); }
  // Start of the first run and end of the run closed last.
  int SpanStart() const { return FStart; }
  int SpanEnd() const { return FEnd; }

  // Appends a run starting at start.
  void AddRun(int start) {
    Run r;
    r.ID = Count();
    r.Line = FLine;
    r.Start = start;
    if (FList.empty()) FStart = start;
    FList.push_back(r);
  }
  // Appends the run start .. end (what AddRun and CloseRun give).
  void AddClosedRun(int start, int end) {
    Run& r = FList.emplace_back();
    r.ID = Count() - 1;
    r.Line = FLine;
    r.Start = start;
    r.SetEnd(end);
    if (r.ID == 0) FStart = start;
    FEnd = end;
  }
  // Closes the last run at end.
  void CloseRun(int end) {
    if (FList.empty()) throw std::out_of_range("run row without an open run");
    FEnd = end;
    FList.back().SetEnd(end);
  }
  Run& Get(int id) { return FList.at(static_cast<std::size_t>(id)); }
  const Run& Get(int id) const { return FList.at(static_cast<std::size_t>(id)); }
  void Delete(int id) { FList.erase(FList.begin() + CheckedIndex(id)); }
  // Sets every run's ID to its index again (after deletions).
  void ResetRLID() {
    for (std::size_t i = 0; i < FList.size(); ++i) FList[i].ID = static_cast<int>(i);
  }
  void Clear() { FList.clear(); }
  // Empties the row and gives its storage back to its store.
  void ReleaseRuns() { FList = RunList(FList.get_allocator()); }

  RunList& Runs() { return FList; }
  const RunList& Runs() const { return FList; }

 protected:
  std::ptrdiff_t CheckedIndex(int id) const {
    (void)FList.at(static_cast<std::size_t>(id));
    return id;
  }
  RunList FList;
  int FLine = 0;
  int FStart = 0;
  int FEnd = 0;
};

class TMyHRLRow : public RLRow<TMyHRLObj> {
 public:
  explicit TMyHRLRow(int aY, LargeArena* store = nullptr) : RLRow(aY, store) {}
  int Y() const { return FLine; }
  int X1() const { return FStart; }
  int X2() const { return FEnd; }
  int HRLCount() const { return Count(); }
  void AddHRL(int x1) { AddRun(x1); }
  // Only on a row that has a run.
  void SetX2(int x2) { CloseRun(x2); }
  TMyHRLObj& GetHRL(int id) { return Get(id); }
  const TMyHRLObj& GetHRL(int id) const { return Get(id); }
  void DeleteHRL(int id) { Delete(id); }
};

// The vertical runs of one column, built as the black pixels of the column
// arrive from top to bottom (CheckY) and closed by Enclose.
class TMyVRLRow : public RLRow<TMyVRLObj> {
 public:
  explicit TMyVRLRow(int aX, LargeArena* store = nullptr) : RLRow(aX, store) {}
  int X() const { return FLine; }
  int Y1() const { return FStart; }
  int Y2() const { return FEnd; }
  int VRLCount() const { return Count(); }
  TMyVRLObj& GetVRL(int id) { return Get(id); }
  const TMyVRLObj& GetVRL(int id) const { return Get(id); }
  void DeleteVRL(int id) { Delete(id); }

  // A black pixel at row y of the column (rows arrive in increasing order): opens
  // a run unless it continues the run ending at the previous black pixel.
  void CheckY(int y) {
    if (FLastY == -1 || y > FLastY + 1) {
      if (FFlag > 0) {
        CloseRun(FLastY);
        --FFlag;
      }
      AddRun(y);
      ++FFlag;
    }
    FLastY = y;
  }
  // The run scan's way in, which knows where a run ends without waiting for
  // the next black pixel: a run starts at row y, and the open run ends at
  // row y. The column is left as CheckY would leave it.
  void OpenRunAt(int y) {
    AddRun(y);
    FFlag = 1;
    FLastY = y;
  }
  void CloseRunAt(int y) {
    CloseRun(y);
    FLastY = y;
  }
  // Closes the open run at the last black pixel (the flag stays).
  void Enclose() {
    if (FFlag > 0) CloseRun(FLastY);
  }
  void Clear() {
    RLRow::Clear();
    FLastY = -1;
    FFlag = 0;
  }
  void ReleaseRuns() {
    RLRow::ReleaseRuns();
    FLastY = -1;
    FFlag = 0;
  }

 private:
  int FLastY = -1;
  int FFlag = 0;
};

// Links the runs of every pair of neighbouring rows that share at least one
// position: Connected2 / ConnectedID2 of the upper run, Connected1 / ConnectedID1
// of the lower. Counts add up over repeated calls.
template <class Row>
void CheckRowConnectivity(std::vector<Row>& rows) {
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    auto& upper = rows[i].Runs();
    auto& lower = rows[i + 1].Runs();
    if (upper.empty() || lower.empty()) continue;
    if (rows[i + 1].SpanEnd() < rows[i].SpanStart() || rows[i].SpanEnd() < rows[i + 1].SpanStart()) continue;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < upper.size() && b < lower.size()) {
      auto& r = upper[a];
      auto& s = lower[b];
      if (s.End >= r.Start && r.End >= s.Start) {
        r.IncreaseConnected2();
        s.IncreaseConnected1();
        r.ConnectedID2 = s.ID;
        s.ConnectedID1 = r.ID;
      }
      if (s.End >= r.End) {
        ++a;
        if (s.End == r.End) ++b;
      } else {
        ++b;
      }
    }
  }
}

// The rows of a pool keep their runs in the pool's store. A copy of a pool
// gets a store of its own for the rows it adds; the rows it copies keep their
// runs on the heap.
template <class Row>
class RLPool {
 public:
  RLPool() = default;
  RLPool(const RLPool& other) : FRows(other.FRows) {}
  RLPool& operator=(const RLPool& other) {
    if (this != &other) FRows = other.FRows;
    return *this;
  }
  RLPool(RLPool&&) noexcept = default;
  // The rows held so far go before the store they keep their runs in.
  RLPool& operator=(RLPool&& other) noexcept {
    if (this != &other) {
      RLPool old(std::move(*this));
      FStore = std::move(other.FStore);
      FRows = std::move(other.FRows);
    }
    return *this;
  }
  ~RLPool() = default;

  // Appends an empty row for image line aLine; returns the new row count.
  int AddRow(int aLine) {
    FRows.emplace_back(aLine, FStore.get());
    return RowCount();
  }
  Row& GetRow(int id) { return FRows.at(static_cast<std::size_t>(id)); }
  const Row& GetRow(int id) const { return FRows.at(static_cast<std::size_t>(id)); }
  int RowCount() const { return static_cast<int>(FRows.size()); }
  void Reserve(int rows) { FRows.reserve(static_cast<std::size_t>(rows)); }
  // Empties every row and keeps the rows. Storage the rows outgrew stays taken
  // in the store; once it outweighs what the rows hold, the rows give theirs
  // back and the store is used again from its start.
  void Clear() {
    for (auto& r : FRows) r.Clear();
    if (FStore == nullptr || FStore->FreedBytes() <= FStore->LiveBytes()) return;
    for (auto& r : FRows) r.ReleaseRuns();
    FStore->Rewind();
  }
  void DoCheckConnectivity() { CheckRowConnectivity(FRows); }
  // Number of runs in all rows.
  int64_t RunCount() const {
    int64_t n = 0;
    for (const auto& r : FRows) n += r.Count();
    return n;
  }
  std::vector<Row>& Rows() { return FRows; }
  const std::vector<Row>& Rows() const { return FRows; }

 protected:
  // Declared before the rows, which give their runs back to it when they go.
  std::unique_ptr<LargeArena> FStore = std::make_unique<LargeArena>();
  std::vector<Row> FRows;
};

class TMyHRLPool : public RLPool<TMyHRLRow> {
 public:
  int AddHRLRow(int aY) { return AddRow(aY); }
  TMyHRLRow& GetHRLRow(int id) { return GetRow(id); }
  const TMyHRLRow& GetHRLRow(int id) const { return GetRow(id); }
};

class TMyVRLPool : public RLPool<TMyVRLRow> {
 public:
  int AddVRLRow(int aX) { return AddRow(aX); }
  TMyVRLRow& GetVRLRow(int id) { return GetRow(id); }
  const TMyVRLRow& GetVRLRow(int id) const { return GetRow(id); }
  // Closes the open run of every column, in column order.
  void Enclose() {
    for (auto& r : FRows) r.Enclose();
  }
};

// The run scan of rows y1 .. y2, columns x1 .. x2 of an 8-bit image given by
// its row table (rows[y] points at the first byte of image row y; a byte 0 is
// black): horizontal runs go to row y of hpool, and every black pixel also goes
// to column x of vpool, which is closed at the end. The caller keeps the region
// inside the image and the pools sized to it (one row per image row, one column
// per image column).
void ScanRunLengths(const uint8_t* const* rows, int x1, int y1, int x2, int y2, TMyHRLPool& hpool,
                    TMyVRLPool& vpool);

}  // namespace pagrin
