/*
 * Calls each service's installer in turn, so this one function is where the process registers all
 * its Qt-backed services.
 */
#include "QtServices.h"

#include "FrmPassword.h"
#include "PopplerPageRenderer.h"
#include "QtEventWait.h"
#include "QtPrompter.h"
#include "StampImageDrawer.h"
#include "UnFrmScanConf.h"

namespace pagrin {

void InstallQtServices() {
  InstallQtEventWaiter();
  InstallQtPrompter();
  InstallScanConfDialog();
  InstallStampImageDrawer();
  InstallPopplerPageRenderer();
  InstallPasswordDialog();
}

}  // namespace pagrin
