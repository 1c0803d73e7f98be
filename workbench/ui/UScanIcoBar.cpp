/*
 * Shows scanned pages as a scrolling grid of thumbnail cells (TScanImageItem) inside a
 * TScanIcoBar. The bar owns the cells, places each one by its index into as many columns as its
 * width allows, and keeps the scroll range in step with the content height. Scrolls, moves,
 * deletions and selection changes are reported through callbacks. Each cell records what it last
 * drew and repeats that when painted. IcoBarKeyWatcher reads application-wide Ctrl and Shift
 * presses into the bar, and these decide whether a left press on a cell starts a drag or selects
 * the cell.
 */
#include "UScanIcoBar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "BitmapToQImage.h"
#include "BgrColor.h"
#include "EventGuard.h"
#include "SongFont.h"
#include "WidgetResources.h"

namespace pagrin {
namespace {

// The colours are BGR integers, turned into QColor by ColorFromBgr.
constexpr uint32_t kLineColour = 13943220;        // outline and bottom line
constexpr uint32_t kSelectedNumberColour = 39679;  // page number of a selected cell
constexpr uint32_t kNumberColour = 13793355;       // page number otherwise
constexpr uint32_t kCrossColour = 0x000000FF;      // cross over a deleted page
constexpr int kScrollIncrement = 8;                // one step of the scroll bar
// A wheel notch scrolls kWheelSteps single steps: 5 times 8 is 40 pixels.
constexpr int kWheelSteps = 5;
constexpr int kFrameTop = 7;
constexpr int kIcoTop = 14;
constexpr int kNumberTop = 121;  // page numbers start under the frame

// Lines with the end point left out, as the window system draws them.
void LineTo(QPainter& painter, QPoint from, QPoint to) {
  if (from == to) return;
  // dx and dy are the signs of the direction, -1, 0 or 1. A line from (0,5) to (10,5) is drawn to
  // (9,5).
  const int dx = (to.x() > from.x()) - (to.x() < from.x());
  const int dy = (to.y() > from.y()) - (to.y() < from.y());
  painter.drawLine(from, QPoint(to.x() - dx, to.y() - dy));
}

}  // namespace

// ---------------------------------------------------------------------------
// TScanImageItem

TScanImageItem::TScanImageItem(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TScanImageItem"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  hide();
}

void TScanImageItem::SetSelected(bool value) {
  if (value == FSelected) return;
  TScanIcoBar* bar = FIcoBar;
  if (value) {
    // Selecting a cell clears every other selection first, unless the bar allows multi-select and
    // Ctrl or Shift is held.
    if (bar && bar->SelectionsCount() > 0 &&
        (!bar->MultiSelect() || (!bar->CtrlDown() && !bar->ShiftDown()))) {
      for (TScanImageItem* item : bar->FList) {
        if (!item->FSelected) continue;
        // The other cells are cleared directly and send no OnItemChanged; only this cell reports.
        item->FSelected = false;
        item->Redraw();
      }
    }
    FSelected = true;
  } else {
    // Deselecting happens only in multi-select mode while something is selected; otherwise the
    // call does nothing and reports nothing.
    if (bar && !(bar->MultiSelect() && bar->SelectionsCount() > 0)) return;
    FSelected = false;
  }
  Redraw();
  if (bar && bar->OnItemChanged) bar->OnItemChanged(this);
}

void TScanImageItem::SetDeleted(bool value) {
  if (value == FDeleted) return;
  FDeleted = value;
  Redraw();
  if (FIcoBar && FIcoBar->OnItemDeleted) FIcoBar->OnItemDeleted(FIcoBar, FIndex, FDeleted);
}

void TScanImageItem::DrawIco(const Bitmap& aIcoBmp, bool ReloadTag) {
  // The source is recognised by the bitmap's address. The icon reloads when the cell has none,
  // when the same bitmap object comes again, or when ReloadTag is set and the bitmap is not empty.
  // A different object with ReloadTag false keeps the old icon.
  const auto source = reinterpret_cast<uintptr_t>(&aIcoBmp);
  if (FIco.isNull() || source == FIcoSource || (ReloadTag && !aIcoBmp.Empty())) {
    FIco = aIcoBmp.Empty() ? QPixmap() : QPixmap::fromImage(BitmapAsQImage(aIcoBmp));
    FIcoSource = source;
  }
  Redraw();
}

void TScanImageItem::DropIco() {
  // Clearing the icon makes the next DrawIco reload it from whatever bitmap it gets.
  FIco = QPixmap();
  FIcoSource = 0;
}

// What the cell shows is fixed when it is drawn (a full redraw or the page
// number alone), as on a picture; painting repeats that drawing.
void TScanImageItem::Redraw() {
  FShown = true;
  FNumberOnly = false;
  // The page number shown is one-based, FIndex + 1.
  FDrawn = {FIco, FSelected, FDeleted, FIndex + 1};
  if (FIco.isNull()) {
    // With no icon, the icon rect covers the whole cell shape.
    FIcoRect = ShapeRect();
  } else {
    FIcoRect = QRect((width() - FIco.width()) / 2, kIcoTop, FIco.width(), FIco.height());
  }
  show();
  update();
}

void TScanImageItem::DrawPageNumber() {
  FShown = true;
  FNumberOnly = true;
  FNumber = {QPixmap(), FSelected, FDeleted, FIndex + 1};
  update();
}

void TScanImageItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!FShown) return;
  // The full drawing is repeated only when an icon was captured, so a cell redrawn without an icon
  // stays white apart from a page number.
  if (!FDrawn.ico.isNull()) PaintFull(painter);
  // A number-only update is drawn opaque, so it covers the number of the full drawing underneath.
  if (FNumberOnly) PaintPageNumber(painter, FNumber, /*opaque=*/true);
}

