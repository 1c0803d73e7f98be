/*
 * Carries out the controller's view calls on the window's widgets: status panels, categories, the
 * thumbnail strip, the viewer, tabs, the sign box and the modal run. Calls that change widgets
 * whose signals the window listens to set the shared applying_ flag around the change, so the
 * window's handlers ignore the signals. Indices that match no widget are ignored. ShowModal runs a
 * local event loop that EndModal ends.
 */
#include "WindowView.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

#include "EventGuard.h"
#include "QtText.h"
#include "UGroupBar.h"
#include "UMyImageButton.h"
#include "UScanIcoBar.h"
#include "UScanImageViewer.h"
#include "WidgetResources.h"
#include "WorkbenchController.h"

namespace pagrin {
namespace {

// The page-number edit's place from its cell's top-left corner (over the
// cell's page number).
constexpr int kPositionEditLeft = 12;
// Added to the cell's top-left in the strip's viewport.
constexpr int kPositionEditTop = 120;

}  // namespace

WindowView::WindowView(QWidget& window, WorkbenchWindowWidgets& widgets, bool& applying,
                       WireCategoryItem wireCategoryItem)
    : window_(window),
      ui_(widgets),
      applying_(applying),
      wireCategoryItem_(std::move(wireCategoryItem)) {}

void WindowView::SetStatusText(int panel, const std::string& text) {
  // Only panels 0, 1 and 2 exist; any other index is ignored.
  if (panel < 0 || panel > 2) return;
  ui_.StatusPanels[panel]->setText(Q(text));
  // Panel 2's colour is worked out again from its new text.
  if (panel == 2) ShowSignStatusColour();
}

void WindowView::ShowSignStatusColour() {
  QColor colour = Qt::black;
  switch (workbench::SignStatusColour(ui_.StatusPanels[2]->text().toStdString())) {
    case workbench::StatusColour::kBlue: colour = Qt::blue; break;
    case workbench::StatusColour::kGreen: colour = QColor(0, 128, 0); break;
    case workbench::StatusColour::kRed: colour = Qt::red; break;
    case workbench::StatusColour::kBlack: break;
  }
  QPalette pal = ui_.StatusPanels[2]->palette();
  pal.setColor(QPalette::WindowText, colour);
  ui_.StatusPanels[2]->setPalette(pal);
}

void WindowView::SetCategories(const std::vector<workbench::CategoryItem>& items, int active) {
  // applying_ covers the whole clear and rebuild; each new item gets its drag-over handler from
  // wireCategoryItem_.
  applying_ = true;
  ui_.FGroupBar->Clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    TBarItem* item = ui_.FGroupBar->Add(static_cast<int>(i));
    item->SetItemText(Q(items[i].text));
    item->SetMouseEnterPic(QPixmap(kBarItemMovePicture));
    item->SetMouseLeavePic(QPixmap(kBarItemLeavePicture));
    item->setVisible(items[i].visible);
    wireCategoryItem_(*item);
  }
  applying_ = false;
  // A negative active leaves the choice to the bar itself.
  if (active >= 0) SetActiveCategory(active);
}

void WindowView::SetCategoryText(int index, const std::string& text) {
  // GetItems gives null for an index with no item, and then nothing changes.
  if (TBarItem* item = ui_.FGroupBar->GetItems(index)) item->SetItemText(Q(text));
}

void WindowView::SetCategoryVisible(int index, bool visible) {
  if (TBarItem* item = ui_.FGroupBar->GetItems(index)) item->setVisible(visible);
}

void WindowView::SetCategoryCount(int index, int) {
  // The header counts the store's records itself.
  if (TBarItem* item = ui_.FGroupBar->GetItems(index)) item->ShowCount();
}

void WindowView::SetActiveCategory(int index) {
  TBarItem* item = ui_.FGroupBar->GetItems(index);
  if (item == nullptr) return;
  applying_ = true;
  // Clicks only when the item is not already active; the bar is aligned in either case.
  if (ui_.FGroupBar->ActiveItem() != item) item->Click();
  ui_.FGroupBar->SetBarAlign(index);
  applying_ = false;
}

