// The certificate password dialog: a masked edit with OK (default) and Cancel.
// InstallPasswordDialog makes every certificate source (pdf/VuZUVSignerCert.h)
// own one of these; the program and the library call it with their Qt services
// (workbench/services).
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "VuZUVSignerCert.h"

class QLineEdit;
class QPushButton;

namespace pagrin {

class TFrmPassword : public QDialog {
 public:
  explicit TFrmPassword(QWidget* parent = nullptr);

  QLineEdit* edtPassword;
  QPushButton* Button1;  // "确定[&O]", the default button
  QPushButton* Button2;  // "取消[&C]"

 protected:
  void showEvent(QShowEvent* event) override;
};

// A certificate source's dialog: shows a TFrmPassword (made at the first
// showing) and clears its edit once the text has been taken, so the password
// does not stay in the widget.
class QtPasswordDialog final : public PasswordDialog {
 public:
  QtPasswordDialog();
  ~QtPasswordDialog() override;
  std::optional<std::string> Execute() override;

 private:
  std::unique_ptr<TFrmPassword> form_;
};

// Installs the factory that gives each certificate source a QtPasswordDialog.
void InstallPasswordDialog();

}  // namespace pagrin
