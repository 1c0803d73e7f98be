// A reader for one section of a Windows-style INI file, keeping the keys in
// file order (settings libraries sort them, split values at commas and read
// "%" escapes, none of which a list of document types wants).
//
// Rules: "[name]" starts a section, matched without regard to ASCII case;
// only the first section of that name is read. Lines are trimmed of blanks;
// empty lines and lines starting with ";" are skipped. "key=value" splits at
// the first "=", both sides trimmed; a line without "=" is a key with an empty
// value; an empty key is skipped. The first value of a key wins (keys compared
// without regard to ASCII case). Text is UTF-8 (a byte-order mark is skipped)
// or, when the file is not valid UTF-8, GBK.
//
// Bounds: a file larger than kMaxIniFileBytes, or anything that is not a
// regular file (a pipe, a device), is not read; at most kMaxIniSectionKeys keys
// are taken from the section. So a huge, endless or binary file costs little.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagrin {

inline constexpr std::size_t kMaxIniFileBytes = 256 * 1024;
inline constexpr std::size_t kMaxIniSectionKeys = 1000;

struct IniEntry {
  std::string key;    // UTF-8
  std::string value;  // UTF-8
  bool operator==(const IniEntry&) const = default;
};

// The keys of `section` in the file's bytes.
std::vector<IniEntry> ParseIniSection(std::string_view bytes, std::string_view section);

// The keys of `section` in the file; nothing when the file cannot be read
// (missing, not a regular file, larger than the bound).
std::optional<std::vector<IniEntry>> ReadIniSection(const std::filesystem::path& file,
                                                    std::string_view section);

}  // namespace pagrin
