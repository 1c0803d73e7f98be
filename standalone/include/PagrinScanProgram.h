// The program PagrinScan: the scan workbench as the main window of its own
// application, with the real scanner controller, the user's settings store,
// the card through the CA client library and the USB device lookup. The
// document types come from "filetypelist.ini" beside the program.
#pragma once

#include <QLocale>
#include <QString>
#include <filesystem>
#include <memory>

#include "ScannerPort.h"
#include "UMyScaner.h"
#include "UScanFileInfo.h"
#include "UfrmScanCtrl.h"
#include "WorkbenchPorts.h"

namespace pagrin {

inline constexpr const char* kFileTypesIniName = "filetypelist.ini";

// "filetypelist.ini" in the program's folder (a QApplication must exist).
std::filesystem::path DefaultFileTypesIni();

// The program's objects, in the order they depend on each other. The window
// is in program mode; show it to start the first untitled document.
class PagrinScanProgram {
 public:
  // `scanDialog` replaces the installed scan-settings dialog (tests).
  explicit PagrinScanProgram(std::filesystem::path fileTypesIni,
                             ScanConfDialogFunc scanDialog = {});
  ~PagrinScanProgram();
  PagrinScanProgram(const PagrinScanProgram&) = delete;
  PagrinScanProgram& operator=(const PagrinScanProgram&) = delete;

  TfrmScanCtrl& Window() { return *window_; }
  ScanFileInfoList& Types() { return types_; }
  TMyScaner& Scaner() { return scaner_; }

 private:
  ScanFileInfoList types_;
  workbench::RegistryWorkbenchSettings settings_;
  workbench::CaClientCard card_;
  TMyScaner scaner_;
  ScannerPort port_;
  std::unique_ptr<TfrmScanCtrl> window_;
};

// What the program installs in its application (which must exist): the Qt
// services (InstallQtServices) and Qt's own dialog texts in the language of
// `locale` (the program passes the system's).
void InstallProgramServices(const QLocale& locale);

// The program's main: the application, the installed dialogs and drawers,
// the window maximised, the event loop.
int RunPagrinScan(int argc, char** argv);

}  // namespace pagrin
