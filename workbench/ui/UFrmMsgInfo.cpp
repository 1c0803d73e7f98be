#include "UFrmMsgInfo.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace pagrin {
namespace {

constexpr int kPanelHeight = 41;
constexpr int kButtonGap = 20;

}  // namespace

TFrmMsgInfo::TFrmMsgInfo(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmMsgInfo"));
  setWindowTitle(QStringLiteral("提示"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(12);
  setFont(font);
  resize(384, 243);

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
  btn_No->setGeometry(298, 8, 75, 25);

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
  if (Value == Dlg_Select) {
    btn_No->show();
    btn_ok->move(btn_No->x() - btn_ok->width() - kButtonGap, btn_ok->y());
  } else {
    btn_No->hide();
    btn_ok->move(btn_No->x(), btn_ok->y());
  }
  btn_ok->show();
}

void TFrmMsgInfo::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (event->oldSize().isValid()) {
    const int dx = event->size().width() - event->oldSize().width();
    btn_ok->move(btn_ok->x() + dx, btn_ok->y());
    btn_No->move(btn_No->x() + dx, btn_No->y());
  }
}

}  // namespace pagrin
