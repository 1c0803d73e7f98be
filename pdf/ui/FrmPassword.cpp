/*
 * Shows a modal certificate password dialog behind the PasswordDialog interface. Execute builds
 * the form on first use and reuses it, returns the typed text as UTF-8 on OK or nothing on Cancel,
 * and empties the edit either way. InstallPasswordDialog registers a factory that makes one
 * adapter per request.
 */
#include "FrmPassword.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pagrin {

// Customizing the window hints with only a title leaves a title bar without close or other system
// buttons.
TFrmPassword::TFrmPassword(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      edtPassword(new QLineEdit(this)),
      Button1(new QPushButton(QStringLiteral("确定[&O]"), this)),
      Button2(new QPushButton(QStringLiteral("取消[&C]"), this)) {
  setWindowTitle(QStringLiteral("请输入证书密码"));
  setModal(true);
  edtPassword->setEchoMode(QLineEdit::Password);
  // Mask with "*" whatever the style's own password character is.
  edtPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  Button1->setDefault(true);
  Button2->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edtPassword);
  layout->addLayout(buttons);
  setFixedWidth(300);
}

void TFrmPassword::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus is set after the base show so typing goes into the edit on every showing.
  edtPassword->setFocus();
}

QtPasswordDialog::QtPasswordDialog() = default;
QtPasswordDialog::~QtPasswordDialog() = default;

std::optional<std::string> QtPasswordDialog::Execute() {
  if (!form_) form_ = std::make_unique<TFrmPassword>();
  const bool ok = form_->exec() == QDialog::Accepted;
  std::optional<std::string> result;
  if (ok) {
    QByteArray utf8 = form_->edtPassword->text().toUtf8();
    result.emplace(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Blanks the temporary UTF-8 buffer before it is freed; the returned string keeps its own
    // copy.
    utf8.fill('\0');
  }
  // Runs on both OK and Cancel, so the next showing starts empty.
  form_->edtPassword->clear();
  return result;
}

void InstallPasswordDialog() {
  SetPasswordDialogFactory([] { return std::make_unique<QtPasswordDialog>(); });
}

}  // namespace pagrin
