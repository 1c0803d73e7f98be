#include "FramelessWindowDrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace pagrin {
namespace {

// The window's geometry after its `edges` were dragged by `delta` from
// `start`. A dragged edge stops where the window would get smaller than
// `minimum`; the opposite edge stays where it was.
QRect ResizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum) {
  int left = start.x();
  int top = start.y();
  int right = start.x() + start.width();
  int bottom = start.y() + start.height();
  if (edges.testFlag(Qt::LeftEdge)) left = std::min(left + delta.x(), right - minimum.width());
  if (edges.testFlag(Qt::RightEdge)) right = std::max(right + delta.x(), left + minimum.width());
  if (edges.testFlag(Qt::TopEdge)) top = std::min(top + delta.y(), bottom - minimum.height());
  if (edges.testFlag(Qt::BottomEdge))
    bottom = std::max(bottom + delta.y(), top + minimum.height());
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

FramelessWindowDrag::FramelessWindowDrag(QWidget& window, IsCaption isCaption)
    : window_(window), isCaption_(std::move(isCaption)) {}

void FramelessWindowDrag::ToggleMaximised() {
  if (window_.isMinimized()) return;
  if (window_.isMaximized())
    window_.showNormal();
  else
    window_.showMaximized();
}

void FramelessWindowDrag::OnDoubleClick(QObject* watched) {
  if (!isCaption_(watched)) return;
  drag_ = {};
  ToggleMaximised();
}

Qt::Edges FramelessWindowDrag::EdgesAt(QPoint pos) const {
  Qt::Edges edges;
  if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (pos.x() >= window_.width() - kResizeBorder) edges |= Qt::RightEdge;
  if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (pos.y() >= window_.height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

// A press on an edge band resizes the window, a drag on the caption pictures
// moves it. The move starts only once the pointer has gone the drag distance:
// a window system that takes the move holds the pointer until the release, and
// a double click on the caption would never arrive.
bool FramelessWindowDrag::OnPress(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  auto* me = static_cast<QMouseEvent*>(event);
  if (w == nullptr || w->window() != &window_ || me->button() != Qt::LeftButton) return false;
  QWindow* handle = window_.windowHandle();
  if (handle == nullptr) return false;
  const QPoint global = me->globalPosition().toPoint();
  const Qt::Edges edges =
      window_.isMaximized() ? Qt::Edges() : EdgesAt(window_.mapFromGlobal(global));
  if (edges != Qt::Edges()) {
    drag_ = handle->startSystemResize(edges)
                ? Drag{DragKind::kSystem, {}, global, window_.geometry()}
                : Drag{DragKind::kResize, edges, global, window_.geometry()};
    return true;
  }
  if (isCaption_(watched)) {
    drag_ = Drag{DragKind::kCaptionPress, {}, global, window_.geometry()};
    return true;
  }
  return false;
}

// The drag's moves and its release are taken where they reach a widget of
// the window, not at the window system's window before: that one still
// dispatches them and so ends the press's mouse grab.
bool FramelessWindowDrag::OwnsDragEvent(QObject* watched) const {
  auto* w = qobject_cast<QWidget*>(watched);
  return drag_.kind != DragKind::kNone && w != nullptr && w->window() == &window_;
}

bool FramelessWindowDrag::OnMove(QObject* watched, QEvent* event) {
  if (!OwnsDragEvent(watched)) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  if (!me->buttons().testFlag(Qt::LeftButton)) {
    // The release went elsewhere (to the window system, or a popup).
    drag_ = {};
    return false;
  }
  const QPoint delta = me->globalPosition().toPoint() - drag_.pressGlobal;
  switch (drag_.kind) {
    case DragKind::kCaptionPress:
      if (delta.manhattanLength() < QApplication::startDragDistance()) break;
      if (window_.windowHandle()->startSystemMove() || window_.isMaximized()) {
        // The window system moves the window from here; a maximised window
        // is the window system's to move or to leave where it is.
        drag_.kind = DragKind::kSystem;
        break;
      }
      drag_.kind = DragKind::kMove;
      [[fallthrough]];
    case DragKind::kMove:
      window_.setGeometry(drag_.startGeometry.translated(delta));
      break;
    case DragKind::kResize:
      window_.setGeometry(
          ResizedGeometry(drag_.startGeometry, drag_.edges, delta, window_.minimumSize()));
      break;
    case DragKind::kSystem:
    case DragKind::kNone:
      break;
  }
  return true;
}

bool FramelessWindowDrag::OnRelease(QObject* watched, QEvent* event) {
  if (!OwnsDragEvent(watched)) return false;
  if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
  drag_ = {};
  return true;
}

}  // namespace pagrin
