/*
 * Puts the controller's prompts on screen as Qt dialogs owned by the window. Messages, the
 * confirmation list, the save list, the PIN, opening bitmap files and the waiting window each map
 * to one dialog or helper. The controller's UTF-8 strings become QStrings through Q, and the
 * results come back as std::string, paths or optionals. None of these dialogs quits the
 * application when it closes.
 */
#include "WindowPrompts.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ListViewDialog.h"
#include "QtText.h"
#include "UFrmMsgInfo.h"
#include "UfrmInputPassword.h"
#include "UfrmWaiting.h"

namespace pagrin {
namespace {

// The save's confirmation window.
constexpr int kConfirmWidth = 400;
constexpr int kConfirmHeight = 200;

}  // namespace

// The controller's texts are UTF-8 and go to the box as they are.
bool WindowPrompts::ShowMsg(PromptKind kind, const std::string& text) {
  return ShowPrompt(kind, text);
}

bool WindowPrompts::ConfirmList(const std::vector<std::string>& lines) {
  TFrmMsgInfo dialog(&window_);
  // Closing the confirmation does not quit the application.
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  dialog.resize(kConfirmWidth, kConfirmHeight);
  dialog.SetDlgStyle(TFrmMsgInfo::Dlg_Select);
  for (const std::string& line : lines) dialog.Memo->appendPlainText(Q(line));
  // Only Accepted confirms; closing the box counts as no.
  return dialog.exec() == QDialog::Accepted;
}

std::optional<workbench::SaveListChoice> WindowPrompts::SaveList(
    const workbench::SaveListRequest& request) {
  TdlgListView dialog(&window_);
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  dialog.AddColumn(QStringLiteral("保存类型"), 90);
  dialog.AddColumn(QStringLiteral("保存页数"), 70);
  dialog.AddColumn(QStringLiteral("文件是否存在"), 90);
  dialog.AddColumn(QStringLiteral("保存文件名"), 285);
  for (const workbench::SaveListRow& row : request.rows)
    dialog.AddItem(Q(row.typeName), {QString::number(row.pageCount), QString(), QString()});
  for (const std::string& line : request.footer) dialog.mmoFooterInfo->appendPlainText(Q(line));
  dialog.SetTalFix(Q(request.nameSuffix));
  // The path field shows the output folder; its change sets SaveFilePath.
  dialog.Edt_path->setText(Q(request.path));
  // A cancelled save list gives no choice.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The folder comes from the dialog's SaveFilePath and the file-name prefix from its prefix.
  return workbench::SaveListChoice{dialog.SaveFilePath().toStdString(),
                                   dialog.prefix().toStdString()};
}

NativeString WindowPrompts::InputPin() {
  // The default passed is empty; the dialog fills in the PIN remembered from an earlier accepted
  // entry.
  return StrToNative(InputPassword(QString()).toStdString());
}

std::vector<std::filesystem::path> WindowPrompts::OpenBitmapFiles() {
  const QStringList names = QFileDialog::getOpenFileNames(
      &window_, QStringLiteral("打开"), QString(),
      QStringLiteral("位图文件 (*.bmp *.tif *.tiff);;所有文件 (*)"));
  std::vector<std::filesystem::path> files;
  // A cancelled file dialog gives an empty list.
  for (const QString& name : names) files.emplace_back(name.toStdString());
  return files;
}

void WindowPrompts::ShowWaiting(const std::string& title, int steps) {
  pagrin::ShowWaiting(Q(title), steps);
}

void WindowPrompts::StepWaiting(int step, const std::string& text) {
  pagrin::StepWaiting(step, Q(text));
}

void WindowPrompts::CloseWaiting() { pagrin::CloseWaiting(); }

}  // namespace pagrin