void TScanImageItem::PaintFull(QPainter& painter) const {
  const int w = width();
  const int h = height();
  painter.setPen(QPen(ColorFromBgr(kLineColour), 1));
  const QPixmap& frame = FIcoBar ? FIcoBar->FramePicture() : QPixmap();
  if (FDrawn.selected) {
    if (!frame.isNull()) {
      // A selected cell gets the frame picture centred horizontally; an unselected one gets a 76
      // by 101 outline.
      const int x0 = (w - TScanIcoBar::kFrameWidth) / 2;
      painter.drawPixmap(QRect(x0, kFrameTop, TScanIcoBar::kFrameWidth, TScanIcoBar::kFrameHeight),
                         frame);
    }
  } else {
    const int a = (w - 75) / 2 - 1;
    painter.drawRect(QRect(a, 13, 76, 101));
  }
  painter.drawPixmap((w - FDrawn.ico.width()) / 2, kIcoTop, FDrawn.ico);
  PaintPageNumber(painter, FDrawn, /*opaque=*/false);
  if (FDrawn.deleted) {
    painter.setPen(QPen(ColorFromBgr(kCrossColour), 4, Qt::SolidLine, Qt::RoundCap));
    // The cross joins the inner thirds of the cell: a 90 by 150 cell gives lines (30,50)-(60,100)
    // and (60,50)-(30,100).
    const QPoint p1(w / 3, h / 3);
    const QPoint p2(w - w / 3, h - h / 3);
    painter.drawLine(p1, p2);
    painter.drawLine(QPoint(p2.x(), p1.y()), QPoint(p1.x(), p2.y()));
  }
  painter.setPen(QPen(ColorFromBgr(kLineColour), 1));
  // A separator is drawn along the bottom row of the cell.
  LineTo(painter, QPoint(0, h - 1), QPoint(w, h - 1));
}

