// The settings dialog: whether saved PDFs are also copied to a backup folder,
// and which. OK writes BakPath (the folder ending in "/", or empty for no
// backups) to the workbench settings; Cancel writes nothing.
#pragma once

#include <QDialog>

#include "Registry.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pagrin {

class TfrmOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmOptions(RegistryStore& store = RegistryStore::CurrentUser(),
                       QWidget* parent = nullptr);

  QGroupBox* GroupBox1;
  QCheckBox* chkBak;
  QLineEdit* edtBakPath;
  QToolButton* btnSelDir;
  QPushButton* Button1;  // "确定&O"
  QPushButton* Button2;  // "取消&C"

 private:
  void chkBakClick();
  void btnSelDirClick();
  void Button1Click();

  RegistryStore& FStore;
};

}  // namespace pagrin
