// The confirmation window of the digest save: a read-only text with "确定&Y"
// and, in the select style, "取消&N" to its right. exec() gives
// QDialog::Accepted for "确定&Y" and QDialog::Rejected for "取消&N".
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace pagrin {

class TFrmMsgInfo : public QDialog {
  Q_OBJECT
  Q_PROPERTY(TDlgStyle DlgStyle READ DlgStyle WRITE SetDlgStyle)

 public:
  enum TDlgStyle { Dlg_Warning, Dlg_Select };
  Q_ENUM(TDlgStyle)

  explicit TFrmMsgInfo(QWidget* parent = nullptr);

  TDlgStyle DlgStyle() const { return FDlgStyle; }
  // Dlg_Select: both buttons, "确定&Y" 20 pixels left of "取消&N";
  // Dlg_Warning: "取消&N" hidden and "确定&Y" in its place.
  void SetDlgStyle(TDlgStyle Value);

  QPlainTextEdit* Memo;
  QWidget* Panel1;  // the bottom panel
  QPushButton* btn_ok;
  QPushButton* btn_No;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ArrangeButtons();

  TDlgStyle FDlgStyle = Dlg_Select;
};

}  // namespace pagrin
