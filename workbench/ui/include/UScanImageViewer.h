// The page viewer of the workbench: shows the selected page fitted to the
// panel, fitted to its width, at one bitmap pixel per screen pixel or at a
// custom zoom; pans a page larger than the panel by dragging it, scrolls it
// with the wheel and reports when the wheel passes the page's top or bottom,
// and turns the page by quarter turns.
//
// The shown page can also be dragged out of the viewer onto the workbench's
// drop targets (category headers, thumbnails): a left press on the image
// starts the usual gesture (panning, when a page larger than the panel may
// pan), and once the pointer leaves the viewer with the button held the
// gesture becomes a drag of the image: the pan is undone and the drop is
// reported through OnImageEndDrag instead of OnImageMouseUp.
//
// The page image is shared, never changed: the viewer shows a resized copy (at
// its own size or larger, the page itself, converted for the screen only where
// painted), and a turn makes a new bitmap in the page's own pixel format (a
// bilevel page stays bilevel). Nothing waits for other threads. Resizes of the panel arrive in bursts while a splitter is dragged;
// they are coalesced into one render after the burst.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "Bitmap.h"
#include "DragDrop.h"
#include "UScanOriginalImg.h"

namespace pagrin {

class TScanIcoBarViewer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double ZoomPer READ ZoomPer WRITE SetZoomPer)
  // The view mode is the workbench core's enum, which Qt's meta-object
  // system does not know by name: the property reads and writes numbers.
  Q_PROPERTY(TViewMode ViewMode READ ViewMode WRITE SetViewMode)
  Q_PROPERTY(TViewState ViewState READ ViewState WRITE SetViewState)
  Q_PROPERTY(bool XCanMove READ XCanMove)
  Q_PROPERTY(bool YCanMove READ YCanMove)
  Q_PROPERTY(int VMode READ VMode)
  Q_PROPERTY(bool Moving READ Moving)
  Q_PROPERTY(int StartX READ StartX)
  Q_PROPERTY(int StartY READ StartY)
  Q_PROPERTY(int RenderCount READ RenderCount)

 public:
  // The workbench's view modes (UScanOriginalImg.h), one enum for the
  // viewer, the page store and the controller.
  using TViewMode = ::pagrin::TViewMode;
  using enum ::pagrin::TViewMode;
  enum TViewState { vsView, vsSelectArea, vsLine, vsSign };
  Q_ENUM(TViewState)
  enum TRotateDegrees { R0Degrees, R90Degrees, R180Degrees, R270Degrees };
  Q_ENUM(TRotateDegrees)

  // Direction 2: the wheel passed the bottom (next page); 1: the top (previous page).
  using ViewPageChangeEvent = std::function<void(TScanIcoBarViewer& Sender, int Direction)>;
  // Sender is the image control; X, Y in image coordinates.
  using ImageMouseEvent = std::function<void(QWidget& Sender, Qt::MouseButton Button,
                                              Qt::KeyboardModifiers Shift, int X, int Y)>;
  // X, Y in the viewer's coordinates.
  using TMouseMoveEvent =
      std::function<void(TScanIcoBarViewer& Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

  // Pause after the last resize of a burst before the page is rendered again.
  static constexpr int kResizeSettleMs = 40;
  static constexpr double kMinZoom = 0.1;
  static constexpr double kMaxZoom = 10.0;

  explicit TScanIcoBarViewer(QWidget* parent = nullptr);
  ~TScanIcoBarViewer() override;

  // The page shown, shared with its owners (null before the first page and after Clear).
  const SharedBitmap& Bitmap() const { return FBitmap; }
  // The image control: its geometry is the rendered size and the pan position.
  QWidget* BitmapOwner() const;
  // The selection rectangle (hidden; nothing shows it at present).
  QWidget* SelectFrame() const { return FSelectFrame; }

  // Shows the page; a null or empty bitmap is ignored and the previous page stays.
  void DisplayBitmap(const SharedBitmap& aBitmap);
  // Hides the image, forgets the page and returns to vsView; lets no event run.
  void Clear();
  // Turns the page shown: R90Degrees clockwise, R180Degrees, R270Degrees counter-
  // clockwise, in its own pixel format. Throws std::runtime_error
  // "不支持的文件类型" for a pixel format that cannot be turned (the page stays).
  void TrunImg(TRotateDegrees RotateDegrees);

  double ZoomPer() const { return FZoomPer; }
  // Ignored when equal to the current zoom or outside 0.1 .. 10.0; otherwise the
  // view mode becomes vmCustom and the page is rendered at that zoom.
  void SetZoomPer(double Value);
  TViewMode ViewMode() const { return FViewMode; }
  void SetViewMode(TViewMode Value);
  TViewState ViewState() const { return FState; }
  void SetViewState(TViewState Value);
  // One 5 % step; up never passes 100 %, down stops at 10 %.
  void StepZoomUp();
  void StepZoomDown();
  void DoTiltCorrection();

  // Scrolls a tall page by 20 pixels (100 when |WheelDelta| > 120), down for
  // WheelDelta <= 0; past the page's end it fires OnViewPageChange.
  void DoMyMouseWheel(int WheelDelta);
  // Moves the image (restores a remembered pan position).
  void SetLeftTop(int Left, int Top);

  // The thumbnail strip: panning needs exactly one selected thumbnail, read from
  // the strip's SelectionsCount property. Without a strip nothing pans.
  void SetIconBar(QObject* IconBar) { FIconBar = IconBar; }
  QObject* IconBar() const { return FIconBar; }

  bool XCanMove() const { return FXCanMove; }
  bool YCanMove() const { return FYCanMove; }
  int VMode() const { return FVMode; }
  bool Moving() const { return FMoveing; }
  int StartX() const { return FStartX; }
  int StartY() const { return FStartY; }
  // Number of renders so far (a burst of resizes adds one).
  int RenderCount() const { return FRenderCount; }
  // A resize burst is still settling: the page is rendered for the new size
  // kResizeSettleMs after the last resize.
  bool ResizePending() const { return FResizeTimer.isActive(); }

  ImageMouseEvent OnImageMouseUp;
  ViewPageChangeEvent OnViewPageChange;
  TMouseMoveEvent OnMouseMove;
  // The end of a drag of the image out of the viewer (Sender = the image
  // control, Target = the part that took the drop or null). The image is a
  // drag source only while this is assigned.
  TEndDragEvent OnImageEndDrag;
  // A drag of the image is in progress.
  bool Dragging() const { return FDrag.Active(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  class ViewerImage;
  friend class ViewerImage;

  void RefreshView();
  double ZoomForMode(int bw, int bh) const;
  void RenderPicture(int W, int H);
  void ImageMouseDown(QMouseEvent* event);
  void ImageMouseMove(QMouseEvent* event);
  void ImageMouseUp(QMouseEvent* event);
  void PanTo(int X, int Y);
  // Turns the gesture into a drag of the image once the pointer leaves the viewer.
  bool StartDragOutside(QPoint globalPos);

  ViewerImage* FImage;
  QWidget* FSelectFrame;
  QPointer<QObject> FIconBar;
  SharedBitmap FBitmap;
  // The resized copy of the page when it is shown smaller than its size; its
  // memory is kept and reused while the rendered size stays the same.
  pagrin::Bitmap FPicture;
  QTimer FResizeTimer;
  double FZoomPer = 1.0;
  TViewMode FViewMode = vmFitPage;
  TViewState FState = vsView;
  int FStartX = 0;
  int FStartY = 0;
  bool FXCanMove = false;
  bool FYCanMove = false;
  bool FMoveing = false;
  bool FSigning = false;
  bool FLining = false;
  // A left press on the image in vsView, and where the image was then.
  bool FPressed = false;
  QPoint FPressImagePos;
  DragTracker FDrag;
  int FVMode = 1;
  int FRenderCount = 0;
};

}  // namespace pagrin
