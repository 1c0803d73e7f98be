// The Qt form of the event waiter: the wait runs a nested event loop, so posted
// events, timers and window events are dispatched without spinning a core.
#pragma once

namespace pagrin {

// Makes WaitWithEvents run the Qt event loop (falls back to sleeping while no
// QCoreApplication exists).
void InstallQtEventWaiter();

}  // namespace pagrin
