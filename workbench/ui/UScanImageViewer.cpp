#include "UScanImageViewer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "BitmapToQImage.h"
#include "BgrColor.h"
#include "EventGuard.h"
#include "UMyGraphicFunc.h"

namespace pagrin {

// Line gestures draw green lines of width 2 on the shown image.
constexpr uint32_t kLineColour = 0x00008000;
constexpr uint32_t kSelectFrameColour = 0x000000FF;  // red

namespace {

// An RGB32 copy of a bitmap for the painter, filled in only where it is
// painted: a page shown at its size or enlarged converts the part on screen,
// not all of it. The copy is made here, in this thread: Qt converts and paints
// large images of other formats in its pool threads, and on a busy machine the
// GUI thread then waits for them far longer than the work takes. The memory,
// allocated untouched, is kept for the next bitmap of the same size.
class ScreenCopy {
 public:
  // Copies `source` from now on (null: nothing); forgets what was filled.
  void Reset(const Bitmap* source) {
    source_ = source;
    filled_ = QRegion();
    if (!source) return;
    const QSize size(source->Width(), source->Height());
    if (image_.size() != size) image_ = QImage(size, QImage::Format_RGB32);
  }
  void Release() {
    Reset(nullptr);
    image_ = QImage();
  }
  bool Active() const { return source_ != nullptr; }
  // The copy with at least `area` (in the bitmap's coordinates) filled in.
  const QImage& Cover(const QRect& area) {
    const QRegion missing = QRegion(area & image_.rect()) - filled_;
    for (const QRect& r : missing) CopyToRgb32(*source_, r, image_);
    filled_ += missing;
    return image_;
  }

