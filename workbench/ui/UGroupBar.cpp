/*
 * Stacks clickable category headers (TBarItem) inside a TGroupBar that always covers its parent
 * widget. Headers up to the active one stack from the top and the rest from the bottom. Every
 * other child widget fills the gap between the two stacks. Clicking a header runs its own handler,
 * then makes it active, moves the split to it and reports the change through OnItemChange. Each
 * header shows a caption and a count of the pages in the shared store whose category tag equals
 * its index. The captions share one left edge, which MaxLblWidth recomputes from the widest
 * caption.
 */
#include "UGroupBar.h"

#include <QChildEvent>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>

#include "Errors.h"
#include "EventGuard.h"
#include "UScanOriginalImg.h"
#include "SongFont.h"

namespace pagrin {
namespace {

// Auto-sized label: as wide as its text, as high as its font.
void FitLabel(QLabel* label) {
  const QFontMetrics metrics(label->font());
  // The width is the advance of the current text, so FitLabel has to run again after each setText.
  label->resize(metrics.horizontalAdvance(label->text()), metrics.height());
}

QLabel* MakeLabel(QWidget* parent, const char* name, int pointSize, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(SongFontPt(pointSize));
  // The label paints no background, so the header's picture shows through behind the text.
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setAutoFillBackground(false);
  label->setContentsMargins(0, 0, 0, 0);
  FitLabel(label);
  return label;
}

// Takes a header out of use at once; it is freed when control returns to
// the event loop, so that a handler running on it can still return safely.
void Release(TBarItem* item) {
  item->hide();
  item->setObjectName(QString());
  // The callbacks are cleared first, so a mouse event still queued for the hidden header cannot
  // reach its handlers before deleteLater frees it.
  item->OnBarItemClick = nullptr;
  item->OnBarDragover = nullptr;
  item->deleteLater();
}

}  // namespace

// ---------------------------------------------------------------------------
// TBarItem

TBarItem::TBarItem(QWidget* owner, int Index) : QWidget(owner), FItemIndex(Index) {
  setObjectName(QStringLiteral("Pnl_%1").arg(Index));
  // This is only a first size; the group bar's LayoutStacks sets the real geometry.
  resize(owner ? owner->width() : 0, kHeight);
  Flbl_Capiton = MakeLabel(this, "Flbl_Capiton", 10, QString());
  Flbl_Count = MakeLabel(this, "Flbl_Count", 9, QStringLiteral("[0]"));
  // Both labels are centred vertically in the header; the count sits 2 pixels lower than exact
  // centring.
  Flbl_Capiton->move(Flbl_Capiton->x(), (kHeight - Flbl_Capiton->height()) / 2);
  Flbl_Count->move(Flbl_Count->x(), (kHeight - Flbl_Count->height()) / 2 + 2);
}

void TBarItem::SetItemText(const QString& text) {
  FItemText = text;
  ShowFullCaption();
  // The captions share one left edge, from the widest: lay them out again.
  if (FGroupBar) FGroupBar->MaxLblWidth();
}

void TBarItem::ShowFullCaption() {
  Flbl_Capiton->setText(FItemText);
  FitLabel(Flbl_Capiton);
  setToolTip(QString());
  FElided = false;
}

void TBarItem::ElideCaption(int width) {
  const QFontMetrics metrics(Flbl_Capiton->font());
  Flbl_Capiton->setText(metrics.elidedText(FItemText, Qt::ElideRight, width));
  // The elided label is fixed at the limit width rather than at its text width, so the
  // widest-caption check in MaxLblWidth sees exactly the limit.
  Flbl_Capiton->resize(width, Flbl_Capiton->height());
  setToolTip(FItemText);
  FElided = true;
}

// Counts the store's pages tagged with this header's index, scanning the whole store on each call.
// It throws when the header is detached or the bar has no store.
int TBarItem::Count() const {
  const TScanOriginalImg* store = FGroupBar ? FGroupBar->Imglist() : nullptr;
  if (!store) throw EToolkitError("内存出错");
  int n = 0;
  for (int i = 0; i < store->Count(); ++i) {
    if (store->GetItems(i)->FCategoryTag == FItemIndex) ++n;
  }
  return n;
}

void TBarItem::ShowCount() {
  Flbl_Count->setText(QStringLiteral("[%1]").arg(Count()));
  FitLabel(Flbl_Count);
}

void TBarItem::SetMouseEnterPic(const QPixmap& pic) {
  FMouseEnterPic = pic;
  // A repaint is needed only while the hover picture is the one on screen.
  if (FHover) update();
}

void TBarItem::SetMouseLeavePic(const QPixmap& pic) {
  FMouseLeavePic = pic;
  // Setting the normal picture also resets the hover state, so the header shows that picture until
  // the mouse enters again.
  FHover = false;
  update();
}

void TBarItem::Click() {
  // Throws while the bar has no active header; Add sets one when the first header arrives, and
  // deleting the active header clears it.
  if (!FGroupBar || !FGroupBar->ActiveItem()) throw EToolkitError("TGroupBar.ActiveItem 值为空");
  FGroupBar->ItemClicked(this);
}

bool TBarItem::DoDragOver(QObject* Source, QWidget* Part, QPoint Pos, TDragState State) {
  if (!OnBarDragover) return false;
  bool accept = true;
  // The handler may set accept to false; without a handler the header refuses the drag.
  OnBarDragover(this, Source, Pos.x(), Pos.y(), State, accept);
  (void)Part;
  return accept;
}

void TBarItem::DoDragDrop(QObject*, QWidget*, QPoint) {
  // A header has no drop handler: the end of the drag moves the pages.
}

void TBarItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap& picture = FHover ? FMouseEnterPic : FMouseLeavePic;
  if (picture.isNull()) {
    painter.fillRect(rect(), palette().window());
  } else {
    painter.drawPixmap(rect(), picture);
  }
}

