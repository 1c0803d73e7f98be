// No exception crosses the Qt event loop: an event handler runs its work
// through RunGuarded, which shows an escaping exception to the operator as an
// error message ("错误") and returns normally.
//
// A window's commands (the operator's events it hands to its controller) run
// through its RunningCommands, which runs them guarded and knows whether one
// of them is running in the thread's current event loop: started there (or in
// events pumped by hand inside it) and not yet returned. A command waiting in
// a nested event loop (a modal dialog or message box it opened, a wait of its
// own) does not count there; the loop it waits in is the current one.
#pragma once

#include <functional>
#include <vector>

namespace pagrin {

void RunGuarded(const std::function<void()>& work) noexcept;

class RunningCommands {
 public:
  // Runs `work` guarded as one command.
  void Run(const std::function<void()>& work) noexcept;

  // Counts the enclosing scope as one command, without the guard (for
  // handlers whose exceptions go back to their caller).
  class Scope {
   public:
    explicit Scope(RunningCommands& commands);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RunningCommands& commands_;
  };

  // Whether a command started in the current event loop is still running.
  bool RunningInCurrentLoop() const;

 private:
  // The event-loop level each running command started in, innermost last.
  // Commands nest: a command started inside another returns first.
  std::vector<int> startLevels_;
};

}  // namespace pagrin
