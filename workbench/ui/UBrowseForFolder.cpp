/*
 * Asks the user for an existing directory through Qt's non-native dialog, starting in
 * InitialFolder; a cancelled dialog gives an empty string.
 */
#include "UBrowseForFolder.h"

#include <QApplication>
#include <QFileDialog>

namespace pagrin {

QString BrowseForFolder(const QString& Title, const QString& InitialFolder) {
  return QFileDialog::getExistingDirectory(
      QApplication::activeWindow(), Title, InitialFolder,
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

}  // namespace pagrin