void TScanImageItem::PaintPageNumber(QPainter& painter, const DrawnState& state, bool opaque) const {
  const QColor colour = ColorFromBgr(state.selected ? kSelectedNumberColour : kNumberColour);
  const QFont font = SongFontPt(state.selected ? 14 : 12);
  const QFontMetrics metrics(font);
  const int x0 = (width() - TScanIcoBar::kFrameWidth) / 2;
  const int h = height() - kNumberTop;
  const QString text = QString::number(state.number);
  const int tw = metrics.horizontalAdvance(text);
  const int th = metrics.height();
  // The rules sit at the middle of the area below kNumberTop. A 160-pixel cell gives h = 39 and y
  // = 139, and the text is centred in the same area.
  const int y = h / 2 + 120;
  painter.setPen(QPen(colour, 1));
  // The two 20-pixel rules run from x0+6 and x0+83 inwards, each leaving out its end point, and
  // the number sits between them.
  LineTo(painter, QPoint(x0 + 6, y), QPoint(x0 + 26, y));
  LineTo(painter, QPoint(x0 + 83, y), QPoint(x0 + 63, y));
  const QRect textRect(x0 + (TScanIcoBar::kFrameWidth - tw) / 2, kNumberTop + (h - th) / 2, tw, th);
  // Only the opaque mode clears behind the number; in the full drawing it is drawn straight over
  // what is already there.
  if (opaque) painter.fillRect(textRect, Qt::white);
  painter.setFont(font);
  painter.drawText(textRect.left(), textRect.top() + metrics.ascent(), text);
}

bool TScanImageItem::DoDragOver(QObject* Source, QWidget*, QPoint Pos, TDragState State) {
  if (!OnDragOver) return false;
  bool accept = true;
  OnDragOver(this, Source, Pos.x(), Pos.y(), State, accept);
  return accept;
}

void TScanImageItem::DoDragDrop(QObject* Source, QWidget*, QPoint Pos) {
  if (OnDragDrop) OnDragDrop(this, Source, Pos.x(), Pos.y());
}

void TScanImageItem::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const QPoint global = event->globalPosition().toPoint();
  RunGuarded([&] {
    if (event->button() == Qt::LeftButton) {
      // FDragManual is set while Ctrl or Shift is held, and then a left press selects. Otherwise
      // the press starts a drag whose end goes to OnEndDrag.
      if (FDragManual) {
        LeftButtonSelect();
      } else {
        FDrag.Begin(this, global, OnEndDrag);
      }
    } else if (event->button() == Qt::RightButton) {
      RightButtonSelect();
    }
  });
}

void TScanImageItem::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const QPoint global = event->globalPosition().toPoint();
  RunGuarded([&] {
    if (FDrag.Active()) {
      FDrag.Move(global);
    } else if (FIcoBar && FIcoBar->SelectionsCount() > 0) {
      // The page tooltip is set only while some cell is selected.
      setToolTip(QStringLiteral("当前页:%1").arg(FIndex + 1));
    }
  });
}

void TScanImageItem::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Only a left release during an active drag ends that drag.
  if (event->button() != Qt::LeftButton || !FDrag.Active()) return;
  const QPoint global = event->globalPosition().toPoint();
  RunGuarded([&] { FDrag.End(global); });
}

