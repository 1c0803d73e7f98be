// The scanner controller as the workbench sees it: the real TWAIN controller
// behind the workbench's scanner port. Pages leave the transfer as shared,
// immutable bitmaps; a batch counts as transferring from the source's
// enabling until the session has ended it.
#pragma once

#include "UMyScaner.h"
#include "WorkbenchPorts.h"

namespace pagrin {

class ScannerPort : public workbench::IScanner {
 public:
  explicit ScannerPort(TMyScaner& scaner);
  bool DoScan() override;
  std::string ErrorMessage() override;
  NativeString CurrentName() override;
  bool Transferring() override;
  void SetOnAcquire(workbench::AcquireHandler handler) override;
  bool DoScanVx(bool showSetup) override;
  bool DoScanConfig() override;
  bool Init() override;

 private:
  TMyScaner& scaner_;
  workbench::AcquireHandler handler_;
};

}  // namespace pagrin
