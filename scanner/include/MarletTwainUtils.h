// Small helpers of the TWAIN session: fixed-point numbers, the growable pointer
// list, path pieces and the folders searched for the source manager.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TwainProtocol.h"

namespace pagrin {

// x * 65536 rounded to the nearest integer (halves to even); Whole takes the
// upper 16 bits (signed), Frac the lower 16. Values outside the FIX32 range are
// clamped to it.
twain::TW_FIX32 FloatToFix32(double x);
// Whole (signed) + Frac / 65536, exactly.
double Fix32ToFloat(twain::TW_FIX32 f);

// The last 1-based position in `text` that holds any character of `delims`; the
// text's length when none does (0 for an empty text).
std::size_t LastDelimiterPos(std::string_view text, std::string_view delims);
// The first LastDelimiterPos(text, "/:") characters: the folder part with its separator.
std::string ExtractDirectoryPart(std::string_view text);
// True when `path` names an existing file system entry.
bool FileExistsFind(const std::filesystem::path& path);
// Appends the path separator unless the text already ends with one.
void IncludeTrailingPathDelimiter(std::string& s);

// Folder kinds searched for the source manager, in this order. The working
// folder and the temporary folder are never searched: a library placed there by
// anyone would be loaded into this process. The configured manager
// ($PAGRIN_TWAIN_DSM) is tried before them (TMarletTwain::DsmCandidates).
enum class TwainFolderKind {
  kSystem,   // the system library folders
  kProgram,  // the folder of the process's main executable
};
// The folders of one kind, each with a trailing separator; empty when the kind
// has none.
std::vector<std::string> GetCustomDirectory(TwainFolderKind kind);

// A growable list of untyped pointers that grows by a block of slots (10 by
// default). Every item that was added can be read back.
class TPointerList {
 public:
  TPointerList() { slots_.reserve(growBy_); }
  void Add(void* p);
  void* GetItem(std::size_t i) const { return i < slots_.size() ? slots_[i] : nullptr; }
  void PutItem(std::size_t i, void* p) {
    if (i < slots_.size()) slots_[i] = p;
  }
  std::size_t Count() const { return slots_.size(); }
  // Slots allocated: always a whole number of growth blocks at least Count().
  std::size_t Capacity() const { return capacity_; }
  void Clear();
  void SetGrowBy(std::size_t n) { growBy_ = n == 0 ? 1 : n; }

 private:
  std::vector<void*> slots_;
  std::size_t growBy_ = 10;
  std::size_t capacity_ = 10;
};

}  // namespace pagrin