void TScanImageItem::LeftButtonSelect() {
  TScanIcoBar* bar = FIcoBar;
  if (!bar) return;
  // With single select, a left click only selects, and a selected cell stays selected.
  if (!bar->MultiSelect()) {
    if (!FSelected) SetSelected(true);
    return;
  }
  if (bar->CtrlDown()) {
    if (!FSelected) {
      SetSelected(true);
    } else if (bar->SelectionsCount() >= 2) {
      SetSelected(false);
    }
    return;
  }
  if (bar->ShiftDown()) {
    const TScanImageItem* firstItem = bar->GetSelectionsItem(0);
    if (!firstItem) {
      // Nothing selected yet: the clicked cell alone is the range.
      SetSelected(true);
      return;
    }
    const int selected = bar->SelectionsCount();
    const int first = firstItem->Index();
    const int last = bar->GetSelectionsItem(selected - 1)->Index();
    // The selection is contiguous when it has no gaps. With 3, 4 and 5 selected, clicking 8
    // selects 3 to 8 and clicking 1 selects 1 to 5. With 3 and 7 selected, clicking 9 selects 7 to
    // 9 and clicking 1 selects 1 to 3. A click inside the range selects from first to the clicked
    // cell.
    const bool contiguous = last - first + 1 == selected;
    int from = first;
    int to = FIndex;
    if (FIndex < first) {
      from = FIndex;
      to = contiguous ? last : first;
    } else if (FIndex > last) {
      from = contiguous ? first : last;
    }
    // Shift is still held, so each SetSelected(true) in the loop adds to the range instead of
    // clearing it.
    bar->ClearSelections();
    for (int i = from; i <= to; ++i) {
      if (TScanImageItem* item = bar->GetItems(i)) item->SetSelected(true);
    }
    return;
  }
  bar->ClearSelections();
  SetSelected(true);
}

void TScanImageItem::RightButtonSelect() {
  // A right click on a cell that is already selected keeps the whole current selection, so a menu
  // can act on it.
  if (!FSelected) SetSelected(true);
}

// ---------------------------------------------------------------------------
// TScanIcoBar

TScanIcoBar::TScanIcoBar(QWidget* parent) : QScrollArea(parent), FContent(new QWidget) {
  setObjectName(QStringLiteral("TScanIcoBar"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Base, Qt::white);
  setPalette(white);
  viewport()->setAutoFillBackground(true);
  FContent->setObjectName(QStringLiteral("IcoBarContent"));
  FContent->setAutoFillBackground(true);
  FContent->setPalette(white);
  // The content widget is not resized by the scroll area; UpdateContentSize sizes it.
  setWidgetResizable(false);
  setWidget(FContent);
  verticalScrollBar()->setSingleStep(kScrollIncrement);
  // A thumb drag reports once, on release. Any other value change reports at once, unless
  // SetScrollBarPosition made it; the callers of SetScrollBarPosition call FireScroll themselves.
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { FireScroll(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!FSettingScroll && !verticalScrollBar()->isSliderDown()) FireScroll();
  });
  InitWidgetResources();
  FIcoBackGround.load(QString::fromLatin1(kIcoFramPicture));
  UpdateContentSize();
}

TScanIcoBar::~TScanIcoBar() {
  // The cells go with the strip; the viewer is not touched while the window
  // that holds both is taken down.
  FLocked = true;
  // The cells stay alive with the content widget, but with no bar they reach neither the viewer
  // nor its callbacks.
  for (TScanImageItem* item : FList) item->FIcoBar = nullptr;
  FList.clear();
}

TScanImageItem* TScanIcoBar::Add() {
  auto* item = new TScanImageItem(FContent);
  item->FIcoBar = this;
  // A new cell takes the next index, which is its position in FList.
  item->FIndex = Count();
  item->setMouseTracking(true);
  item->OnDragOver = OnItemDragOver;
  item->OnDragDrop = OnItemDragDrop;
  item->OnEndDrag = OnItemEndDrag;
  // The cell is placed before it is appended, from its index and the current column count.
  item->resize(kItemShapeWidth, kItemShapeHeight);
  PlaceItem(item);
  FList.append(item);
  UpdateContentSize();
  return item;
}

void TScanIcoBar::ReleaseItem(TScanImageItem* item) {
  // Freed when control returns to the event loop: a handler running on the
  // cell (the end of its own drag, say) can still return through it.
  item->hide();
  item->setObjectName(QString());
  item->FIcoBar = nullptr;
  item->OnDragOver = nullptr;
  item->OnDragDrop = nullptr;
  item->OnEndDrag = nullptr;
  item->deleteLater();
}

