// A windowless button drawn from pictures of an image list: one picture in its
// normal state, one while the mouse is over it, one while it is pressed or
// held down (latched), with an optional caption drawn over the picture.
#pragma once

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

namespace pagrin {

class TMyImageButton : public QWidget {
  Q_OBJECT
  Q_PROPERTY(TMyButtonStatus Status READ Status)
  Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
  Q_PROPERTY(int ActiveIndex READ ActiveIndex WRITE SetActiveIndex)
  Q_PROPERTY(int DownIndex READ DownIndex WRITE SetDownIndex)
  Q_PROPERTY(bool FitImage READ FitImage WRITE SetFitImage)
  Q_PROPERTY(bool Down READ Down WRITE SetDown)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(int CaptionTop READ CaptionTop WRITE SetCaptionTop)

 public:
  enum TMyButtonStatus { bsNormal, bsActive, bsDown };
  Q_ENUM(TMyButtonStatus)

  // The pictures of a window's buttons of one size; not owned by the buttons.
  using PixmapList = QList<QPixmap>;

  explicit TMyImageButton(QWidget* parent = nullptr);

  // The pictures of a strip laid side by side, each `size` large, from the
  // left; empty when the file does not load.
  static PixmapList LoadImageList(const QString& file, QSize size);

  TMyButtonStatus Status() const { return FStatus; }

  const PixmapList* ImageList() const { return FImageList; }
  // A different list: all three indices become -1 and all three pictures empty.
  void SetImageList(const PixmapList* list);

  int ImageIndex() const { return FImageIndex; }
  // A valid index loads the normal picture (and with FitImage the size); an
  // invalid one sets -1 and keeps the picture shown so far.
  void SetImageIndex(int value);
  int ActiveIndex() const { return FActiveIndex; }
  // As ImageIndex for the hover picture; an empty picture there shows the
  // normal one.
  void SetActiveIndex(int value);
  int DownIndex() const { return FDownIndex; }
  void SetDownIndex(int value);

  bool FitImage() const { return FFitImage; }
  void SetFitImage(bool value);
  bool Down() const { return FDown; }
  // Latched: while True the pressed picture shows whatever the mouse does.
  void SetDown(bool value);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& value);
  int CaptionTop() const { return FCaptionTop; }
  // A negative top centres the caption vertically.
  void SetCaptionTop(int value);
  QFont CaptionFont() const { return FCaptionFont; }
  void SetCaptionFont(const QFont& font) { FCaptionFont = font; }

  // The three pictures as loaded (null when none).
  const QPixmap& Picture() const { return FBitmap; }
  const QPixmap& ActivePicture() const { return FActiveBitmap; }
  const QPixmap& DownPicture() const { return FDownBitmap; }

  // Fires OnClick.
  void Click();
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The list's picture at index, or an empty picture.
  QPixmap PictureAt(int index) const;
  bool ValidIndex(int index) const;
  // Loads the hover or pressed picture from a valid index; an empty one
  // becomes a copy of the normal picture.
  void LoadStatePicture(int value, int& index, QPixmap& picture);
  void SetStatus(TMyButtonStatus status);

  TMyButtonStatus FStatus = bsNormal;
  const PixmapList* FImageList = nullptr;
  int FImageIndex = -1;
  int FActiveIndex = -1;
  int FDownIndex = -1;
  QPixmap FBitmap, FActiveBitmap, FDownBitmap;
  bool FFitImage = false;
  bool FDown = false;
  QString FCaption;
  int FCaptionTop = -1;
  QFont FCaptionFont;
  bool FClicked = false;  // left button pressed on the button
};

}  // namespace pagrin
