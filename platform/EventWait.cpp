/*
 * Routes waits through a replaceable waiter function, by default a plain sleep; null restores the
 * sleep, and zero-length waits skip it.
 */
#include "EventWait.h"

#include <chrono>
#include <thread>

namespace pagrin {
namespace {

void SleepOnly(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

EventWaiter gWaiter = &SleepOnly;

}  // namespace

void SetEventWaiter(EventWaiter waiter) { gWaiter = waiter ? waiter : &SleepOnly; }

void WaitWithEvents(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  gWaiter(milliseconds);
}

}  // namespace pagrin
