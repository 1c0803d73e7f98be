// Process-wide helpers: this module's file, folder, version and file date; the
// message box by kind; the trailing path separator; a delay that keeps the
// application's events flowing; a conditional choice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UNativeString.h"

namespace pagrin {

// Full path of the module that holds this code (the shared library when running
// as the library, the program otherwise), in the file-system encoding (UTF-8).
std::string GetModuleFileNameStr();
// The module's file version as "a.b.c.d"; "" when the module has no version information.
std::string GetModuleVersionStr();
// The last-write date of the module's file in local time, "yyyymmdd"; "" when unknown.
std::string GetModuleBuildDate();
// The module's folder ending in the path separator. Paths stay in the file-system
// encoding and have no length limit; they are converted where they enter XML or PDF text.
std::string GetModulePathA();

// The path with "/" appended unless it already ends with one; "" stays "".
std::string IncludeTrailingBackslashA(std::string_view path);

// Message kinds of ShowMsg.
inline constexpr int kMsgInformation = 1;
inline constexpr int kMsgError = 2;
inline constexpr int kMsgWarning = 3;
inline constexpr int kMsgQuestion = 4;

// Shows the GBK text in a modal message box: 1 "提示" information, 2 "错误" error,
// 3 "警告" warning, 4 "选择" Yes/No question with No as the default. Returns true
// only when a question was answered Yes; any other kind shows nothing. For
// callers that hold GBK text: the text is converted to UTF-8 once and shown
// by ShowPrompt (Prompt.h), which UTF-8 callers use directly.
bool ShowMsg(std::string_view text, int kind);

// Returns after the given time, letting the application's events run meanwhile
// (the GUI installs an event-loop waiter; the wait does not spin). 0 returns at once.
void DelayWithMessages(uint32_t milliseconds);

// A copy of the first value when the condition holds, else of the second.
template <typename T>
T IfThenVariant(bool condition, const T& whenTrue, const T& whenFalse) {
  return condition ? whenTrue : whenFalse;
}

}  // namespace pagrin
