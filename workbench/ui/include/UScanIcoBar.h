// The thumbnail strip: the pages of the active document category as a grid of
// 100 x 143 cells, each with the page's thumbnail, its page number between two
// dashes, a frame when selected and a red cross when marked deleted. The
// operator selects cells (click, Ctrl-click, Shift-click, right-click) and
// drags them onto other cells or category headers; the strip reports what
// happened through its events and leaves the pages themselves to its owner.
//
// The strip holds no page data beyond each cell's number, flags, the position
// of its page in the scanned-page store and its own copy of the thumbnail.
// Cells are painted when shown, not kept as pictures.
#pragma once

#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "Bitmap.h"
#include "DragDrop.h"
#include "UScanImageViewer.h"

namespace pagrin {

class TScanIcoBar;

// One cell.
class TScanImageItem : public QWidget, public DragControl {
  Q_OBJECT
  Q_PROPERTY(int Index READ Index)
  Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
  Q_PROPERTY(bool Deleted READ Deleted WRITE SetDeleted)
  Q_PROPERTY(int OldBmpIndex READ OldBmpIndex WRITE SetOldBmpIndex)
  Q_PROPERTY(QRect IcoRect READ IcoRect)
  Q_PROPERTY(bool HasIco READ HasIco)
  Q_PROPERTY(bool DragManual READ DragManual)

 public:
  explicit TScanImageItem(QWidget* parent = nullptr);

  TScanIcoBar* IcoBar() const { return FIcoBar; }
  // Position in the strip from 0; -1 until the strip adds the cell. The page
  // number shown is Index + 1.
  int Index() const { return FIndex; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool value);
  bool Deleted() const { return FDeleted; }
  void SetDeleted(bool value);
  int OldBmpIndex() const { return FOldBmpIndex; }
  void SetOldBmpIndex(int value) { FOldBmpIndex = value; }
  // Where the thumbnail was last drawn; the whole cell without a thumbnail.
  QRect IcoRect() const { return FIcoRect; }
  QRect ShapeRect() const { return QRect(0, 0, width(), height()); }
  bool HasIco() const { return !FIco.isNull(); }
  // While Ctrl or Shift is held a left press selects; otherwise it drags.
  bool DragManual() const { return FDragManual; }

  // Takes `aIcoBmp` as the thumbnail when the cell has none yet, when it is
  // the same page thumbnail as before (possibly renewed), or when ReloadTag is
  // set and it is not empty; then redraws.
  void DrawIco(const Bitmap& aIcoBmp, bool ReloadTag);
  // Drops the thumbnail: the cell draws as one without a thumbnail.
  void DropIco();
  // No effect (kept for the strip's owner).
  void WhirlItem(int WhirlDirection) { (void)WhirlDirection; }

  // Drag events, copied from the strip when the cell was added.
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;

  bool DoDragOver(QObject* Source, QWidget* Part, QPoint Pos, TDragState State) override;
  void DoDragDrop(QObject* Source, QWidget* Part, QPoint Pos) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TScanIcoBar;

  // What a drawing showed when it was made: painting repeats it until the
  // next drawing, as a picture would.
  struct DrawnState {
    QPixmap ico;
    bool selected = false;
    bool deleted = false;
    int number = 0;
  };

  // Full redraw: frame, thumbnail, page number, cross, bottom line (only the
  // white cell without a thumbnail).
  void Redraw();
  // The page number alone over what the cell shows.
  void DrawPageNumber();
  void PaintFull(QPainter& painter) const;
  void PaintPageNumber(QPainter& painter, const DrawnState& state, bool opaque) const;
  void LeftButtonSelect();
  void RightButtonSelect();

  TScanIcoBar* FIcoBar = nullptr;
  int FIndex = -1;
  bool FSelected = false;
  bool FDeleted = false;
  int FOldBmpIndex = 0;
  QPixmap FIco;              // own copy of the page's thumbnail
  uintptr_t FIcoSource = 0;  // which page thumbnail it was copied from
  QRect FIcoRect;
  bool FDragManual = false;
  bool FShown = false;       // drawn at least once
  DrawnState FDrawn;         // the last full redraw
  bool FNumberOnly = false;  // a page number drawn alone since then
  DrawnState FNumber;        // that page number
  DragTracker FDrag;
};

class TScanIcoBar : public QScrollArea {
  Q_OBJECT
  Q_PROPERTY(int Count READ Count)
  Q_PROPERTY(int SelectionsCount READ SelectionsCount)
  Q_PROPERTY(int Cols READ Cols)
  Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE SetMultiSelect)
  Q_PROPERTY(bool CtrlDown READ CtrlDown WRITE SetCtrlDown)
  Q_PROPERTY(bool ShiftDown READ ShiftDown WRITE SetShiftDown)
  Q_PROPERTY(int ScrollBarPosition READ ScrollBarPosition WRITE SetScrollBarPosition)
  Q_PROPERTY(int ScrollBarRange READ ScrollBarRange)
  Q_PROPERTY(int ClientSize READ ClientSize)
  Q_PROPERTY(int FirstVisibleIndex READ FirstVisibleIndex)
  Q_PROPERTY(int LastVisibleIndex READ LastVisibleIndex)