void TBarItem::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  FHover = true;
  update();
}

void TBarItem::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  FHover = false;
  update();
}

void TBarItem::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) FPressed = true;
}

void TBarItem::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !FPressed) return;
  FPressed = false;
  // A click needs a left press on this header and a left release inside it; a release dragged
  // outside only resets FPressed.
  if (rect().contains(event->position().toPoint())) RunGuarded([this] { Click(); });
}

// ---------------------------------------------------------------------------
// TGroupBar

TGroupBar::TGroupBar(QWidget* owner, TScanOriginalImg* Imglist) : QWidget(owner), FImglist(Imglist) {
  setObjectName(QStringLiteral("TGroupBar"));
  if (owner) {
    setGeometry(owner->rect());
    // Following the parent's resize events keeps the bar covering the parent's whole rect.
    owner->installEventFilter(this);
  }
}

TGroupBar::~TGroupBar() {
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  while (!Flist.isEmpty()) delete Flist.takeLast();
}

bool TGroupBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void TGroupBar::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // A new child widget is placed into the gap between the stacks at once.
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
    LayoutStacks();
  }
}

TBarItem* TGroupBar::Add(int Index) {
  auto* item = new TBarItem(this, Index);
  Flist.append(item);
  item->FGroupBar = this;
  // MaxLblWidth runs with the new header already in Flist, so it lays out every caption including
  // the new one.
  item->Flbl_Capiton->resize(MaxLblWidth(), item->Flbl_Capiton->height());
  // The first header added becomes the active one; later additions leave the active header
  // unchanged.
  if (!FActiveItem) FActiveItem = item;
  LayoutStacks();
  item->show();
  return item;
}

void TGroupBar::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Each header after the removed one has its index lowered by one before the removal.
  for (int i = Index + 1; i < Count(); ++i) Flist[i]->SetItemIndex(Flist[i]->ItemIndex() - 1);
  TBarItem* item = Flist.takeAt(Index);
  // Removing the active header leaves none active, so Click throws until another header is set
  // active.
  if (item == FActiveItem) FActiveItem = nullptr;
  item->FGroupBar = nullptr;
  Release(item);
  LayoutStacks();
}

void TGroupBar::Clear() {
  // Deleting from the end means the remaining positions do not shift during the loop.
  for (int i = Count() - 1; i >= 0; --i) Delete(i);
}

TBarItem* TGroupBar::GetItems(int Index) const {
  return Index >= 0 && Index < Count() ? Flist[Index] : nullptr;
}

