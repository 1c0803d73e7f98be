#include "WidgetResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterWidgetsQrc() { Q_INIT_RESOURCE(widgets); }

namespace pagrin {

void InitWidgetResources() {
  static const bool registered = (RegisterWidgetsQrc(), true);
  (void)registered;
}

}  // namespace pagrin
