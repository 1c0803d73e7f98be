// Arbitrary bytes as filetypelist.ini. The reader never fails; what it gives
// back holds its promises: at most the bounded number of keys, none empty,
// none twice (without regard to ASCII case), keys and values trimmed and
// valid UTF-8, and the same entries when the file is read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CodePage.h"
#include "IniFile.h"

using namespace pagrin;

namespace {

bool Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<IniEntry> entries = ParseIniSection(bytes, "FileTypes");
  if (entries.size() > kMaxIniSectionKeys) std::abort();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IniEntry& e = entries[i];
    if (e.key.empty() || !Trimmed(e.key) || !Trimmed(e.value)) std::abort();
    if (!IsValidUtf8(e.key) || !IsValidUtf8(e.value)) std::abort();
    if (e.key.find('\n') != std::string::npos || e.value.find('\n') != std::string::npos) std::abort();
    for (std::size_t j = 0; j < i; ++j)
      if (SameKey(entries[j].key, e.key)) std::abort();
  }
  if (ParseIniSection(bytes, "FileTypes") != entries) std::abort();
  return 0;
}
