/*
 * Keeps at most one application-modal frameless progress window, with a title, a bar and an
 * "n/max" counter. The window is tracked through a QPointer, so a window that closes and deletes
 * itself reads as null afterwards. ShowWaiting replaces any current window, and StepWaiting
 * updates the current window's title and count while pumping events. CloseWaiting deletes the
 * current window. The bar and the counter stay hidden until StartCount or the first StepBy.
 */
#include "UfrmWaiting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <algorithm>
#include <memory>

#include "BgrColor.h"
#include "SongFont.h"

namespace pagrin {
namespace {

// The colour is in BGR order, converted by ColorFromBgr.
constexpr uint32_t kInactiveBorder = 0x00FCF7F4;
constexpr uint32_t kCounterColour = 0x00FF0000;  // blue

QPointer<Tfrmwaiting>& Current() {
  // The QPointer becomes null on its own when the window is destroyed, for example by its own
  // close.
  static QPointer<Tfrmwaiting> window;
  return window;
}

// Centred on the active window, else on the screen.
void Centre(QWidget& w) {
  QRect area;
  if (QWidget* main = QApplication::activeWindow()) {
    area = main->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // Without an active window or a screen the window keeps its position. Otherwise, for example, a
  // centre of (500, 300) puts this 272 by 44 window at (364, 278).
  if (area.isValid()) w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
}

}  // namespace

Tfrmwaiting::Tfrmwaiting() : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmwaiting"));
  // Closing deletes the window, which clears Current() through the QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::ApplicationModal);
  setWindowOpacity(kOpacity);
  setFixedSize(272, 44);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ColorFromBgr(kInactiveBorder));
  setPalette(pal);

  LabelTitle = new QLabel(QStringLiteral("正在生成，请稍等……"), this);
  LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
  LabelTitle->setFont(SongFont(16));
  LabelTitle->setGeometry(8, 2, 260, 18);
  Label1 = new QLabel(QStringLiteral("/"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(SongFont(20));
  QPalette counter = Label1->palette();
  counter.setColor(QPalette::WindowText, ColorFromBgr(kCounterColour));
  Label1->setPalette(counter);
  Label1->setGeometry(209, 22, 60, 20);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The counter and the bar appear only once counting starts.
  Label1->hide();
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(8, 22, 195, 20);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  ShowCount();
}

// A bar over 0..0 would be Qt's busy indicator: it is drawn as 0 of 1 instead.
void Tfrmwaiting::ShowCount() {
  ProgressBar1->setRange(0, std::max(FMax, 1));
  ProgressBar1->setValue(FPosition);
  // For example, position 3 of 10 reads "3/10".
  Label1->setText(QStringLiteral("%1/%2").arg(FPosition).arg(FMax));
}

void Tfrmwaiting::StartCount(int MaxValue) {
  LabelTitle->move(LabelTitle->x(), 2);
  FMax = MaxValue;
  FPosition = 0;
  ProgressBar1->show();
  Label1->show();
  ShowCount();
}

void Tfrmwaiting::StepBy(int Delta) {
  if (ProgressBar1->isHidden()) {
    ProgressBar1->show();
    Label1->show();
    LabelTitle->move(LabelTitle->x(), 2);
  }
  // Kept within 0..FMax; for example FMax 10, position 8 and delta 5 give 10.
  FPosition = std::clamp(FPosition + Delta, 0, FMax);
  ShowCount();
}

void ShowWaiting(const QString& Title, int MaxValue) {
  // Any earlier window goes first, so there is at most one.
  CloseWaiting();
  std::unique_ptr<Tfrmwaiting> window;
  try {
    window = std::make_unique<Tfrmwaiting>();
    window->LabelTitle->setText(Title);
    // A MaxValue of 0 or less shows the title only.
    if (MaxValue > 0) window->StartCount(MaxValue);
    Centre(*window);
    window->show();
    window->repaint();
    // Handed to Current() only after showing succeeded; if anything throws, unique_ptr deletes the
    // half-built window.
    Current() = window.release();
    QCoreApplication::processEvents();
  } catch (...) {
    // Progress display only: a failure to build it leaves the work running.
  }
}

void StepWaiting(int Delta, const QString& Title) {
  // Pending events run first, so a window already closed is seen as null below.
  QCoreApplication::processEvents();
  Tfrmwaiting* window = Current();
  // Without a window the step is dropped.
  if (!window) return;
  window->LabelTitle->setText(Title);
  window->StepBy(Delta);
  window->show();
  window->raise();
  window->repaint();
  QCoreApplication::processEvents();
}

void CloseWaiting() {
  if (Tfrmwaiting* window = Current()) {
    // Cleared before the delete, so nothing sees a window being destroyed.
    Current() = nullptr;
    delete window;
  }
}

Tfrmwaiting* WaitingWindow() { return Current(); }

}  // namespace pagrin