void TScanIcoBar::Clear() {
  // FLocked keeps ArrangeIcos out while the list is being emptied.
  FLocked = true;
  for (TScanImageItem* item : FList) ReleaseItem(item);
  FList.clear();
  FLocked = false;
  UpdateContentSize();
  ClearViewer();
}

void TScanIcoBar::InitItems(int iCount) {
  Clear();
  for (int i = 0; i < iCount; ++i) Add();
  if (!FList.isEmpty()) {
    PlaceItem(FList.first());
    PlaceItem(FList.last());
  }
}

void TScanIcoBar::PlaceItem(TScanImageItem* item) {
  // The cell goes at column index % FCols and row index / FCols. With 3 columns, index 7 goes at
  // column 1, row 2.
  const QRect place((item->FIndex % FCols) * kItemShapeWidth,
                    (item->FIndex / FCols) * kItemShapeHeight, kItemShapeWidth, kItemShapeHeight);
  if (item->geometry() != place) item->setGeometry(place);
}

void TScanIcoBar::UpdateContentSize() {
  // Rows round up: 7 cells in 3 columns need 3 rows.
  const int rows = (Count() + FCols - 1) / FCols;
  // The content is at least as wide as the viewport, so its white background fills the strip.
  const QSize size(std::max(viewport()->width(), FCols * kItemShapeWidth), rows * kItemShapeHeight);
  if (FContent->size() != size) FContent->resize(size);
  // The scroll area takes the content's height from its resize event, which
  // a hidden strip gets only once it is shown again: the range follows the
  // content here, so a strip filled while hidden scrolls within its new
  // length (the range the scroll area sets itself, when it gets the event).
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(ClientSize());
  // The maximum scroll is the content height less the view height, never below 0.
  bar->setRange(0, std::max(0, size.height() - ClientSize()));
}

void TScanIcoBar::ShowItems(int Index) {
  TScanImageItem* item = GetItems(Index);
  if (!item) return;
  PlaceItem(item);
  item->show();
  // ShowItems refreshes only the page number; icons come through DrawIco.
  item->DrawPageNumber();
}

void TScanIcoBar::ShowItems() {
  for (int i = 0; i < Count(); ++i) ShowItems(i);
}

void TScanIcoBar::ArrangeIcos() {
  if (FLocked) return;
  // 18 pixels are taken off the width before dividing into cell widths.
  const int cols = (width() - 18) / kItemShapeWidth;
  // Nothing changes when less than one column fits or the column count is the same.
  if (cols <= 0 || cols == FCols) return;
  FCols = cols;
  for (TScanImageItem* item : FList) PlaceItem(item);
  UpdateContentSize();
  FireScroll();
  const int last = LastVisibleIndex();
  // Only cells around the view are shown again; an empty strip gives -1 and skips the loop.
  for (int i = FirstVisibleIndex(); i >= 0 && i <= last; ++i) ShowItems(i);
}

void TScanIcoBar::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  UpdateContentSize();
  ArrangeIcos();
}

void TScanIcoBar::wheelEvent(QWheelEvent* event) {
  // The window decides what the wheel scrolls and calls DoMyMouseWheel.
  event->ignore();
}

void TScanIcoBar::DrawIco(int Index, const Bitmap& IcoBmp) {
  if (TScanImageItem* item = GetItems(Index)) item->DrawIco(IcoBmp, false);
}

void TScanIcoBar::DoMyMouseWheel(int WheelDelta) {
  const int step = kWheelSteps * verticalScrollBar()->singleStep();
  // A positive delta scrolls up and a negative one scrolls down, 40 pixels per event.
  SetScrollBarPosition(ScrollBarPosition() + (WheelDelta > 0 ? -step : step));
  FireScroll();
}

void TScanIcoBar::MoveItem(int oldIndex, int newIndex) {
  // The move happens only when both indexes are valid and different and a handler is set. Every
  // cell between them drops its icon, so the next DrawIco reloads the shifted pages.
  if (!GetItems(oldIndex) || !GetItems(newIndex) || oldIndex == newIndex || !OnMoveItem) return;
  for (int i = std::min(oldIndex, newIndex); i <= std::max(oldIndex, newIndex); ++i) {
    FList[i]->DropIco();
  }
  OnMoveItem(this, oldIndex, newIndex);
}

