// The category bar: one 27-pixel header per document category, stacked as an
// accordion. The active header and all headers before it stack at the top in
// index order, the later ones at the bottom in index order (the last lowest),
// and the space between belongs to the active category: every child of the bar
// that is not a header (the thumbnail strip) fills it. A header shows the
// category's name and, in brackets, how many pages the scanned-page store holds
// for it. Clicking a header makes its category active; thumbnails dragged over
// a header ask the bar's owner whether they may move there.
#pragma once

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include "DragDrop.h"

namespace pagrin {

class TScanOriginalImg;
class TGroupBar;

// One header.
class TBarItem : public QWidget, public DragControl {
  Q_OBJECT
  Q_PROPERTY(int ItemIndex READ ItemIndex)
  Q_PROPERTY(QString ItemText READ ItemText WRITE SetItemText)

 public:
  static constexpr int kHeight = 27;

  // A header of the bar `owner`, named "Pnl_<Index>" for good (the name keeps
  // its number when later headers are renumbered).
  TBarItem(QWidget* owner, int Index);

  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int value) { FItemIndex = value; }
  // The category name. The caption label shows it whole, or shortened with
  // "…" when it would run into the count; the header's tooltip then holds it.
  QString ItemText() const { return FItemText; }
  void SetItemText(const QString& text);

  // Records of the page store with this category tag, pages marked deleted
  // included. Raises "内存出错" when the bar has no page store.
  int Count() const;
  // Shows "[Count]" in the count label.
  void ShowCount();

  // The hover picture and the normal picture (shown at once), stretched over the header.
  void SetMouseEnterPic(const QPixmap& pic);
  void SetMouseLeavePic(const QPixmap& pic);

  QLabel* CaptionLabel() const { return Flbl_Capiton; }
  QLabel* CountLabel() const { return Flbl_Count; }
  TGroupBar* GroupBar() const { return FGroupBar; }

  // What a click on the header or any part of it does. Raises
  // "TGroupBar.ActiveItem 值为空" when the bar has no active header.
  void Click();

  // Fired on every click, before the active category changes.
  std::function<void(TBarItem* Sender)> OnBarItemClick;
  // Drag-over of the header or any of its parts, with the header as sender.
  TDragOverEvent OnBarDragover;

  bool DoDragOver(QObject* Source, QWidget* Part, QPoint Pos, TDragState State) override;
  void DoDragDrop(QObject* Source, QWidget* Part, QPoint Pos) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class TGroupBar;

  // The whole name, as wide as its text, without a tooltip.
  void ShowFullCaption();
  // The name shortened to `width` pixels, whole in the tooltip.
  void ElideCaption(int width);

  TGroupBar* FGroupBar = nullptr;
  int FItemIndex;
  QString FItemText;
  bool FElided = false;
  QPixmap FMouseEnterPic;
  QPixmap FMouseLeavePic;
  bool FHover = false;
  bool FPressed = false;
  QLabel* Flbl_Capiton;
  QLabel* Flbl_Count;
  bool FAlignBottom = false;  // stacked at the bottom (else at the top)
};

class TGroupBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Count READ Count)
  Q_PROPERTY(pagrin::TBarItem* ActiveItem READ ActiveItem)
  Q_PROPERTY(int BarWidth READ BarWidth WRITE SetBarWidth)

 public:
  // A bar on `owner` that fills it and follows its size; `Imglist` is the
  // page store the headers count from (not owned; may be null).
  TGroupBar(QWidget* owner, TScanOriginalImg* Imglist);
  ~TGroupBar() override;

  // Appends a header with that item index; the first header added to a bar
  // without an active one becomes active.
  TBarItem* Add(int Index);
  // Out of range: nothing. Else later headers are renumbered down by one and
  // the header goes (and with it the active item when it was the one).
  void Delete(int Index);
  // Deletes every header, last to first.
  void Clear();
  // Accordion with the header at index as the last one at the top. Raises
  // "数组越界" for an index outside 0..Count-1.
  void SetBarAlign(int index);
  // The header at Index, or null.
  TBarItem* GetItems(int Index) const;

  int Count() const { return static_cast<int>(Flist.size()); }
  TBarItem* ActiveItem() const { return FActiveItem; }
  TScanOriginalImg* Imglist() const { return FImglist; }

  // Width the labels were last laid out for; a new value lays them out.
  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int value);
  // Widest caption label; lays the labels out for it: captions at
  // (width - widest) / 2 - 10, counts at width - 40. Captions wider than
  // CaptionWidthLimit() are shortened to it first.
  int MaxLblWidth();
  // The widest a caption may be so that it ends kCaptionCountGap pixels
  // before the counts.
  int CaptionWidthLimit() const;

  static constexpr int kCaptionLeftShift = 10;
  static constexpr int kCountRightOffset = 40;
  static constexpr int kCaptionCountGap = 4;

  // Fired after the active category changed; Sender is the new active header.
  std::function<void(TBarItem* Sender, int OldIndex, int NewIndex)> OnItemChange;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  friend class TBarItem;

  // Places the two stacks of headers and gives the rest to the other children.
  void LayoutStacks();
  void ItemClicked(TBarItem* item);

  TScanOriginalImg* FImglist;
  QList<TBarItem*> Flist;
  TBarItem* FActiveItem = nullptr;
  int FBarWidth = 0;
};

}  // namespace pagrin
