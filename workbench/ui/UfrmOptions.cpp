/*
 * Settings dialog for the backup-PDF folder kept in the registry store it is given. The
 * constructor loads the stored path, and a non-empty path turns the backup check box on. The check
 * box enables the path edit and the folder button, and the folder is picked through TfrmDirDialog.
 * OK saves either the path with a trailing backslash or an empty string. A failed save shows an
 * error and leaves the dialog open.
 */
#include "UfrmOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <exception>

#include "SystemErrorText.h"
#include "Prompt.h"
#include "UfrmDirDialog.h"
#include "UnGlobalFun.h"
#include "WorkbenchSettings.h"
#include "SongFont.h"

namespace pagrin {

namespace {
// Start of the error prompt on OK; the caught exception's file error text is appended to it.
constexpr const char* kBakPathNotKept = "未能保存备份路径，设置文件无法写入：";
}  // namespace

TfrmOptions::TfrmOptions(RegistryStore& store, QWidget* parent) : QDialog(parent), FStore(store) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("设置"));
  setFont(SongFont(12));
  setFixedSize(422, 240);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(10, 10, 402, 170);
  chkBak = new QCheckBox(QStringLiteral("输出备份PDF"), GroupBox1);
  chkBak->setObjectName(QStringLiteral("chkBak"));
  chkBak->move(15, 15);
  chkBak->adjustSize();
  edtBakPath = new QLineEdit(GroupBox1);
  edtBakPath->setObjectName(QStringLiteral("edtBakPath"));
  edtBakPath->setReadOnly(true);
  edtBakPath->setGeometry(15, 40, 345, 20);
  btnSelDir = new QToolButton(GroupBox1);
  btnSelDir->setObjectName(QStringLiteral("btnSelDir"));
  btnSelDir->setText(QStringLiteral("..."));
  btnSelDir->setGeometry(364, 40, 24, 20);
  Button1 = new QPushButton(QStringLiteral("确定&O"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(246, 200, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("取消&C"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(331, 200, 75, 25);

  // Opening creates the key; settings that cannot be written still show
  // (OK then says why nothing was kept).
  try {
    FStore.CreateKey(kScanCtrlKey);
  } catch (const std::exception&) {
  }
  const QString bakPath = QString::fromStdString(LoadBakPathScan(FStore));
  edtBakPath->setText(bakPath);
  // The stored path is the only record of the choice: an empty path means backup is off.
  chkBak->setChecked(!bakPath.isEmpty());
  // Called directly because the toggled signal is connected only below, so setChecked above
  // reached no handler and the edit and button would otherwise keep their default enabled state.
  chkBakClick();

  connect(chkBak, &QCheckBox::toggled, this, [this] { chkBakClick(); });
  connect(btnSelDir, &QToolButton::clicked, this, [this] { btnSelDirClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOptions::chkBakClick() {
  edtBakPath->setEnabled(chkBak->isChecked());
  // Follows the edit, and so the check box: both are usable only while backup is on.
  btnSelDir->setEnabled(edtBakPath->isEnabled());
}

void TfrmOptions::btnSelDirClick() {
  TfrmDirDialog dialog(this);
  dialog.SetInitPath(edtBakPath->text());
  dialog.exec();
  // The path changes only when the folder dialog reports a result; a cancelled dialog keeps the
  // old text.
  if (dialog.Result()) edtBakPath->setText(dialog.edtResult->text());
}

void TfrmOptions::Button1Click() {
  // Unchecked saves an empty string, which the constructor reads back as backup off.
  const std::string path =
      chkBak->isChecked() ? IncludeTrailingBackslashA(edtBakPath->text().toStdString()) : std::string();
  try {
    SaveBakPath(path, FStore);
  } catch (const std::exception& e) {
    ShowPrompt(PromptKind::kError, kBakPathNotKept + workbench::FileErrorText(e));
    // Returns without accept, so the dialog stays open for another try or for Cancel.
    return;
  }
  accept();
}

}  // namespace pagrin
