// Page editing and navigation: selection, view modes, turns, delete marks,
// page numbers, moves to other categories, the drag decisions and Ctrl/Shift.
#include <algorithm>

#include "Errors.h"
#include "UMyGraphicFunc.h"
#include "WorkbenchController.h"

namespace pagrin::workbench {

namespace {

constexpr const char* kSelectFirst = "请先选择缩图";
constexpr const char* kNoMultiTurn = "旋转操作不能多选，请确认";
constexpr const char* kBadPageNumber = "请输入正确的页码";
constexpr const char* kNoSuchPage = "不存在该页";

// The whole text as a decimal (or "$" hexadecimal) integer; nullopt otherwise.
std::optional<int> ReadInteger(const std::string& text) {
  try {
    return NativeStrToInt(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

// Each cell is marked selected exactly when its index appears in selection. The page is shown only
// if the clicked cell ended up selected. For example, a Ctrl-click that deselects cell 3 shows
// nothing.
void TWorkbenchController::IcoBarItemChanged(int cellIndex, const std::vector<int>& selection) {
  if (busy_) return;
  for (std::size_t i = 0; i < cells_.size(); ++i)
    cells_[i].selected =
        std::find(selection.begin(), selection.end(), static_cast<int>(i)) != selection.end();
  if (cellIndex >= 0 && cellIndex < static_cast<int>(cells_.size()) &&
      cells_[static_cast<std::size_t>(cellIndex)].selected)
    ShowSelectedPage(cellIndex);
}

// The view switches mode before the record is updated. The record keeps the mode, and for
// fit-width and original size also the image position the viewer reports.
void TWorkbenchController::SetViewMode(TViewMode mode) {
  const int selected = SingleSelection();
  if (busy_ || selected < 0) return;
  ports_.view.SetViewMode(mode);
  TImgRec* rec = RecordOfCell(selected);
  if (rec == nullptr) return;
  rec->FViewMode = mode;
  if (mode == vmFitWidth || mode == vmOrgSize) {
    const ImagePos pos = ports_.view.ViewerImagePos();
    rec->BarImgLeft = pos.left;
    rec->BarImgTop = pos.top;
  }
}

void TWorkbenchController::ViewerImageMouseUp() {
  TImgRec* rec = RecordOfCell(SingleSelection());
  if (busy_ || rec == nullptr) return;
  const ImagePos pos = ports_.view.ViewerImagePos();
  rec->BarImgLeft = pos.left;
  rec->BarImgTop = pos.top;
}

// Exactly one cell must be selected; none or several gives a warning. If TurnBitmap fails, the
// page, the record and the view are all left as they were.
void TWorkbenchController::RotateSelectedPage(int clockwiseQuarterTurns) {
  if (busy_ || cells_.empty()) return;
  const std::vector<int> selected = SelectedCells();
  if (selected.empty()) {
    ports_.prompts.ShowMsg(PromptKind::kWarning, kSelectFirst);
    return;
  }
  if (selected.size() > 1) {
    ports_.prompts.ShowMsg(PromptKind::kWarning, kNoMultiTurn);
    return;
  }
  const int index = selected.front();
  TImgRec* rec = RecordOfCell(index);
  TVuZUVDoc* doc = docs_.ActiveDoc();
  UVuZUVDocs::TVuZUVPage* page = doc != nullptr ? doc->Pages(index) : nullptr;
  if (rec == nullptr || page == nullptr || page->ScanedBmp() == nullptr) return;
  Bitmap turned;
  if (!TurnBitmap(*page->ScanedBmp(), clockwiseQuarterTurns, turned)) return;
  // The turned page replaces the scan in the document and in the store alike.
  const SharedBitmap shared = ShareBitmap(std::move(turned));
  page->SetScanedBmp(shared);
  rec->ChangeBmp(shared);
  // The strip's thumbnail is replaced only when the icon could be regenerated.
  if (page->GetIco(true, 1, true)) ports_.view.SetStripThumbnail(index, page->IcoBmp());
  ShowSelectedPage(index);
  // The position is read again after the turned page is shown, so the record matches the new
  // image.
  const ImagePos pos = ports_.view.ViewerImagePos();
  rec->BarImgLeft = pos.left;
  rec->BarImgTop = pos.top;
  PageStoreChanged();
}

// The delete mark is kept in three places at once: the strip cell, the document page and the store
// record. There is no bounds check here; callers pass the index of a selected cell.
void TWorkbenchController::SetDeleted(int cellIndex, bool deleted) {
  StripCell cell = cells_[static_cast<std::size_t>(cellIndex)];
  cell.deleted = deleted;
  SetCell(cellIndex, cell);
  TVuZUVDoc* doc = docs_.ActiveDoc();
  if (doc != nullptr && doc->Pages(cellIndex) != nullptr) doc->Pages(cellIndex)->Deleted = deleted;
  if (TImgRec* rec = RecordOfCell(cellIndex)) rec->Fdeleted = deleted;
  PageStoreChanged();
}

void TWorkbenchController::DeleteOne() {
  const int selected = SingleSelection();
  if (busy_ || selected < 0 || cells_[static_cast<std::size_t>(selected)].deleted) return;
  SetDeleted(selected, true);
}

void TWorkbenchController::UnDeleteOne() {
  const int selected = SingleSelection();
  if (busy_ || selected < 0 || !cells_[static_cast<std::size_t>(selected)].deleted) return;
  SetDeleted(selected, false);
}

void TWorkbenchController::PopDelete() {
  if (busy_) return;
  const std::vector<int> selected = SelectedCells();
  // Walked from the last selected cell to the first; cells already marked are skipped.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (!cells_[static_cast<std::size_t>(*it)].deleted) SetDeleted(*it, true);
}

void TWorkbenchController::PopUnDelete() {
  if (busy_) return;
  const std::vector<int> selected = SelectedCells();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (cells_[static_cast<std::size_t>(*it)].deleted) SetDeleted(*it, false);
}

void TWorkbenchController::PopChangeIndex() {
  const int selected = SingleSelection();
  if (busy_ || selected < 0) return;
  ports_.view.ShowPositionEdit(selected);
}

// newPageNo counts from 1, while the document's MoveItem counts from 0. The pages are hidden
// during the reload and shown again even if the reload throws, after which the exception is
// rethrown.
void TWorkbenchController::MoveCellToPage(int cellIndex, int newPageNo) {
  TImgRec* rec = RecordOfCell(cellIndex);
  if (rec == nullptr) return;
  store_.ChangePageNo(*rec, newPageNo, rec->FCategoryTag);
  if (TVuZUVDoc* doc = docs_.ActiveDoc()) doc->MoveItem(cellIndex, newPageNo - 1);
  PageStoreChanged();
  ports_.view.SetPagesVisible(false);
  try {
    ReloadActiveCategory(rec->FIdx);
  } catch (...) {
    ports_.view.SetPagesVisible(true);
    throw;
  }
  ports_.view.SetPagesVisible(true);
}

bool TWorkbenchController::ChangePageNumber(const std::string& text) {
  const int selected = SingleSelection();
  if (busy_ || selected < 0) return false;
  const std::optional<int> n = ReadInteger(text);
  if (!n) return false;
  // An out-of-range number still closes the editor and returns true, but moves nothing. For
  // example, "7" with 5 cells. False means busy, no single selection, or text that is not an
  // integer.
  if (*n >= 1 && *n <= static_cast<int>(cells_.size())) MoveCellToPage(selected, *n);
  ports_.view.ShowPositionEdit(-1);
  return true;
}

void TWorkbenchController::JumpToPage(const std::string& text) {
  const int selected = SingleSelection();
  if (busy_ || selected < 0) return;
  const std::optional<int> n = ReadInteger(text);
  if (!n) {
    ports_.prompts.ShowMsg(PromptKind::kWarning, kBadPageNumber);
    return;
  }
  if (*n < 1 || *n > static_cast<int>(cells_.size())) {
    ports_.prompts.ShowMsg(PromptKind::kWarning, kNoSuchPage);
    return;
  }
  // The number counts from 1: "3" selects cell 2. The page already selected is not selected again.
  if (*n - 1 != selected) SelectOnly(*n - 1);
}

void TWorkbenchController::First() {
  // Does nothing on cell 0 or without a single selection.
  if (!busy_ && SingleSelection() > 0) SelectOnly(0);
}

void TWorkbenchController::Prior() {
  const int selected = SingleSelection();
  if (!busy_ && selected > 0) SelectOnly(selected - 1);
}

void TWorkbenchController::Next() {
  const int selected = SingleSelection();
  if (!busy_ && selected >= 0 && selected + 1 < static_cast<int>(cells_.size()))
    SelectOnly(selected + 1);
}

void TWorkbenchController::Last() {
  const int selected = SingleSelection();
  const int last = static_cast<int>(cells_.size()) - 1;
  if (!busy_ && selected >= 0 && selected != last) SelectOnly(last);
}

void TWorkbenchController::ViewerPageChange(int direction) {
  // Direction 1 goes back one page; any other value goes forward.
  if (direction == 1)
    Prior();
  else
    Next();
}

void TWorkbenchController::KeyDown(int key) {
  // Any other key ends the multiple selection mode.
  ctrlDown_ = key == kKeyControl;
  shiftDown_ = key == kKeyShift;
  ports_.view.SetStripModifiers(ctrlDown_, shiftDown_);
}

void TWorkbenchController::KeyUp(int key) {
  // Only the released key's flag is cleared.
  if (key == kKeyControl) ctrlDown_ = false;
  if (key == kKeyShift) shiftDown_ = false;
  ports_.view.SetStripModifiers(ctrlDown_, shiftDown_);
}

// --- dragging ------------------------------------------------------------------------

bool TWorkbenchController::IcoBarDragOver(int sourceCell, int targetCell, DragSource source) {
  if (busy_) return false;
  // Later events of the same drag keep the first decision.
  if (dragging_) return dragAccepted_;
  // The drag is accepted only with a single selection. A target cell that is not selected becomes
  // the only selection, and a thumbnail dragged onto a different cell is refused.
  bool accept = SingleSelection() >= 0;
  if (accept && targetCell >= 0 && targetCell < static_cast<int>(cells_.size()) &&
      !cells_[static_cast<std::size_t>(targetCell)].selected)
    SelectOnly(targetCell);
  if (source == DragSource::kThumbnail && targetCell != sourceCell) accept = false;
  dragging_ = true;
  dragAccepted_ = accept;
  return accept;
}

// Ending the drag lets the next DragOver decide afresh.
void TWorkbenchController::IcoBarDragDrop() { dragging_ = false; }

bool TWorkbenchController::BarItemDragOver(int categoryIndex, DragSource source) {
  // Any number of thumbnails may be dropped on a category, but the viewer's image only with one
  // page selected. The active category is never a target.
  if (busy_) return false;
  const std::size_t selected = SelectedCells().size();
  if (selected == 0) return false;
  if (source == DragSource::kViewerImage && selected > 1) return false;
  return categoryIndex != activeCategory_;
}

void TWorkbenchController::EndDragOnCategory(int categoryIndex, DragSource source) {
  // The drag ends even when busy, so the next DragOver decides again.
  dragging_ = false;
  if (busy_) return;
  const std::size_t selected = SelectedCells().size();
  if (selected == 0 || (source == DragSource::kViewerImage && selected > 1)) return;
  try {
    MoveSelectionToCategory(categoryIndex);
  } catch (const std::exception&) {
    // The reload shows the store as it is; nothing else to undo.
  }
}

void TWorkbenchController::EndDragOnCell(int sourceCell, int targetCell) {
  dragging_ = false;
  // Only a dragged thumbnail renumbers; the viewer's image (-1) dropped on a
  // thumbnail does nothing.
  if (busy_ || sourceCell < 0 || sourceCell == targetCell) return;
  const int selected = SingleSelection();
  if (selected < 0 || targetCell < 0 || targetCell >= static_cast<int>(cells_.size())) return;
  // Moves the single selected cell, not necessarily sourceCell, to targetCell + 1, the page number
  // counted from 1.
  MoveCellToPage(selected, targetCell + 1);
}

void TWorkbenchController::MoveSelectionToCategory(int newCategoryTag) {
  if (busy_ || newCategoryTag < 0 || newCategoryTag >= static_cast<int>(categories_.size()))
    return;
  const std::vector<int> selected = SelectedCells();
  if (selected.empty()) return;
  // Walked in cell order, so the pages arrive in the new category in the order
  // they had.
  for (const int cell : selected) {
    TImgRec* rec = RecordOfCell(cell);
    // Records already in the target category are skipped.
    if (rec == nullptr || rec->FCategoryTag == newCategoryTag) continue;
    const int oldTag = rec->FCategoryTag;
    // Both categories' counts are refreshed for every page moved, and ChangePageNo receives 0 as
    // the page number.
    store_.ChangePageNo(*rec, 0, newCategoryTag);
    rec->FCategoryTag = newCategoryTag;
    RefreshCategoryCount(oldTag);
    RefreshCategoryCount(newCategoryTag);
    PageStoreChanged();
  }
  ports_.view.SetPagesVisible(false);
  try {
    // Reloads with -1 as the index.
    ReloadActiveCategory(-1);
  } catch (...) {
    ports_.view.SetPagesVisible(true);
    throw;
  }
  ports_.view.SetPagesVisible(true);
}

void TWorkbenchController::IcoBarScroll() {
  // The save loop reloads categories with the strip hidden: no thumbnails then.
  if (!busy_) RefreshVisibleIcons();
}

}  // namespace pagrin::workbench
