/*
 * Shows a workbench prompt as a modal Qt message box over the active window, and registers one
 * static instance as the prompter. Only a question returns the user's choice; every other kind
 * waits for the box to close and returns false.
 */
#include "QtPrompter.h"

#include <QApplication>
#include <QMessageBox>

namespace pagrin {

bool QtPrompter::Show(PromptKind kind, const std::string& caption, const std::string& text) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  switch (kind) {
    case PromptKind::kInformation: box.setIcon(QMessageBox::Information); break;
    case PromptKind::kError: box.setIcon(QMessageBox::Critical); break;
    case PromptKind::kWarning: box.setIcon(QMessageBox::Warning); break;
    case PromptKind::kQuestion:
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // No is both the default and the escape button, so Enter or Esc on a question answers false.
      box.setDefaultButton(QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      return box.exec() == QMessageBox::Yes;
  }
  box.exec();
  return false;
}

void InstallQtPrompter() {
  // The function-local static lives until program exit, so the pointer handed to SetPrompter stays
  // valid.
  static QtPrompter prompter;
  SetPrompter(&prompter);
}

}  // namespace pagrin
