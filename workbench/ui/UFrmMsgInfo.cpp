#include "UFrmMsgInfo.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace pagrin {
namespace {

constexpr int kPanelHeight = 41;
constexpr int kButtonGap = 20;
// The design width and the left of "取消&N" in it: the button keeps its
// distance to the right edge at any width.
constexpr int kDesignWidth = 384;
constexpr int kNoLeft = 298;

}  // namespace

TFrmMsgInfo::TFrmMsgInfo(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmMsgInfo"));
  setWindowTitle(QStringLiteral("提示"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(12);
  setFont(font);
  resize(kDesignWidth, 243);

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont memoFont(QStringLiteral("MS Sans Serif"));
  memoFont.setPixelSize(13);
  Memo->setFont(memoFont);
  QPalette pal = Memo->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
  Memo->setPalette(pal);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(kPanelHeight);
  // Anchored right and bottom: resizeEvent keeps their distance to the right edge.
  btn_ok = new QPushButton(QStringLiteral("确定&Y"), Panel1);
  btn_ok->setObjectName(QStringLiteral("btn_ok"));
  btn_ok->setGeometry(202, 8, 75, 25);
  btn_ok->setDefault(true);
  btn_No = new QPushButton(QStringLiteral("取消&N"), Panel1);
  btn_No->setObjectName(QStringLiteral("btn_No"));
  btn_No->setGeometry(kNoLeft, 8, 75, 25);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Memo, 1);
  layout->addWidget(Panel1);

  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_No, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmMsgInfo::SetDlgStyle(TDlgStyle Value) {
  FDlgStyle = Value;
  btn_No->setVisible(Value == Dlg_Select);
  ArrangeButtons();
  btn_ok->show();
}

// "取消&N" at its distance to the right edge; "确定&Y" 20 pixels left of it
// (Dlg_Select) or in its place (Dlg_Warning). Placed from the width itself: a
// size set before the window shows arrives with no old size to compare.
void TFrmMsgInfo::ArrangeButtons() {
  btn_No->move(width() - (kDesignWidth - kNoLeft), btn_No->y());
  const int okLeft = FDlgStyle == Dlg_Select ? btn_No->x() - btn_ok->width() - kButtonGap
                                             : btn_No->x();
  btn_ok->move(okLeft, btn_ok->y());
}

void TFrmMsgInfo::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ArrangeButtons();
}

}  // namespace pagrin
