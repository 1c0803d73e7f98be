/*
 * Small helpers for the TWAIN scanner code: converting between doubles and TWAIN's 16.16
 * fixed-point numbers, cutting the folder part off a path, listing folders to look for sources in,
 * and a pointer list whose capacity grows in fixed steps. The free functions share no state; each
 * TPointerList keeps its own slots and capacity.
 */
#include "MarletTwainUtils.h"

#include <cmath>
#include <system_error>

#include "Rounding.h"

namespace pagrin {

twain::TW_FIX32 FloatToFix32(double x) {
  // Halves to even; beyond the 32-bit range it saturates (not-a-number to the lowest).
  const double scaled = x * 65536.0;
  const int32_t rounded =
      RoundHalfEven<int32_t>(scaled).value_or(scaled > 0 ? INT32_MAX : INT32_MIN);
  const auto n = static_cast<uint32_t>(rounded);
  twain::TW_FIX32 f;
  f.Whole = static_cast<int16_t>(static_cast<uint16_t>(n >> 16));
  f.Frac = static_cast<uint16_t>(n & 0xFFFF);
  return f;
}

double Fix32ToFloat(twain::TW_FIX32 f) {
  return f.Whole + f.Frac / 65536.0;
}

std::size_t LastDelimiterPos(std::string_view text, std::string_view delims) {
  const auto pos = text.find_last_of(delims);
  // The index just past the last delimiter, or the whole length when there is none; so "a/b" keeps
  // "a/", but "b" is kept whole.
  return pos == std::string_view::npos ? text.size() : pos + 1;
}

std::string ExtractDirectoryPart(std::string_view text) {
  return std::string(text.substr(0, LastDelimiterPos(text, "/:")));
}

bool FileExistsFind(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

void IncludeTrailingPathDelimiter(std::string& s) {
  if (s.empty() || s.back() != '/') s += '/';
}

std::vector<std::string> GetCustomDirectory(TwainFolderKind kind) {
  std::vector<std::string> out;
  switch (kind) {
    case TwainFolderKind::kSystem:
      out = {"/usr/local/lib/", "/usr/lib/x86_64-linux-gnu/", "/usr/lib/",
             "/lib/x86_64-linux-gnu/"};
      break;
    case TwainFolderKind::kProgram: {
      std::error_code ec;
      const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (ec) break;
      out.push_back(ExtractDirectoryPart(exe.string()));
      break;
    }
  }
  return out;
}

void TPointerList::Add(void* p) {
  slots_.push_back(p);
  while (capacity_ < slots_.size()) capacity_ += growBy_;
}

void TPointerList::Clear() {
  slots_.clear();
  capacity_ = growBy_;
}

}  // namespace pagrin
