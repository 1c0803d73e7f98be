// The frameless window's own moving and resizing: a left-button drag on the
// caption pictures moves the window, one on an edge band resizes it, and a
// double click on the caption maximises or restores it. The window system
// moves or resizes the window where it takes the request; elsewhere the window
// follows the pointer itself. The window feeds its mouse events here from its
// event filter.
#pragma once

#include <QPoint>
#include <QRect>
#include <functional>

class QEvent;
class QObject;
class QWidget;

namespace pagrin {

class FramelessWindowDrag {
 public:
  // Width of the edge band where a press resizes the window.
  static constexpr int kResizeBorder = 4;

  // Whether a widget is one of the caption pictures a drag moves the window by.
  using IsCaption = std::function<bool(QObject* watched)>;

  // `window` (not owned) is the frameless top-level window.
  FramelessWindowDrag(QWidget& window, IsCaption isCaption);

  // A left press on an edge band or the caption starts a drag. Returns whether
  // the press belongs to such a drag; it should reach no widget then.
  bool OnPress(QObject* watched, QEvent* event);
  // The pointer moved: the window follows an ongoing drag. Returns whether
  // the move belonged to the drag.
  bool OnMove(QObject* watched, QEvent* event);
  // The left release ends the drag. Returns whether it belonged to one.
  bool OnRelease(QObject* watched, QEvent* event);
  // A double click on the caption maximises or restores the window.
  void OnDoubleClick(QObject* watched);

  // Maximises a normal window, restores a maximised one; a minimised one
  // stays as it is.
  void ToggleMaximised();

 private:
  enum class DragKind {
    kNone,
    kCaptionPress,  // pressed on the caption, not yet moved the drag distance
    kSystem,        // the window system has taken the drag
    kMove,          // the window follows the pointer
    kResize,        // the window's `edges` follow the pointer
  };
  struct Drag {
    DragKind kind = DragKind::kNone;
    Qt::Edges edges;
    QPoint pressGlobal;
    QRect startGeometry;
  };

  Qt::Edges EdgesAt(QPoint pos) const;
  bool OwnsDragEvent(QObject* watched) const;

  QWidget& window_;
  IsCaption isCaption_;
  Drag drag_;
};

}  // namespace pagrin
