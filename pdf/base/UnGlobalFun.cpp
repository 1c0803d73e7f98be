/*
 * Thin helpers that answer questions about this module through ModuleInfo.h, show message boxes
 * through Prompt.h and wait through EventWait.h, converting between the toolkit's string types at
 * the edges.
 */
#include "UnGlobalFun.h"

#include "EventWait.h"
#include "ModuleInfo.h"
#include "Prompt.h"

namespace pagrin {

std::string GetModuleFileNameStr() { return ModuleFilePath().string(); }

std::string GetModuleVersionStr() {
  const auto version = ModuleFileVersion();
  // A module without version information yields an empty string rather than an error.
  return version ? FormatModuleVersion(*version) : std::string();
}

std::string GetModuleBuildDate() {
  const auto tm = FileLastWriteLocal(ModuleFilePath());
  if (!tm) return {};
  const DateTime when{tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday,
                      tm->tm_hour,        tm->tm_min,     tm->tm_sec};
  // The date is the module file's last-write time, taken in local time and printed as eight
  // digits.
  return NativeFormatDateTime("yyyymmdd", when);
}

std::string GetModulePathA() {
  const auto folder = ModuleFilePath().parent_path();
  return IncludeTrailingBackslashA(folder.string());
}

std::string IncludeTrailingBackslashA(std::string_view path) {
  std::string out(path);
  // Only "/" is checked, so a path already ending in "\" still gets "/" appended.
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

bool ShowMsg(std::string_view text, int kind) {
  // Kinds outside 1..4 return false without showing anything.
  if (kind < kMsgInformation || kind > kMsgQuestion) return false;
  return ShowPrompt(static_cast<PromptKind>(kind), NativeToStr(text));
}

void DelayWithMessages(uint32_t milliseconds) { WaitWithEvents(milliseconds); }

}  // namespace pagrin
