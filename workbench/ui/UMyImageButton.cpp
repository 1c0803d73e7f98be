/*
 * Draws an image button with one of three pictures taken from a pixmap list it does not own:
 * normal, active and down, chosen by FStatus. Mouse enter, leave, press and release move the
 * status between normal, active and down. A held-down button, set through SetDown, stays in the
 * down state. A left press and release inside the button calls OnClick, and an optional caption is
 * drawn over the picture.
 */
#include "UMyImageButton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "EventGuard.h"

namespace pagrin {

TMyImageButton::TMyImageButton(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TMyImageButton"));
  FCaptionFont = font();
}

TMyImageButton::PixmapList TMyImageButton::LoadImageList(const QString& file, QSize size) {
  PixmapList list;
  const QPixmap strip(file);
  if (strip.isNull() || size.isEmpty()) return list;
  // Splits a horizontal strip into cells of the given size, left to right. A 100-pixel strip with
  // 32-pixel cells gives three cells at x 0, 32 and 64, and the 4 pixels left over are dropped.
  for (int x = 0; x + size.width() <= strip.width(); x += size.width()) {
    list.append(strip.copy(x, 0, size.width(), size.height()));
  }
  return list;
}

bool TMyImageButton::ValidIndex(int index) const {
  return FImageList && index >= 0 && index < FImageList->size();
}

QPixmap TMyImageButton::PictureAt(int index) const {
  if (!ValidIndex(index)) return {};
  const QPixmap& picture = (*FImageList)[index];
  // A null or zero-sized cell counts as no picture, and the caller gets a null pixmap.
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return {};
  return picture;
}

void TMyImageButton::SetImageList(const PixmapList* list) {
  if (list == FImageList) return;
  FImageList = list;
  // The indexes referred to the old list, so all three states reset; the indexes have to be set
  // again after changing the list.
  FImageIndex = FActiveIndex = FDownIndex = -1;
  FBitmap = FActiveBitmap = FDownBitmap = QPixmap();
  update();
}

void TMyImageButton::SetImageIndex(int value) {
  if (value == FImageIndex) return;
  if (ValidIndex(value)) {
    FImageIndex = value;
    FBitmap = PictureAt(value);
    // With FitImage on, the button takes the size of its normal picture.
    if (!FBitmap.isNull() && FFitImage) resize(FBitmap.size());
  } else {
    FImageIndex = -1;
  }
  update();
}

void TMyImageButton::LoadStatePicture(int value, int& index, QPixmap& picture) {
  if (value == index) return;
  if (ValidIndex(value)) {
    index = value;
    picture = PictureAt(value);
    // An empty active or down cell falls back to the normal picture. The fallback is taken when
    // the index is set, so ImageIndex must be set before ActiveIndex and DownIndex.
    if (picture.isNull() && !FBitmap.isNull()) picture = FBitmap;
  } else {
    index = -1;
  }
  update();
}

void TMyImageButton::SetActiveIndex(int value) { LoadStatePicture(value, FActiveIndex, FActiveBitmap); }
void TMyImageButton::SetDownIndex(int value) { LoadStatePicture(value, FDownIndex, FDownBitmap); }

void TMyImageButton::SetFitImage(bool value) {
  if (value == FFitImage) return;
  FFitImage = value;
  if (FFitImage && !FBitmap.isNull()) {
    resize(FBitmap.size());
    update();
  }
}

void TMyImageButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  // A button set down keeps the down picture; setting it up again shows the normal picture, even
  // while the mouse is over it.
  SetStatus(FDown ? bsDown : bsNormal);
}

void TMyImageButton::SetCaption(const QString& value) {
  FCaption = value;
  update();
}

void TMyImageButton::SetCaptionTop(int value) {
  FCaptionTop = value;
  update();
}

void TMyImageButton::SetStatus(TMyButtonStatus status) {
  FStatus = status;
  // repaint draws at once, not at the next event-loop pass.
  repaint();
}

void TMyImageButton::Click() {
  if (OnClick) OnClick();
}

void TMyImageButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // Hovering never replaces a down picture, whether the button is held down or currently pressed.
  if (!FDown && FStatus != bsDown) SetStatus(bsActive);
}

void TMyImageButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!FDown && FStatus != bsDown) SetStatus(bsNormal);
}

void TMyImageButton::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  event->accept();  // keep the release on this button
  if (event->button() == Qt::LeftButton) FClicked = true;
  // Any mouse button shows the down picture, but only the left button arms a click.
  if (!FDown) SetStatus(bsDown);
}

void TMyImageButton::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  event->accept();
  // A release outside the button, or one after a right press, gives no click.
  const bool click = event->button() == Qt::LeftButton && FClicked &&
                     rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) FClicked = false;
  if (click) {
    // The click may close the window that holds this button.
    const QPointer<TMyImageButton> alive(this);
    RunGuarded([this] { Click(); });
    if (!alive) return;
  }
  // A button that is not held down shows the active picture after each release.
  if (!FDown) SetStatus(bsActive);
}

void TMyImageButton::paintEvent(QPaintEvent*) {
  const QPixmap& picture =
      FStatus == bsActive ? FActiveBitmap : FStatus == bsDown ? FDownBitmap : FBitmap;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!picture.isNull()) {
    painter.drawPixmap((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
  }
  if (!FCaption.isEmpty()) {
    painter.setFont(FCaptionFont);
    const QFontMetrics metrics(FCaptionFont);
    const int left = (width() - metrics.horizontalAdvance(FCaption)) / 2;
    // A negative CaptionTop centres the caption vertically; otherwise it is the top of the text
    // box.
    const int top = FCaptionTop < 0 ? (height() - metrics.height()) / 2 : FCaptionTop;
    painter.drawText(left, top + metrics.ascent(), FCaption);
  }
}

}  // namespace pagrin
