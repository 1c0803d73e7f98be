/*
 * Reads one named section of an INI file into key/value entries. The bytes first become UTF-8,
 * with a byte-order mark stripped and GBK assumed when they aren't valid UTF-8. Lines are then
 * walked in three states, before the section, inside it and after it, where reading stops.
 * ReadIniSection adds the file read and turns any read failure into no result.
 */
#include "IniFile.h"

#include <exception>
#include <iterator>

#include "AtomicFile.h"
#include "CodePage.h"

namespace pagrin {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  // '\n' is absent because lines are already split on it; trimming '\r' handles CRLF files.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// The file's text as UTF-8: UTF-8 with or without a byte-order mark, else GBK.
std::string TextAsUtf8(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return GbkToUtf8(bytes);
}

// "[name]": the trimmed name; nothing when the line is no section header.
std::optional<std::string_view> SectionName(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the first ']' is ignored: "[ Main ] x" yields "Main".
  return Trim(line.substr(1, close - 1));
}

}  // namespace

std::vector<IniEntry> ParseIniSection(std::string_view bytes, std::string_view section) {
  const std::string text = TextAsUtf8(bytes);
  std::vector<IniEntry> entries;
  enum class State { kBefore, kInside, kAfter } state = State::kBefore;
  std::string_view rest = text;
  while (!rest.empty() && state != State::kAfter) {
    const std::size_t eol = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    // Only a leading ';' marks a comment; a ';' later on the line stays in the value.
    if (line.empty() || line.front() == ';') continue;
    if (const auto name = SectionName(line)) {
      // Any header after the wanted section ends the scan, so a second section of the same name is
      // never read.
      if (state == State::kInside)
        state = State::kAfter;
      else if (EqualsIgnoringAsciiCase(*name, section))
        state = State::kInside;
      continue;
    }
    if (state != State::kInside) continue;
    const std::size_t eq = line.find('=');
    const std::string_view key = Trim(line.substr(0, eq));
    // A line without '=' gives its whole text as the key and an empty value.
    const std::string_view value = eq == std::string_view::npos ? std::string_view{}
                                                                : Trim(line.substr(eq + 1));
    if (key.empty()) continue;
    bool known = false;
    // Keys match ignoring ASCII case, and the first occurrence wins.
    for (const IniEntry& e : entries) known = known || EqualsIgnoringAsciiCase(e.key, key);
    if (known) continue;
    entries.push_back({std::string(key), std::string(value)});
    if (entries.size() >= kMaxIniSectionKeys) break;
  }
  return entries;
}

std::optional<std::vector<IniEntry>> ReadIniSection(const std::filesystem::path& file,
                                                    std::string_view section) {
  // A pipe or a device would block or never end: regular files only.
  std::string bytes;
  try {
    bytes = ReadRegularFile(file, kMaxIniFileBytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // A missing section gives an empty list, while a failed read gives nothing.
  return ParseIniSection(bytes, section);
}

}  // namespace pagrin
