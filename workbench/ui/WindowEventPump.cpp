/*
 * Gives the controller time, waiting and focus through the window. Delays wait inside Qt's event
 * loop, ticks come from the steady clock, and activity and raising act on the window it holds.
 */
#include "WindowEventPump.h"

#include <QWidget>
#include <chrono>

#include "QtEventWait.h"

namespace pagrin {

void WindowEventPump::Delay(uint32_t milliseconds) { WaitInQtEventLoop(milliseconds); }

uint32_t WindowEventPump::TickMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Milliseconds truncated to 32 bits, so the tick wraps about every 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

DateTime WindowEventPump::Now() { return DateTime::Now(); }

bool WindowEventPump::IsActive() { return window_.isActiveWindow(); }

void WindowEventPump::BringToFront() {
  window_.raise();
  window_.activateWindow();
}

}  // namespace pagrin