int TScanIcoBar::ItemTop(const TScanImageItem* item) const {
  // The result is the cell's top in view coordinates; a negative value means the cell starts above
  // the view.
  return item->y() - ScrollBarPosition();
}

void TScanIcoBar::LocateItem(int Index) {
  const TScanImageItem* item = GetItems(Index);
  if (!item) return;
  const int top = ItemTop(item);
  const int stripHeight = ClientSize();
  // A cell above the view is scrolled to the top edge. A cell below is scrolled until its bottom
  // meets the bottom edge: with a 400-pixel view and a cell from 350 to 510, over is 110.
  if (top < 0) {
    SetScrollBarPosition(std::max(0, ScrollBarPosition() + top));
    FireScroll();
  } else if (top + kItemShapeHeight > stripHeight) {
    const int over = top + kItemShapeHeight - stripHeight;
    // The scroll is clamped so that the position plus the view height does not pass the content
    // height.
    if (ScrollBarPosition() + over + stripHeight > ScrollBarRange()) {
      SetScrollBarPosition(ScrollBarRange() - stripHeight);
    } else {
      SetScrollBarPosition(ScrollBarPosition() + over);
    }
    FireScroll();
  }
}

void TScanIcoBar::Delete(int Index) {
  TScanImageItem* item = GetItems(Index);
  if (!item) return;
  // Deleting a selected cell clears the viewer.
  if (item->FSelected) ClearViewer();
  for (int i = Index + 1; i < Count(); ++i) {
    // Every later cell moves back one index and into its new grid place.
    --FList[i]->FIndex;
    PlaceItem(FList[i]);
  }
  FList.removeAt(Index);
  ReleaseItem(item);
  UpdateContentSize();
}

void TScanIcoBar::Pack() {
  for (int i = Count() - 1; i >= 0; --i) {
    // The loop walks backwards and checks the count again, because each Delete shortens the list.
    if (i < Count() && FList[i]->FDeleted) Delete(i);
  }
  // When a selection remains after packing, the last cell is selected.
  if (SelectionsCount() > 0 && Count() > 0) FList.last()->SetSelected(true);
}

TScanImageItem* TScanIcoBar::GetItems(int Index) const {
  return Index >= 0 && Index < Count() ? FList[Index] : nullptr;
}

TScanImageItem* TScanIcoBar::GetSelectionsItem(int Index) const {
  // Returns the Index-th selected cell in list order, or null when there are fewer selections.
  int n = 0;
  for (TScanImageItem* item : FList) {
    if (!item->FSelected) continue;
    if (n == Index) return item;
    ++n;
  }
  return nullptr;
}

int TScanIcoBar::SelectionsCount() const {
  return static_cast<int>(std::count_if(FList.begin(), FList.end(),
                                        [](const TScanImageItem* item) { return item->FSelected; }));
}

void TScanIcoBar::SelectAndLocate(int Index) {
  TScanImageItem* item = GetItems(Index);
  if (!item || item->FSelected) return;
  item->SetSelected(true);
  LocateItem(Index);
}

void TScanIcoBar::First() {
  // Navigation works only with exactly one selected cell. SelectAndLocate ignores an index outside
  // the list, so Next on the last cell and Prior on the first do nothing.
  if (SelectionsCount() == 1) SelectAndLocate(0);
}

void TScanIcoBar::Last() {
  if (SelectionsCount() == 1) SelectAndLocate(Count() - 1);
}

void TScanIcoBar::Next() {
  if (SelectionsCount() == 1) SelectAndLocate(GetSelectionsItem(0)->Index() + 1);
}

