#include "EventGuard.h"

#include <exception>

#include "Prompt.h"

namespace pagrin {

void RunGuarded(const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    try {
      // The text goes to the box as it is (UTF-8), every character kept.
      ShowPrompt(PromptKind::kError, e.what());
    } catch (...) {
      // Showing failed as well: nothing more to do.
    }
  } catch (...) {
    try {
      ShowPrompt(PromptKind::kError, "未知错误");
    } catch (...) {
    }
  }
}

}  // namespace pagrin
