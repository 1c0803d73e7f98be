// The Qt form of the event waiter: the wait runs a nested event loop, so posted
// events, timers and window events are dispatched without spinning a core.
#pragma once

#include <cstdint>

namespace pagrin {

// Waits the given time running the Qt event loop (sleeps while no
// QCoreApplication exists). A quit of the application meanwhile does not end
// the wait early: the events run on until the time is up. The one Qt event
// wait: WaitWithEvents runs it once installed, and the window's event pump
// runs it directly.
void WaitInQtEventLoop(uint32_t milliseconds);

// Makes WaitWithEvents run WaitInQtEventLoop.
void InstallQtEventWaiter();

}  // namespace pagrin
