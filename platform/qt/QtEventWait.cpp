#include "QtEventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

#include "EventWait.h"

namespace pagrin {
namespace {

void WaitInQtLoop(uint32_t milliseconds) {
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
    loop.exec(QEventLoop::AllEvents);
  }
}

}  // namespace

void InstallQtEventWaiter() { SetEventWaiter(&WaitInQtLoop); }

}  // namespace pagrin