void WindowView::SetFileTypeChoice(const workbench::FileTypeChoice& choice) {
  applying_ = true;
  ui_.cmbFileTypes->clear();
  for (const std::string& name : choice.names) ui_.cmbFileTypes->addItem(Q(name));
  ui_.cmbFileTypes->setEditable(choice.editable);
  // An editable box shows free text; otherwise itemIndex is chosen, but only when there are names.
  if (choice.editable)
    ui_.cmbFileTypes->setEditText(Q(choice.text));
  else if (!choice.names.empty())
    ui_.cmbFileTypes->setCurrentIndex(choice.itemIndex);
  ui_.pnl_FileType->setVisible(choice.panelVisible);
  applying_ = false;
}

void WindowView::SetStripCells(const std::vector<workbench::StripCell>& cells) {
  applying_ = true;
  // The strip is rebuilt with one cell per entry.
  ui_.FIcoBar->Clear();
  ui_.FIcoBar->InitItems(static_cast<int>(cells.size()));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    TScanImageItem* item = ui_.FIcoBar->GetItems(static_cast<int>(i));
    item->SetOldBmpIndex(cells[i].oldBmpIndex);
    item->SetSelected(cells[i].selected);
    item->SetDeleted(cells[i].deleted);
  }
  // Cells are shown only after every cell's state is set.
  ui_.FIcoBar->ShowItems();
  applying_ = false;
}

void WindowView::AppendStripCell(const workbench::StripCell& cell) {
  applying_ = true;
  TScanImageItem* item = ui_.FIcoBar->Add();
  item->SetOldBmpIndex(cell.oldBmpIndex);
  item->SetSelected(cell.selected);
  item->SetDeleted(cell.deleted);
  applying_ = false;
}

void WindowView::SetStripCell(int index, const workbench::StripCell& cell) {
  TScanImageItem* item = ui_.FIcoBar->GetItems(index);
  if (item == nullptr) return;
  applying_ = true;
  item->SetOldBmpIndex(cell.oldBmpIndex);
  item->SetSelected(cell.selected);
  item->SetDeleted(cell.deleted);
  applying_ = false;
}

void WindowView::SetStripThumbnail(int index, const Bitmap& ico) {
  // An index outside the strip is ignored.
  if (index >= 0 && index < ui_.FIcoBar->Count()) ui_.FIcoBar->DrawIco(index, ico);
}

void WindowView::LocateStripCell(int index) {
  applying_ = true;
  ui_.FIcoBar->LocateItem(index);
  applying_ = false;
}

void WindowView::SetStripModifiers(bool ctrl, bool shift) {
  ui_.FIcoBar->SetCtrlDown(ctrl);
  ui_.FIcoBar->SetShiftDown(shift);
}

std::pair<int, int> WindowView::VisibleStripRange() const {
  // An empty strip gives {0, -1}, an empty range, so a loop from first to last does nothing.
  if (ui_.FIcoBar->Count() == 0) return {0, -1};
  return {ui_.FIcoBar->FirstVisibleIndex(), ui_.FIcoBar->LastVisibleIndex()};
}

int WindowView::StripScrollPosition() const { return ui_.FIcoBar->ScrollBarPosition(); }

void WindowView::SetStripScrollPosition(int position) {
  applying_ = true;
  ui_.FIcoBar->SetScrollBarPosition(position);
  applying_ = false;
}

void WindowView::ShowPositionEdit(int cellIndex) {
  TScanImageItem* item = ui_.FIcoBar->GetItems(cellIndex);
  // A cell index with no cell hides the edit.
  if (item == nullptr) {
    ui_.editPosition->setVisible(false);
    return;
  }
  // Shows the 1-based page number: cell 0 shows "1".
  ui_.editPosition->setText(QString::number(cellIndex + 1));
  const QPoint at = item->mapTo(ui_.FIcoBar->viewport(), QPoint(0, 0));
  // For example, a cell at (200, 0) puts the edit at (212, 120).
  ui_.editPosition->move(at.x() + kPositionEditLeft, at.y() + kPositionEditTop);
  ui_.editPosition->setVisible(true);
  ui_.editPosition->raise();
  ui_.editPosition->setFocus();
  ui_.editPosition->selectAll();
}

void WindowView::SetPageJumpText(const std::string& text) { ui_.Edit1->setText(Q(text)); }

void WindowView::ShowPage(const SharedBitmap& page, TViewMode mode, double zoom,
                            std::optional<workbench::ImagePos> pos) {
  ui_.FIcoBarViewer->DisplayBitmap(page);
  SetViewMode(mode);
  // The zoom only applies in custom mode.
  if (mode == vmCustom) ui_.FIcoBarViewer->SetZoomPer(zoom);
  if (pos) ui_.FIcoBarViewer->SetLeftTop(pos->left, pos->top);
}

