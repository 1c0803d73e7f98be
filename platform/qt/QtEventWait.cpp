#include "QtEventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

#include "EventWait.h"

namespace pagrin {

void WaitInQtEventLoop(uint32_t milliseconds) {
  if (QCoreApplication::instance() == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  QDeadlineTimer deadline(static_cast<qint64>(milliseconds), Qt::PreciseTimer);
  // The loop may be woken early by a nested quit; keep waiting until the time is up.
  while (!deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(deadline.remainingTime()), Qt::PreciseTimer,
                       &loop, &QEventLoop::quit);
    // While the application quits, a loop returns at once (-1) without
    // running anything: the events run from here then, blocking between
    // them, until the timer above ends the wait.
    if (loop.exec(QEventLoop::AllEvents) == -1)
      loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

void InstallQtEventWaiter() { SetEventWaiter(&WaitInQtEventLoop); }

}  // namespace pagrin
