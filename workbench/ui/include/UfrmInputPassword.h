// The card PIN entry of local signing. The PIN accepted last is remembered for
// the process and shown again, selected, in the next entry; it lives only in
// memory (never logged or stored), is wiped when the program or library
// unloads, and must be forgotten when the card rejects it, so that a prefilled
// wrong PIN does not use up the card's retries.
#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pagrin {

// The PIN length the card takes.
inline constexpr int kPinLength = 8;

class TfrmInputPassword : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString fValue READ Value)

 public:
  explicit TfrmInputPassword(QWidget* parent = nullptr);
  ~TfrmInputPassword() override;

  // The text the entry returns: the default until a PIN is accepted.
  const QString& Value() const { return fValue; }
  void SetValue(const QString& value) { fValue = value; }

  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;  // the typed length, green at 8 characters, red otherwise
  QLineEdit* Edit1;
  QPushButton* Button1;  // "确定&O", the default button
  QPushButton* Button2;  // "取消&C"

 protected:
  // The edit takes the focus with its text selected, so that typing replaces
  // a remembered PIN instead of adding to it.
  void showEvent(QShowEvent* event) override;

 private:
  void Edit1Change();
  void Button1Click();

  QString fValue;
};

// Runs the PIN dialog: the accepted PIN of exactly 8 characters, or Default when
// the dialog is closed otherwise.
QString InputPassword(const QString& Default);

// Overwrites and forgets the remembered PIN (the card refused it).
void ForgetRememberedPin();

}  // namespace pagrin