void TScanIcoBar::Prior() {
  if (SelectionsCount() == 1) SelectAndLocate(GetSelectionsItem(0)->Index() - 1);
}

void TScanIcoBar::ClearSelections() {
  for (int i = Count() - 1; i >= 0; --i) {
    // In single-select mode SetSelected(false) returns without deselecting, so only multi-select
    // clears here.
    if (TScanImageItem* item = GetItems(i); item && item->FSelected) item->SetSelected(false);
  }
}

void TScanIcoBar::SetCtrlDown(bool value) {
  if (value == FCtrlDown) return;
  FCtrlDown = value;
  // Every cell's FDragManual follows this flag, so while Ctrl is held a left press selects instead
  // of dragging.
  for (TScanImageItem* item : FList) item->FDragManual = value;
}

void TScanIcoBar::SetShiftDown(bool value) {
  if (value == FShiftDown) return;
  FShiftDown = value;
  for (TScanImageItem* item : FList) item->FDragManual = value;
}

int TScanIcoBar::ScrollBarPosition() const { return verticalScrollBar()->value(); }

void TScanIcoBar::SetScrollBarPosition(int value) {
  if (value == ScrollBarPosition()) return;
  // The flag stops the valueChanged report, so a change made here fires only through the caller's
  // FireScroll.
  FSettingScroll = true;
  verticalScrollBar()->setValue(value);
  FSettingScroll = false;
}

// The range is the content height, not the scroll bar's maximum; LocateItem clamps against it.
int TScanIcoBar::ScrollBarRange() const { return FContent->height(); }

int TScanIcoBar::ClientSize() const { return viewport()->height(); }

int TScanIcoBar::FirstVisibleIndex() const {
  if (FList.isEmpty()) return -1;
  // The first cell whose bottom is in view: a row partly scrolled out at the
  // top counts from its first column, not from the next row.
  for (int i = 0; i < Count(); ++i) {
    // The answer is one cell before the first cell with any part in view, but never below 0.
    if (ItemTop(FList[i]) + kItemShapeHeight > 0) return std::max(i - 1, 0);
  }
  return 0;
}

int TScanIcoBar::LastVisibleIndex() const {
  if (FList.isEmpty()) return -1;
  for (int i = Count() - 1; i >= 0; --i) {
    // The answer is one cell after the last cell whose top is within the bar's height, capped at
    // the last index.
    if (ItemTop(FList[i]) <= height()) return std::min(i + 1, Count() - 1);
  }
  return 0;
}

void TScanIcoBar::SetIcoBarViewer(TScanIcoBarViewer* viewer) {
  FViewer = viewer;
  // The viewer gets a link back to this strip.
  if (viewer) viewer->SetIconBar(this);
}

void TScanIcoBar::ClearViewer() {
  if (FViewer) FViewer->Clear();
}

void TScanIcoBar::FireScroll() {
  if (OnScroll) OnScroll(this);
}

// ---------------------------------------------------------------------------
// IcoBarKeyWatcher

IcoBarKeyWatcher::IcoBarKeyWatcher(TScanIcoBar* bar) : FBar(bar) {
  // The filter sees every key event of the application.
  if (qApp) qApp->installEventFilter(this);
}

IcoBarKeyWatcher::~IcoBarKeyWatcher() {
  if (qApp) qApp->removeEventFilter(this);
}

bool IcoBarKeyWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (FBar && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (event->type() == QEvent::KeyPress) {
      // A press of any key sets both flags: Ctrl makes Ctrl true and Shift false, and any other
      // key clears both.
      FBar->SetCtrlDown(key == Qt::Key_Control);
      FBar->SetShiftDown(key == Qt::Key_Shift);
    } else if (key == Qt::Key_Control) {
      FBar->SetCtrlDown(false);
    } else if (key == Qt::Key_Shift) {
      FBar->SetShiftDown(false);
    }
  }
  // The events are only watched and go on to their targets.
  return QObject::eventFilter(watched, event);
}

}  // namespace pagrin
