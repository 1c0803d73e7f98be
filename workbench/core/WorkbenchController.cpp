// The controller's construction and the scan request's route.
#include "WorkbenchController.h"

namespace pagrin::workbench {

// Each later member is built with references to the earlier ones, so state_, strip_, session_ and
// saver_ must be initialised before the members that take them.
WorkbenchController::WorkbenchController(WorkbenchPorts ports, ScanFileInfoList& types,
                                           HostSigning& signing)
    : state_(ports, types, signing),
      strip_(state_),
      session_(state_, strip_),
      saver_(state_, strip_),
      unreached_(state_, strip_, session_, saver_) {
  strip_.ClearPageTabs();
}

bool WorkbenchController::DoScan(const NativeString& signmode, const NativeString& fileName,
                                  const std::filesystem::path& filePath,
                                  const NativeString& licFile, NativeString& retCode,
                                  NativeString& retMessage, int aSerialNo) {
  // The serial number is stored in the shared state before the session runs, so the session can
  // read it from there.
  state_.session.serialNo = aSerialNo;
  return session_.RunScanSession({SessionRequest{signmode, fileName, filePath, licFile}}, fileName,
                                 retCode, retMessage);
}

}  // namespace pagrin::workbench
