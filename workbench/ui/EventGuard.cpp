#include "EventGuard.h"

#include <QThread>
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

void RunningCommands::Run(const std::function<void()>& work) noexcept {
  const Scope command(*this);
  RunGuarded(work);
}

// The level counts the event loops running in the thread: a modal dialog's
// or a wait's loop raises it, events pumped by hand (processEvents) do not.
RunningCommands::Scope::Scope(RunningCommands& commands) : commands_(commands) {
  commands_.startLevels_.push_back(QThread::currentThread()->loopLevel());
}

RunningCommands::Scope::~Scope() { commands_.startLevels_.pop_back(); }

bool RunningCommands::RunningInCurrentLoop() const {
  return !startLevels_.empty() && startLevels_.back() >= QThread::currentThread()->loopLevel();
}

}  // namespace pagrin
