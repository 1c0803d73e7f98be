/*
 * Builds and runs the PagrinScan program. The scanner port is made on the scanner controller, and
 * the workbench window keeps references to the types, port, settings and card. The window is
 * destroyed before them. RunPagrinScan creates the QApplication before the program object, because
 * DefaultFileTypesIni asks Qt for the program's folder.
 */
#include "PagrinScanProgram.h"

#include <QApplication>
#include <QDir>

#include "DeviceId.h"
#include "QtServices.h"
#include "QtTranslations.h"

namespace pagrin {

std::filesystem::path DefaultFileTypesIni() {
  const QString dir = QCoreApplication::applicationDirPath();
  return std::filesystem::path(dir.toStdString()) / kFileTypesIniName;
}

PagrinScanProgram::PagrinScanProgram(std::filesystem::path fileTypesIni,
                                       ScanConfDialogFunc scanDialog)
    : scaner_(std::move(scanDialog)), port_(scaner_) {
  window_ = std::make_unique<TfrmScanCtrl>(types_, port_, settings_, card_,
                                           DefaultDeviceIdResolver());
  window_->SetProgramMode(std::move(fileTypesIni));
}

// The window goes first: it calls the scanner port and the card.
PagrinScanProgram::~PagrinScanProgram() { window_.reset(); }

void InstallProgramServices(const QLocale& locale) {
  InstallQtServices();
  // Qt's dialogs (the folder picker) in the operator's language.
  InstallQtTranslations(locale);
}

int RunPagrinScan(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("PagrinScan"));
  InstallProgramServices(QLocale::system());
  // Made after the services are installed, so the window's dialogs use them.
  PagrinScanProgram program(DefaultFileTypesIni());
  program.Window().showMaximized();
  return QApplication::exec();
}

}  // namespace pagrin