 private:
  const Bitmap* source_ = nullptr;
  QImage image_;
  QRegion filled_;
};

// The page pixels that nearest-pixel drawing of a page of size `page` at size
// `shown` reads for the target pixels `exposed`, with a pixel to spare on each
// side for the painter's rounding.
QRect SourceArea(const QRect& exposed, const QSize& shown, const QSize& page) {
  const auto scale = [](int v, int from, int to) {
    return static_cast<int>(static_cast<int64_t>(v) * to / from);
  };
  const int left = scale(exposed.left(), shown.width(), page.width()) - 1;
  const int top = scale(exposed.top(), shown.height(), page.height()) - 1;
  const int right = scale(exposed.right() + 1, shown.width(), page.width()) + 1;
  const int bottom = scale(exposed.bottom() + 1, shown.height(), page.height()) + 1;
  return QRect(QPoint(left, top), QPoint(right, bottom)) & QRect(QPoint(0, 0), page);
}

}  // namespace

// The image control. It paints the rendered picture one to one; the page at
// its own size one to one from the page itself; a page shown larger than its
// size from the page, nearest pixel, only where exposed, so a high zoom never
// builds a picture many times the page.
class TScanIcoBarViewer::ViewerImage final : public QWidget {
 public:
  explicit ViewerImage(TScanIcoBarViewer& viewer) : QWidget(&viewer), viewer_(viewer) {
    setObjectName(QStringLiteral("FImage"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
  }

  // Shows a picture of the rendered size; it stays alive and unchanged until
  // the next Show call or Forget.
  void ShowPicture(const pagrin::Bitmap& picture) {
    page_.Reset(nullptr);
    pagePin_.reset();
    picture_.Reset(&picture);
    lines_.clear();
  }
  // Shows the page drawn to the image control's size.
  void ShowPage(const SharedBitmap& page) {
    picture_.Reset(nullptr);
    if (pagePin_ != page) {
      pagePin_ = page;
      page_.Reset(page.get());
    }
    lines_.clear();
  }
  // Shows nothing and lets go of the memory of both copies.
  void Forget() {
    picture_.Release();
    page_.Release();
    pagePin_.reset();
    lines_.clear();
  }
  void AddLine(const QLine& line) {
    lines_.push_back(line);
    update(QRect(line.p1(), line.p2()).normalized().adjusted(-2, -2, 2, 2));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    const QRect exposed = event->rect();
    if (picture_.Active()) {
      p.drawImage(exposed.topLeft(), picture_.Cover(exposed), exposed);
    } else if (page_.Active() && pagePin_->Width() == width() && pagePin_->Height() == height()) {
      p.drawImage(exposed.topLeft(), page_.Cover(exposed), exposed);
    } else if (page_.Active()) {
      const QSize pageSize(pagePin_->Width(), pagePin_->Height());
      const QImage& copy = page_.Cover(SourceArea(exposed, size(), pageSize));
      p.setRenderHint(QPainter::SmoothPixmapTransform, false);
      p.setClipRect(exposed);
      p.drawImage(QRectF(0, 0, width(), height()), copy, QRectF(copy.rect()));
    } else {
      p.fillRect(exposed, Qt::white);
    }
    if (!lines_.isEmpty()) {
      p.setPen(QPen(ColorFromBgr(kLineColour), 2));
      p.drawLines(lines_);
    }
  }
  void mousePressEvent(QMouseEvent* event) override { viewer_.ImageMouseDown(event); }
  void mouseMoveEvent(QMouseEvent* event) override { viewer_.ImageMouseMove(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { viewer_.ImageMouseUp(event); }

 private:
  TScanIcoBarViewer& viewer_;
  ScreenCopy picture_;
  // The page shown at its size or enlarged, kept alive while its copy reads it.
  SharedBitmap pagePin_;
  ScreenCopy page_;
  QList<QLine> lines_;
};

namespace {

// The selection rectangle: clear brush, dotted red pen of width 2.
class SelectionRectangle final : public QWidget {
 public:
  explicit SelectionRectangle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FSelectFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(ColorFromBgr(kSelectFrameColour), 2, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(1, 1, -1, -1));
  }
};

// Side times zoom, truncated, at least 1. The product is taken exactly (the
// extended format holds it), not rounded to a double first: a page fitted to
// an 800-pixel width from 2480 pixels is 799 pixels wide, since the double
// 800 / 2480 lies just below the true quotient.
int RenderedSize(int side, double zoom) {
  const long double product = static_cast<long double>(side) * static_cast<long double>(zoom);
  return std::max(1, static_cast<int>(std::trunc(product)));
}

int MouseX(const QMouseEvent* event) { return static_cast<int>(std::floor(event->position().x())); }
int MouseY(const QMouseEvent* event) { return static_cast<int>(std::floor(event->position().y())); }

}  // namespace

TScanIcoBarViewer::TScanIcoBarViewer(QWidget* parent)
    : QWidget(parent), FImage(new ViewerImage(*this)), FSelectFrame(new SelectionRectangle(this)) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  FImage->lower();
  FImage->resize(0, 0);
  FSelectFrame->hide();
  FResizeTimer.setSingleShot(true);
  FResizeTimer.setInterval(kResizeSettleMs);
  connect(&FResizeTimer, &QTimer::timeout, this, [this] { RefreshView(); });
}

TScanIcoBarViewer::~TScanIcoBarViewer() = default;

QWidget* TScanIcoBarViewer::BitmapOwner() const { return FImage; }

void TScanIcoBarViewer::DisplayBitmap(const SharedBitmap& aBitmap) {
  if (!aBitmap || aBitmap->Empty()) return;
  FBitmap = aBitmap;
  RefreshView();
}

// No event runs in here: a clear happens between two documents, where a
// scanned page or a click would find no document to work on.
void TScanIcoBarViewer::Clear() {
  FImage->hide();
  FBitmap.reset();
  FImage->Forget();
  FPicture = pagrin::Bitmap();
  SetViewState(vsView);
}

void TScanIcoBarViewer::TrunImg(TRotateDegrees RotateDegrees) {
  if (RotateDegrees == R0Degrees || !FBitmap || FBitmap->Empty()) return;
  const int quarterTurns = RotateDegrees == R90Degrees ? 1 : RotateDegrees == R180Degrees ? 2 : -1;
  pagrin::Bitmap turned;
  if (!TurnBitmap(*FBitmap, quarterTurns, turned)) throw std::runtime_error("不支持的文件类型");
  FBitmap = ShareBitmap(std::move(turned));
  RefreshView();
}

void TScanIcoBarViewer::SetZoomPer(double Value) {
  if (Value == FZoomPer || Value > kMaxZoom || Value < kMinZoom) return;
  FZoomPer = Value;
  FViewMode = vmCustom;
  RefreshView();
}

void TScanIcoBarViewer::SetViewMode(TViewMode Value) {
  if (Value == FViewMode) return;
  FViewMode = Value;
  RefreshView();
}

void TScanIcoBarViewer::SetViewState(TViewState Value) {
  if (Value == FState) return;
  FState = Value;
  if (Value == vsView) setCursor(Qt::ArrowCursor);
  if (Value == vsSign) setCursor(Qt::CrossCursor);
}

// The zoom in percent, truncated after the product is rounded to a double
// (0.97 gives 97, not 96), in 5 % steps.
static int ZoomStep(double zoom) {
  const double percent = zoom * 100.0;
  return static_cast<int>(std::trunc(percent)) / 5;
}

void TScanIcoBarViewer::StepZoomUp() {
  const int q = ZoomStep(FZoomPer);
  SetZoomPer(q < 20 ? 0.05 * (q + 1) : 0.05 * 20);
}

void TScanIcoBarViewer::StepZoomDown() {
  const int q = ZoomStep(FZoomPer);
  SetZoomPer(q > 2 ? 0.05 * (q - 1) : 0.05);
}

void TScanIcoBarViewer::DoTiltCorrection() { FState = vsLine; }

void TScanIcoBarViewer::DoMyMouseWheel(int WheelDelta) {
  const int step = std::abs(WheelDelta) > 120 ? 100 : 20;
  const int top = FImage->y();
  const int imageHeight = FImage->height();
  if (WheelDelta > 0) {
    if (FYCanMove && top < 0) {
      FImage->move(FImage->x(), std::min(top + step, 0));
    } else if (OnViewPageChange) {
      FVMode = 2;  // the previous page shows its bottom
      OnViewPageChange(*this, 1);
    }
  } else {
    if (FYCanMove && top + imageHeight > height()) {
      FImage->move(FImage->x(), std::max(top - step, height() - imageHeight));
    } else if (OnViewPageChange) {
      FVMode = 1;  // the next page shows its top
      OnViewPageChange(*this, 2);
    }
  }
}

void TScanIcoBarViewer::SetLeftTop(int Left, int Top) { FImage->move(Left, Top); }

void TScanIcoBarViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FResizeTimer.start();
}

void TScanIcoBarViewer::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  DoMyMouseWheel(delta);
  event->accept();
}

double TScanIcoBarViewer::ZoomForMode(int bw, int bh) const {
  const double clientW = width();
  const double clientH = height();
  switch (FViewMode) {
    case vmFitPage: return std::min(clientW / bw, clientH / bh);
    case vmFitWidth: return clientW / bw;
    case vmOrgSize: return 1.0;
    case vmCustom: break;
  }
  return FZoomPer;
}

void TScanIcoBarViewer::RenderPicture(int W, int H) {
  const int bw = FBitmap->Width();
  const int bh = FBitmap->Height();
  if (W > bw || H > bh || (W == bw && H == bh)) {
    // At its own size or larger the page is painted from itself.
    FImage->ShowPage(FBitmap);
    return;
  }
  ResizeBitmap(*FBitmap, FPicture, W, H);
  FImage->ShowPicture(FPicture);
}

void TScanIcoBarViewer::RefreshView() {
  FResizeTimer.stop();  // this render covers any resize still pending
  if (!FBitmap || FBitmap->Empty()) return;
  FImage->show();
  const int bw = FBitmap->Width();
  const int bh = FBitmap->Height();
  const int clientW = width();
  const int clientH = height();
  FZoomPer = ZoomForMode(bw, bh);
  const int W = RenderedSize(bw, FZoomPer);
  const int H = RenderedSize(bh, FZoomPer);
  RenderPicture(W, H);

  const int left = clientW >= W ? (clientW - W) / 2 : 0;
  int top;
  if (clientH < H) {
    top = FVMode == 1 ? 0 : clientH - H;
    FVMode = 1;
  } else {
    top = (clientH - H) / 2;
  }
  FImage->setGeometry(left, top, W, H);
  FXCanMove = clientW < W;
  FYCanMove = clientH < H;
  FImage->setCursor(FXCanMove || FYCanMove ? Qt::PointingHandCursor : Qt::ArrowCursor);
  FImage->update();
  ++FRenderCount;
}

void TScanIcoBarViewer::ImageMouseDown(QMouseEvent* event) {
  FStartX = MouseX(event);
  FStartY = MouseY(event);
  FPressed = FState == vsView && event->button() == Qt::LeftButton;
  FPressImagePos = FImage->pos();
  if (FState == vsView) {
    FMoveing = FIconBar && FIconBar->property("SelectionsCount").toInt() == 1;
  } else if (FState == vsSign) {
    FSigning = true;
  } else if (FState == vsLine) {
    FLining = true;
  }
}

void TScanIcoBarViewer::PanTo(int X, int Y) {
  const int dx = X - FStartX;
  const int dy = Y - FStartY;
  int left = FImage->x();
  int top = FImage->y();
  if (FXCanMove) left = dx < 0 ? std::max(left + dx, width() - FImage->width()) : std::min(left + dx, 0);
  if (FYCanMove) top = dy < 0 ? std::max(top + dy, height() - FImage->height()) : std::min(top + dy, 0);
  FImage->move(left, top);
}

bool TScanIcoBarViewer::StartDragOutside(QPoint globalPos) {
  if (!FPressed || !OnImageEndDrag || rect().contains(mapFromGlobal(globalPos))) return false;
  FPressed = false;
  FMoveing = false;
  FImage->move(FPressImagePos);  // the gesture was a drag, not a pan
  RunGuarded([&] { FDrag.Begin(FImage, globalPos, OnImageEndDrag); });
  return true;
}

void TScanIcoBarViewer::ImageMouseMove(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (FDrag.Active()) {
    RunGuarded([&] { FDrag.Move(global); });
    return;
  }
  if (StartDragOutside(global)) return;
  const int X = MouseX(event);
  const int Y = MouseY(event);
  if (FMoveing) {
    PanTo(X, Y);
  } else if (FLining) {
    FImage->AddLine(QLine(FStartX, FStartY, X, Y));
  } else if (!FSigning && OnMouseMove) {
    OnMouseMove(*this, event->modifiers(), X + FImage->x(), Y + FImage->y());
  }
}

void TScanIcoBarViewer::ImageMouseUp(QMouseEvent* event) {
  FPressed = false;
  if (FDrag.Active()) {
    if (event->button() != Qt::LeftButton) return;
    FStartX = 0;
    FStartY = 0;
    FState = vsView;
    const QPoint global = event->globalPosition().toPoint();
    RunGuarded([&] { FDrag.End(global); });
    return;
  }
  FMoveing = false;
  FLining = false;
  if (FSigning) {
    FSigning = false;  // the sign gesture ends without an effect
    SetViewState(vsView);
  }
  FStartX = 0;
  FStartY = 0;
  FState = vsView;
  if (OnImageMouseUp)
    OnImageMouseUp(*FImage, event->button(), event->modifiers(), MouseX(event), MouseY(event));
}

}  // namespace pagrin