 public:
  static constexpr int kItemShapeWidth = 100;
  static constexpr int kItemShapeHeight = 143;
  // The selection frame picture of the resources.
  static constexpr int kFrameWidth = 89;
  static constexpr int kFrameHeight = 114;

  explicit TScanIcoBar(QWidget* parent = nullptr);
  ~TScanIcoBar() override;

  // A new cell at the end, hidden until ShowItems.
  TScanImageItem* Add();
  // Frees every cell and clears the linked viewer.
  void Clear();
  // Clear, then iCount new cells.
  void InitItems(int iCount);
  // Sizes, places and shows the cell and draws its page number; an invalid
  // index is ignored.
  void ShowItems(int Index);
  void ShowItems();
  // Columns for the current width: (width - 18) div 100; nothing when that is
  // not positive or unchanged, else every cell is placed anew, OnScroll fires
  // and the visible range is shown.
  void ArrangeIcos();
  void DrawIco(int Index, const Bitmap& IcoBmp);
  // Scrolls up for a positive delta, else down, by five scroll increments; OnScroll.
  void DoMyMouseWheel(int WheelDelta);
  // Fires OnMoveItem for two different valid indices when it is assigned,
  // after the cells between them dropped their thumbnails. Cells stay put.
  void MoveItem(int oldIndex, int newIndex);
  // Scrolls the cell into view.
  void LocateItem(int Index);
  // Removes the cell (clearing the viewer when it was selected); later cells
  // move up one place.
  void Delete(int Index);
  // Deletes the cells marked deleted; when a selection is left, the last cell
  // becomes the selected one.
  void Pack();
  TScanImageItem* GetItems(int Index) const;
  // The Index-th selected cell in index order, or null.
  TScanImageItem* GetSelectionsItem(int Index) const;
  // With exactly one cell selected: select the first, last, next or previous
  // cell and scroll it into view.
  void First();
  void Last();
  void Next();
  void Prior();
  void ClearSelections();

  int Count() const { return static_cast<int>(FList.size()); }
  int SelectionsCount() const;
  int Cols() const { return FCols; }
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool value) { FMultiSelect = value; }
  bool CtrlDown() const { return FCtrlDown; }
  // A change sets every cell's left button to select (held) or drag (released).
  void SetCtrlDown(bool value);
  bool ShiftDown() const { return FShiftDown; }
  void SetShiftDown(bool value);
  int ScrollBarPosition() const;
  void SetScrollBarPosition(int value);
  // Height of everything the strip can scroll through.
  int ScrollBarRange() const;
  int ClientSize() const;
  // First and last cell of the visible range (rows partly in view included),
  // one cell beyond it on either side; -1 for an empty strip.
  int FirstVisibleIndex() const;
  int LastVisibleIndex() const;
  // Top of a cell in the strip's view (its place less the scroll position).
  int ItemTop(const TScanImageItem* item) const;

  TScanIcoBarViewer* IcoBarViewer() const { return FViewer; }
  // Links the page viewer (not owned) and points it back at this strip; the
  // strip clears it when the page it shows leaves the strip.
  void SetIcoBarViewer(TScanIcoBarViewer* viewer);
  // The selection frame picture; null when missing.
  const QPixmap& FramePicture() const { return FIcoBackGround; }

  std::function<void(QObject* Sender)> OnScroll;
  std::function<void(TScanImageItem* Sender)> OnItemChanged;
  std::function<void(TScanIcoBar* Sender, int oldIndex, int newIndex)> OnMoveItem;
  std::function<void(TScanIcoBar* Sender, int Index, bool Deleted)> OnItemDeleted;
  TDragOverEvent OnItemDragOver;
  TDragDropEvent OnItemDragDrop;
  TEndDragEvent OnItemEndDrag;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class TScanImageItem;

  void PlaceItem(TScanImageItem* item);
  // The content grows with the rows of cells.
  void UpdateContentSize();
  void FireScroll();
  void ReleaseItem(TScanImageItem* item);
  void ClearViewer();
  // Selects the target of First/Last/Next/Prior.
  void SelectAndLocate(int Index);

  QWidget* FContent;
  QList<TScanImageItem*> FList;
  int FCols = 1;
  bool FLocked = false;
  QPixmap FIcoBackGround;
  bool FMultiSelect = true;
  bool FCtrlDown = false;
  bool FShiftDown = false;
  bool FSettingScroll = false;  // the strip itself moves the scroll bar
  QPointer<TScanIcoBarViewer> FViewer;
};

// Keeps a strip's Ctrl and Shift state from the key events of the whole
// application: a key press sets Ctrl when it is Ctrl and Shift when it is
// Shift (so any other key clears both); releasing Ctrl or Shift clears it.
// Events pass on unchanged.
class IcoBarKeyWatcher : public QObject {
 public:
  // Watches qApp's key events for `bar` while both live.
  explicit IcoBarKeyWatcher(TScanIcoBar* bar);
  ~IcoBarKeyWatcher() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<TScanIcoBar> FBar;
};

}  // namespace pagrin
