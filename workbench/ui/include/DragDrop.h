// Dragging thumbnails onto thumbnails and category headers.
//
// A drag is a plain press/move/release sequence on the source widget (no
// nested drag loop): the source starts a DragTracker on the press, feeds it
// the moves and ends it on the release; the widget under the pointer that
// takes part in dragging (a DragControl, or a child of one) is asked whether
// it accepts the source, and gets the drop. Synthetic mouse events drive it
// exactly like real ones.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace pagrin {

enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// Drag-over: Sender is the control asked, Source the dragged control, (X, Y)
// the pointer relative to the part under it; Accept comes in True and the
// handler may refuse.
using TDragOverEvent =
    std::function<void(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept)>;
// Drop on Sender.
using TDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y)>;
// The drag of Sender ended; Target is the part that took the drop, or null.
using TEndDragEvent = std::function<void(QObject* Sender, QObject* Target, int X, int Y)>;

// A widget that can be dragged over. `Part` is the widget under the pointer:
// this one or one of its children; `Pos` is relative to it.
class DragControl {
 public:
  // True when a drop here would be accepted; false without a drag-over handler.
  virtual bool DoDragOver(QObject* Source, QWidget* Part, QPoint Pos, TDragState State) = 0;
  virtual void DoDragDrop(QObject* Source, QWidget* Part, QPoint Pos) = 0;

 protected:
  ~DragControl() = default;
};

// One drag in progress. Positions are global (screen) coordinates.
class DragTracker {
 public:
  // Starts dragging `source` and asks the widget under the pointer at once.
  void Begin(QWidget* source, QPoint globalPos, TEndDragEvent onEndDrag);
  void Move(QPoint globalPos);
  // Asks the target under the pointer once more (dsDragLeave): when it
  // accepts, drops on it; then reports the end of the drag to the source.
  void End(QPoint globalPos);
  bool Active() const { return active_; }

 private:
  // The deepest widget under the pointer in the source's window, and the
  // control that answers for it (null when none takes part in dragging).
  struct Hit {
    QWidget* part = nullptr;
    QWidget* control = nullptr;
  };
  Hit HitAt(QPoint globalPos) const;
  // Moves the target to the widget under the pointer when that changed
  // (leave the old one, enter the new one); true when it did.
  bool EnterIfChanged(QPoint globalPos);
  bool Ask(const Hit& hit, QPoint globalPos, TDragState state);
  void Finish();

  bool active_ = false;
  QPointer<QWidget> source_;
  QPointer<QWidget> part_;     // target part under the pointer
  QPointer<QWidget> control_;  // its drag control
  TEndDragEvent onEndDrag_;
};

}  // namespace pagrin
