// The workbench window's event pump, clock and place in front: delays run the
// Qt event loop (the platform's Qt wait), the tick is monotonic.
#pragma once

#include "WorkbenchPorts.h"

class QWidget;

namespace pagrin {

class WindowEventPump final : public workbench::IEventPump,
                              public workbench::IClock,
                              public workbench::IForeground {
 public:
  // `window` (not owned) is the window brought to the front.
  explicit WindowEventPump(QWidget& window) : window_(window) {}

  // IEventPump: runs events for the time given; a quit of the application
  // meanwhile does not end the delay early (WaitInQtEventLoop).
  void Delay(uint32_t milliseconds) override;

  // IClock
  uint32_t TickMs() override;
  DateTime Now() override;

  // IForeground
  bool IsActive() override;
  void BringToFront() override;

 private:
  QWidget& window_;
};

}  // namespace pagrin
