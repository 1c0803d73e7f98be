// What the TWAIN session and its transfers share inside the scanner library:
// the event that wakes the session's thread, the inbox of notifications the
// application's callback records, and the guarded raising of events.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "TwainProtocol.h"

namespace pagrin {

// Wakes the session's thread: its callback recorded notifications.
inline QEvent::Type WakeEventType() {
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

// Raises an event through a copy of its handler, so a handler that tears down
// the object holding it does not destroy the function while it runs. Events
// are raised inside the event loop's dispatch, where nothing could handle an
// exception: a handler's exception ends at the handler, and the protocol goes on.
template <typename F, typename... Args>
void Raise(const F& handler, Args&&... args) {
  if (!handler) return;
  F copy = handler;
  try {
    copy(std::forward<Args>(args)...);
  } catch (...) {
  }
}

// Notifications that a TWAIN 2 manager hands to the application's callback,
// on whatever thread the source calls from and possibly before the call that
// caused them (MSG_ENABLEDS) has returned. The callback records them here and
// wakes the session's window; the session takes each of them once, in order,
// on its own thread.
class TwainNotificationInbox {
 public:
  explicit TwainNotificationInbox(QObject* window) : window_(window) {}

  // False once the session is gone.
  bool Record(uint32_t source, uint16_t message) {
    const std::lock_guard lock(mutex_);
    if (window_ == nullptr || QCoreApplication::instance() == nullptr) return false;
    queue_.emplace_back(source, message);
    QCoreApplication::postEvent(window_, new QEvent(WakeEventType()));
    return true;
  }

  std::optional<std::pair<uint32_t, uint16_t>> Take() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    auto n = queue_.front();
    queue_.pop_front();
    return n;
  }

  // Removes the source's transfer-ready notifications; true when there was one.
  bool TakeReady(uint32_t source) {
    const std::lock_guard lock(mutex_);
    const auto n = std::erase_if(queue_, [&](const auto& e) {
      return e.first == source && e.second == twain::MSG_XFERREADY;
    });
    return n > 0;
  }

  // The window is going away: nothing is recorded or posted any more.
  void Detach() {
    const std::lock_guard lock(mutex_);
    window_ = nullptr;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  QObject* window_;
  std::deque<std::pair<uint32_t, uint16_t>> queue_;
};

}  // namespace pagrin
