/*
 * DragTracker follows one drag from Begin, through Move calls, to End. It keeps the source, the
 * widget under the pointer (part) and the nearest DragControl holding that widget. Each change of
 * part sends the old target a leave question and the new one an enter; otherwise a move is asked
 * as drag-move. End drops on the target only when its final leave answer accepts, then reports to
 * the end callback.
 */
#include "DragDrop.h"

#include <utility>

namespace pagrin {

// The control is the part itself or its nearest ancestor that implements DragControl. With no
// source, the hit stays empty.
DragTracker::Hit DragTracker::HitAt(QPoint globalPos) const {
  Hit hit;
  if (!source_) return hit;
  QWidget* window = source_->window();
  QWidget* part = window->childAt(window->mapFromGlobal(globalPos));
  if (!part) part = window;
  hit.part = part;
  for (QWidget* w = part; w; w = w->parentWidget()) {
    if (dynamic_cast<DragControl*>(w)) {
      hit.control = w;
      break;
    }
  }
  return hit;
}

bool DragTracker::Ask(const Hit& hit, QPoint globalPos, TDragState state) {
  if (!hit.control || !hit.part) return false;
  auto* control = dynamic_cast<DragControl*>(hit.control);
  return control->DoDragOver(source_, hit.part, hit.part->mapFromGlobal(globalPos), state);
}

void DragTracker::Begin(QWidget* source, QPoint globalPos, TEndDragEvent onEndDrag) {
  active_ = true;
  source_ = source;
  onEndDrag_ = std::move(onEndDrag);
  const Hit hit = HitAt(globalPos);
  part_ = hit.part;
  control_ = hit.control;
  Ask(hit, globalPos, dsDragEnter);
}

// Enter and leave follow the part, not the control, so moving between children of one control
// still sends a leave and an enter pair.
bool DragTracker::EnterIfChanged(QPoint globalPos) {
  const Hit hit = HitAt(globalPos);
  if (hit.part == part_) return false;
  if (part_) Ask({part_, control_}, globalPos, dsDragLeave);
  part_ = hit.part;
  control_ = hit.control;
  Ask(hit, globalPos, dsDragEnter);
  return true;
}

void DragTracker::Move(QPoint globalPos) {
  if (!active_) return;
  if (!EnterIfChanged(globalPos)) Ask({part_, control_}, globalPos, dsDragMove);
}

void DragTracker::End(QPoint globalPos) {
  if (!active_) return;
  EnterIfChanged(globalPos);
  // QPointer turns widgets deleted during the target's answers or drop into null instead of
  // leaving them dangling.
  QPointer<QWidget> part = part_;
  QPointer<QWidget> control = control_;
  // The target's answer to the last question (leave) decides the drop.
  const bool accepted = part && control && Ask({part, control}, globalPos, dsDragLeave);
  QPoint at;
  if (accepted && part) at = part->mapFromGlobal(globalPos);
  if (accepted && control && part) {
    dynamic_cast<DragControl*>(control.data())->DoDragDrop(source_, part, at);
  }
  QPointer<QWidget> source = source_;
  TEndDragEvent onEndDrag = std::move(onEndDrag_);
  // The tracker is cleared before the callback runs, so the callback sees no drag in progress. A
  // rejected drop reports a null part at (0, 0).
  Finish();
  if (onEndDrag && source) onEndDrag(source, accepted ? part.data() : nullptr, at.x(), at.y());
}

void DragTracker::Finish() {
  active_ = false;
  source_ = nullptr;
  part_ = nullptr;
  control_ = nullptr;
  onEndDrag_ = nullptr;
}

}  // namespace pagrin
