// The black horizontal runs of a region of a two-level 8-bit page (black =
// byte 0), packed for the labelling: eight bytes a run ({first, last} column)
// in one array for the whole region, row after row, with the index of each
// row's first run. A text page holds some 150 000 runs: 1.2 MB here, against
// the run pool's 48-byte records in a list per row.
#pragma once

#include <cstdint>
#include <vector>

namespace pagrin {

struct PackedRun {
  int32_t first = 0;  // first column
  int32_t last = 0;   // last column
};

class PackedRuns {
 public:
  // The runs of rows y1 .. y2, columns x1 .. x2, of an image given by its row
  // table (as ScanRunLengths takes it): the same runs as the horizontal run
  // pool gets. The earlier runs are dropped; the memory is kept.
  void Scan(const uint8_t* const* rows, int x1, int y1, int x2, int y2);
  // Drops the runs and rows (keeps the memory).
  void Clear();

  // Image row of row 0.
  int FirstLine() const { return FFirstLine; }
  int RowCount() const { return static_cast<int>(FRowStart.size()) - 1; }
  int64_t RunCount() const { return static_cast<int64_t>(FRuns.size()); }
  // Runs RowStart(i) .. RowStart(i + 1) - 1 are those of row i.
  int64_t RowStart(int i) const { return FRowStart.at(static_cast<std::size_t>(i)); }
  const std::vector<PackedRun>& Runs() const { return FRuns; }
  const std::vector<int64_t>& RowStarts() const { return FRowStart; }

 private:
  int FFirstLine = 0;
  std::vector<PackedRun> FRuns;
  std::vector<int64_t> FRowStart{0};
  std::vector<uint64_t> FMask;
};

}  // namespace pagrin