void WindowView::ClearViewer() { ui_.FIcoBarViewer->Clear(); }

void WindowView::SetViewMode(TViewMode mode) {
  ui_.FIcoBarViewer->SetViewMode(mode);
}

workbench::ImagePos WindowView::ViewerImagePos() const {
  const QWidget* image = ui_.FIcoBarViewer->BitmapOwner();
  // The position of the widget holding the bitmap, inside its parent.
  return {image->x(), image->y()};
}

void WindowView::SetPagesVisible(bool visible) {
  ui_.FIcoBarViewer->setVisible(visible);
  ui_.FIcoBar->setVisible(visible);
}

void WindowView::SetTabs(const std::vector<std::string>& titles, int active) {
  applying_ = true;
  while (ui_.pgList->count() > 0) ui_.pgList->removeTab(ui_.pgList->count() - 1);
  for (const std::string& title : titles) ui_.pgList->addTab(Q(title));
  if (active >= 0 && active < ui_.pgList->count()) ui_.pgList->setCurrentIndex(active);
  applying_ = false;
  // The sheet tabs are shown only when there are two or more.
  ui_.panelSheet->setVisible(ui_.pgList->count() > 1);
}

void WindowView::SetToolbarVisible(bool visible) { ui_.PanelToolbar->setVisible(visible); }

void WindowView::SetScanSaveEnabled(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(ui_.btnScan), static_cast<QWidget*>(ui_.btnSave),
                     static_cast<QWidget*>(ui_.Label1), static_cast<QWidget*>(ui_.Label10)})
    w->setEnabled(enabled);
}

void WindowView::ShowModal() {
  // Hidden first because Qt applies a modality change to a shown window only after it is hidden
  // and shown again.
  if (window_.isVisible()) window_.hide();
  window_.setWindowModality(Qt::ApplicationModal);
  window_.showMaximized();
  QEventLoop loop;
  // The pointer lets EndModal quit this loop; it is cleared once the loop returns.
  modalLoop_ = &loop;
  loop.exec();
  modalLoop_ = nullptr;
  window_.hide();
}

void WindowView::EndModal() {
  // Does nothing while no modal loop runs.
  if (modalLoop_ != nullptr) modalLoop_->quit();
}

void WindowView::CloseWindow() { window_.close(); }

void WindowView::ShowModalPosting(std::function<void()> posted) {
  // A zero-delay timer fires only once the modal loop below is running, so the posted work runs
  // inside the loop, guarded.
  QTimer::singleShot(0, &window_, [posted = std::move(posted)] { RunGuarded(posted); });
  ShowModal();
}

void WindowView::ShowModeless() {
  window_.setWindowModality(Qt::NonModal);
  window_.showMaximized();
}

void WindowView::ShowSignBox(const workbench::SignBoxTexts& texts) {
  ui_.labSignStatus->setText(Q(texts.status));
  ui_.LabSignOwner->setText(Q(texts.owner));
  ui_.LabSignBDate->setText(Q(texts.validFrom));
  ui_.LabSignEDate->setText(Q(texts.validTo));
  ui_.LabSignTime->setText(Q(texts.signTime));
  // Placed before it is shown, so it never appears at its old place.
  PlaceSignBox();
  ui_.PanelSign->setVisible(true);
}

void WindowView::HideSignBox() { ui_.PanelSign->setVisible(false); }

void WindowView::PlaceSignBox() {
  // Right and bottom edges on Panel1's.
  ui_.PanelSign->adjustSize();
  const QPoint bottomRight =
      ui_.Panel1->mapTo(&window_, QPoint(ui_.Panel1->width(), ui_.Panel1->height()));
  // For example, a Panel1 corner at (800, 500) and a 200 by 100 box put the box at (600, 400).
  ui_.PanelSign->move(bottomRight.x() - ui_.PanelSign->width(),
                      bottomRight.y() - ui_.PanelSign->height());
  ui_.PanelSign->raise();
}

void WindowView::SetSaveCaption(const std::string& text) {
  ui_.Label10->setText(Q(text));
  ui_.Label10->adjustSize();
  // Centres the caption under btnSave, in the same way as the clear caption under btnClose.
  ui_.Label10->move(ui_.btnSave->x() + (ui_.btnSave->width() - ui_.Label10->width()) / 2,
                    ui_.Label10->y());
}

}  // namespace pagrin