// Headers 0..index go on the top stack and the rest on the bottom stack. For example, with four
// headers and index 1, headers 0 and 1 sit at the top and 2 and 3 at the bottom.
void TGroupBar::SetBarAlign(int index) {
  if (index < 0 || index >= Count()) throw EToolkitError("数组越界");
  for (int i = 0; i <= index; ++i) Flist[i]->FAlignBottom = false;
  for (int i = Count() - 1; i > index; --i) Flist[i]->FAlignBottom = true;
  LayoutStacks();
}

void TGroupBar::SetBarWidth(int value) {
  if (value == FBarWidth) return;
  FBarWidth = value;
  MaxLblWidth();
}

// A caption that would reach into its count is shortened with "…" (the full
// name becomes the header's tooltip): the widest caption then ends
// kCaptionCountGap pixels before the counts.
int TGroupBar::MaxLblWidth() {
  // Full captions are restored first, so the widest one is measured from the real text and not
  // from an earlier elision.
  for (TBarItem* item : Flist)
    if (item->FElided) item->ShowFullCaption();
  int widest = 0;
  for (const TBarItem* item : Flist) widest = std::max(widest, item->Flbl_Capiton->width());
  const int limit = CaptionWidthLimit();
  if (limit > 0 && widest > limit) {
    for (TBarItem* item : Flist)
      if (item->Flbl_Capiton->width() > limit) item->ElideCaption(limit);
    widest = limit;
  }
  for (TBarItem* item : Flist) {
    // Every caption starts at the same x, centring the widest one and then shifting it
    // kCaptionLeftShift pixels left; the counts sit a fixed kCaptionCountOffset in from the right
    // edge.
    item->Flbl_Capiton->move((width() - widest) / 2 - kCaptionLeftShift, item->Flbl_Capiton->y());
    item->Flbl_Count->move(width() - kCountRightOffset, item->Flbl_Count->y());
  }
  return widest;
}

// The widest caption at (width - w) / 2 - 10 ends kCaptionCountGap before the
// counts at width - 40 when w = width - 60 - 2 * kCaptionCountGap.
int TGroupBar::CaptionWidthLimit() const {
  // With the shifts of 10 and 40 given above, a 300-pixel bar allows captions of 240 pixels less
  // twice kCaptionCountGap. A result of 0 or less turns elision off in MaxLblWidth.
  return width() - 2 * (kCountRightOffset - kCaptionLeftShift) - 2 * kCaptionCountGap;
}

void TGroupBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // SetBarWidth does nothing when the width is unchanged, so captions are only laid out again when
  // the width changes.
  SetBarWidth(width());
  LayoutStacks();
}

void TGroupBar::LayoutStacks() {
  // Top headers go down in list order and bottom headers go up from the bottom edge in reverse
  // order, so both stacks keep list order on screen.
  int top = 0;
  for (TBarItem* item : Flist) {
    if (item->FAlignBottom) continue;
    item->setGeometry(0, top, width(), TBarItem::kHeight);
    top += TBarItem::kHeight;
  }
  int bottom = height();
  for (int i = Count() - 1; i >= 0; --i) {
    TBarItem* item = Flist[i];
    if (!item->FAlignBottom) continue;
    bottom -= TBarItem::kHeight;
    item->setGeometry(0, bottom, width(), TBarItem::kHeight);
  }
  // If the headers are taller than the bar, the gap gets height 0 instead of a negative height.
  const QRect middle(0, top, width(), std::max(0, bottom - top));
  for (QObject* child : children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // Headers and separate top-level windows are left out; every other child widget is given the
    // whole gap.
    if (!widget || qobject_cast<TBarItem*>(widget) || widget->isWindow()) continue;
    widget->setGeometry(middle);
  }
}

void TGroupBar::ItemClicked(TBarItem* item) {
  // The click handler may delete this header. The QPointer catches a header that was freed, and
  // the FGroupBar check catches one released by Delete that deleteLater has not yet freed.
  const QPointer<TBarItem> alive(item);
  if (item->OnBarItemClick) item->OnBarItemClick(item);
  // Clicking the header that is already active runs only its own handler.
  if (!alive || item->FGroupBar != this || item == FActiveItem) return;
  SetBarAlign(item->ItemIndex());
  // oldIndex is -1 when no header was active.
  const int oldIndex = FActiveItem ? FActiveItem->ItemIndex() : -1;
  FActiveItem = item;
  if (OnItemChange) OnItemChange(item, oldIndex, item->ItemIndex());
}

}  // namespace pagrin
