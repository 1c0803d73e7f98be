// Waiting while the application's event loop keeps running. The GUI installs a
// waiter that dispatches events (window events, scanner notifications) during
// the wait; without one, the wait is a plain sleep.
#pragma once

#include <cstdint>

namespace pagrin {

using EventWaiter = void (*)(uint32_t milliseconds);

// Installs the waiter; nullptr restores the plain sleep.
void SetEventWaiter(EventWaiter waiter);
// Waits the given time; 0 returns at once without dispatching anything.
void WaitWithEvents(uint32_t milliseconds);

}  // namespace pagrin
