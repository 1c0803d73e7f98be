#include "UfrmInputPassword.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "BgrColor.h"
#include "SongFont.h"
#include "Prompt.h"

namespace pagrin {
namespace {

constexpr uint32_t kLengthRight = 0x00008000;  // green
constexpr uint32_t kLengthWrong = 0x000000FF;  // red

// Zero-fills the characters before the text is released. A text still shared
// with another holder is only let go (filling it would copy it first); the last
// holder to wipe it overwrites it.
void Wipe(QString& text) {
  if (!text.isEmpty() && text.isDetached()) text.fill(QChar(u'\0'));
  text.clear();
}

// The PIN of this process, remembered from one scan session to the next and
// wiped when the module unloads.
struct RememberedPin {
  QString text;
  ~RememberedPin() { Wipe(text); }
};
RememberedPin gRememberedPin;

RememberedPin& Remembered() { return gRememberedPin; }

}  // namespace

TfrmInputPassword::TfrmInputPassword(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmInputPassword"));
  setWindowTitle(QStringLiteral("签章保存输入密码"));
  setFont(SongFont(12));
  setFixedSize(340, 170);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(10, 9, 305, 113);
  GroupBox1->setToolTip(QStringLiteral("注意：如果用户更换了卡或USBKEY，请重新输入密码。"));

  Label1 = new QLabel(QStringLiteral("请输入海关数字证书IC卡或USBKEY密码（8位）"), GroupBox1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(15, 19);
  Label1->adjustSize();

  Label2 = new QLabel(GroupBox1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(263, 19, 30, 14);

  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(15, 41, 270, 20);
  Edit1->setEchoMode(QLineEdit::Password);

  Button1 = new QPushButton(QStringLiteral("确定&O"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(150, 132, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("取消&C"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(240, 132, 75, 25);

  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  Edit1->setFocus();
}

TfrmInputPassword::~TfrmInputPassword() {
  // setText also drops the edit's undo history, which holds what was typed.
  Edit1->setText(QString());
  Wipe(fValue);
}

void TfrmInputPassword::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Edit1->setFocus();
  Edit1->selectAll();
}

void TfrmInputPassword::Edit1Change() {
  const qsizetype length = Edit1->text().length();
  Label2->setText(QString::number(length));
  QPalette pal = Label2->palette();
  pal.setColor(QPalette::WindowText, ColorFromBgr(length == kPinLength ? kLengthRight : kLengthWrong));
  Label2->setPalette(pal);
}

void TfrmInputPassword::Button1Click() {
  if (Edit1->text().length() != kPinLength) {
    ShowPrompt(PromptKind::kInformation, "密码位数错误");
    return;
  }
  fValue = Edit1->text();
  Remembered().text = fValue;
  accept();
}

QString InputPassword(const QString& Default) {
  TfrmInputPassword form(QApplication::activeWindow());
  form.SetValue(Default);
  form.Edit1->setText(Remembered().text);
  form.exec();
  return form.Value();
}

void ForgetRememberedPin() { Wipe(Remembered().text); }

}  // namespace pagrin
