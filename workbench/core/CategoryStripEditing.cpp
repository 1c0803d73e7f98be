// Page editing and navigation: selection, view modes, turns, delete marks,
// page numbers, moves to other categories, the drag decisions and Ctrl/Shift.
#include "CategoryStrip.h"

#include <algorithm>
#include <optional>

#include "Errors.h"
#include "UMyGraphicFunc.h"

namespace pagrin::workbench {

namespace {

// Warnings that RotateSelectedPage and JumpToPage show through the prompts port.
constexpr const char* kSelectFirst = "请先选择缩图";
constexpr const char* kNoMultiTurn = "旋转操作不能多选，请确认";
constexpr const char* kBadPageNumber = "请输入正确的页码";
constexpr const char* kNoSuchPage = "不存在该页";

// The whole text as a decimal (or "$" hexadecimal) integer; nullopt otherwise.
std::optional<int> ReadInteger(const std::string& text) {
  try {
    // Only EConvertError becomes nullopt; any other exception from the conversion still propagates
    // to the caller.
    return NativeStrToInt(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

// Each cell's selected flag is set exactly when its index appears in `selection`, so out-of-range
// entries are ignored and duplicates are harmless. Nothing happens while a save holds the session
// busy.
void CategoryStrip::IcoBarItemChanged(int cellIndex, const std::vector<int>& selection) {
  if (state_.session.busy) return;
  for (std::size_t i = 0; i < cells_.size(); ++i)
    cells_[i].selected =
        std::find(selection.begin(), selection.end(), static_cast<int>(i)) != selection.end();
  // The page is shown only when the changed cell ended up selected; a click that deselected it
  // leaves the viewer as it was.
  if (cellIndex >= 0 && cellIndex < static_cast<int>(cells_.size()) &&
      cells_[static_cast<std::size_t>(cellIndex)].selected)
    ShowSelectedPage(cellIndex);
}

void CategoryStrip::OnViewModeChosen(TViewMode mode) {
  // A negative SingleSelection result stops the command, as in every handler below.
  const int selected = SingleSelection();
  if (state_.session.busy || selected < 0) return;
  view_.SetViewMode(mode);
  TImgRec* rec = RecordOfCell(selected);
  if (rec == nullptr) return;
  rec->FViewMode = mode;
  // Only fit-width and original-size store the offset, read from the viewer after the new mode has
  // been applied; other modes keep the earlier BarImgLeft and BarImgTop.
  if (mode == vmFitWidth || mode == vmOrgSize) {
    const ImagePos pos = view_.ViewerImagePos();
    rec->BarImgLeft = pos.left;
    rec->BarImgTop = pos.top;
  }
}

void CategoryStrip::ViewerImageMouseUp() {
  // The offset of the image the user just dragged in the viewer is kept on the selected page's
  // record; a null record also covers the case of no single selection.
  TImgRec* rec = RecordOfCell(SingleSelection());
  if (state_.session.busy || rec == nullptr) return;
  const ImagePos pos = view_.ViewerImagePos();
  rec->BarImgLeft = pos.left;
  rec->BarImgTop = pos.top;
}

void CategoryStrip::RotateSelectedPage(int clockwiseQuarterTurns) {
  if (state_.session.busy || cells_.empty()) return;
  // Needs exactly one selected cell; none or several only raise a warning. The cell index is also
  // used as the page index in the active document.
  const std::vector<int> selected = SelectedCells();
  if (selected.empty()) {
    state_.ports.prompts.ShowMsg(PromptKind::kWarning, kSelectFirst);
    return;
  }
  if (selected.size() > 1) {
    state_.ports.prompts.ShowMsg(PromptKind::kWarning, kNoMultiTurn);
    return;
  }
  const int index = selected.front();
  TImgRec* rec = RecordOfCell(index);
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  UVuZUVDocs::TVuZUVPage* page = doc != nullptr ? doc->Pages(index) : nullptr;
  if (rec == nullptr || page == nullptr || page->ScanedBmp() == nullptr) return;
  Bitmap turned;
  // A failed turn changes nothing: the document, the store and the strip keep the old scan.
  if (!TurnBitmap(*page->ScanedBmp(), clockwiseQuarterTurns, turned)) return;
  // The turned page replaces the scan in the document and in the store alike.
  const SharedBitmap shared = ShareBitmap(std::move(turned));
  page->SetScanedBmp(shared);
  rec->ChangeBmp(shared);
  // The thumbnail is refreshed only when GetIco succeeds; the viewer and the stored offset are
  // updated either way.
  if (page->GetIco(true, 1, true)) view_.SetStripThumbnail(index, page->IcoBmp());
  ShowSelectedPage(index);
  // The offset is read after ShowSelectedPage, so the stored position is the one the viewer now
  // uses for the turned image.
  const ImagePos pos = view_.ViewerImagePos();
  rec->BarImgLeft = pos.left;
  rec->BarImgTop = pos.top;
  state_.result.PagesChanged();
}

void CategoryStrip::SetDeleted(int cellIndex, bool deleted) {
  // cellIndex is not range-checked here; callers pass a selected index. The cell is copied,
  // changed and written back through SetCell, and the same flag then goes to the document page and
  // to the store record so all three agree.
  StripCell cell = cells_[static_cast<std::size_t>(cellIndex)];
  cell.deleted = deleted;
  SetCell(cellIndex, cell);
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  if (doc != nullptr && doc->Pages(cellIndex) != nullptr) doc->Pages(cellIndex)->Deleted = deleted;
  if (TImgRec* rec = RecordOfCell(cellIndex)) rec->Fdeleted = deleted;
  state_.result.PagesChanged();
}

void CategoryStrip::DeleteOne() {
  const int selected = SingleSelection();
  // A page that is already marked is left alone, so PagesChanged is raised only for a real change.
  if (state_.session.busy || selected < 0 || cells_[static_cast<std::size_t>(selected)].deleted)
    return;
  SetDeleted(selected, true);
}

void CategoryStrip::UnDeleteOne() {
  const int selected = SingleSelection();
  if (state_.session.busy || selected < 0 || !cells_[static_cast<std::size_t>(selected)].deleted)
    return;
  SetDeleted(selected, false);
}

void CategoryStrip::PopDelete() {
  if (state_.session.busy) return;
  const std::vector<int> selected = SelectedCells();
  // Walks the selection from its last index to its first; cells already in the wanted state are
  // skipped, so each SetDeleted call changes something.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (!cells_[static_cast<std::size_t>(*it)].deleted) SetDeleted(*it, true);
}

void CategoryStrip::PopUnDelete() {
  if (state_.session.busy) return;
  const std::vector<int> selected = SelectedCells();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (cells_[static_cast<std::size_t>(*it)].deleted) SetDeleted(*it, false);
}

void CategoryStrip::PopChangeIndex() {
  const int selected = SingleSelection();
  if (state_.session.busy || selected < 0) return;
  view_.ShowPositionEdit(selected);
}

// newPageNo is 1-based: the store receives it as given and the document receives newPageNo - 1.
// Example: dropping on cell 2 gives page 3 and document index 2. The reload runs inside a
// HiddenPages scope and is passed the moved record's FIdx, where other reloads pass -1.
void CategoryStrip::MoveCellToPage(int cellIndex, int newPageNo) {
  TImgRec* rec = RecordOfCell(cellIndex);
  if (rec == nullptr) return;
  state_.store.ChangePageNo(*rec, newPageNo, rec->FCategoryTag);
  if (TVuZUVDoc* doc = state_.docs.ActiveDoc()) doc->MoveItem(cellIndex, newPageNo - 1);
  state_.result.PagesChanged();
  HiddenPages hidden(view_);
  ReloadActiveCategory(rec->FIdx);
}

bool CategoryStrip::ChangePageNumber(const std::string& text) {
  const int selected = SingleSelection();
  // Returns false, with the editor left open, when busy, without a single selection or for text
  // that is not an integer. A number outside 1..cells_.size() closes the editor without moving
  // anything: with 5 cells, "7" returns true and nothing moves.
  if (state_.session.busy || selected < 0) return false;
  const std::optional<int> n = ReadInteger(text);
  if (!n) return false;
  if (*n >= 1 && *n <= static_cast<int>(cells_.size())) MoveCellToPage(selected, *n);
  view_.ShowPositionEdit(-1);
  return true;
}

void CategoryStrip::JumpToPage(const std::string& text) {
  const int selected = SingleSelection();
  if (state_.session.busy || selected < 0) return;
  const std::optional<int> n = ReadInteger(text);
  if (!n) {
    state_.ports.prompts.ShowMsg(PromptKind::kWarning, kBadPageNumber);
    return;
  }
  // The text is a 1-based page number; choosing the page already selected does nothing.
  if (*n < 1 || *n > static_cast<int>(cells_.size())) {
    state_.ports.prompts.ShowMsg(PromptKind::kWarning, kNoSuchPage);
    return;
  }
  if (*n - 1 != selected) SelectOnly(*n - 1);
}

void CategoryStrip::First() {
  // Each step below needs an idle session and a single selection; a step that would land on the
  // current cell is skipped.
  if (!state_.session.busy && SingleSelection() > 0) SelectOnly(0);
}

void CategoryStrip::Prior() {
  const int selected = SingleSelection();
  if (!state_.session.busy && selected > 0) SelectOnly(selected - 1);
}

void CategoryStrip::Next() {
  const int selected = SingleSelection();
  if (!state_.session.busy && selected >= 0 && selected + 1 < static_cast<int>(cells_.size()))
    SelectOnly(selected + 1);
}

void CategoryStrip::Last() {
  const int selected = SingleSelection();
  // last is -1 for an empty strip, and then selected >= 0 already fails.
  const int last = static_cast<int>(cells_.size()) - 1;
  if (!state_.session.busy && selected >= 0 && selected != last) SelectOnly(last);
}

void CategoryStrip::ViewerPageChange(int direction) {
  // A direction of 1 goes back one page; any other value goes forward.
  if (direction == 1)
    Prior();
  else
    Next();
}

void CategoryStrip::KeyDown(int key) {
  // Any other key ends the multiple selection mode.
  ctrlDown_ = key == kKeyControl;
  shiftDown_ = key == kKeyShift;
  view_.SetStripModifiers(ctrlDown_, shiftDown_);
}

void CategoryStrip::KeyUp(int key) {
  // Releasing a key clears only that key's flag.
  if (key == kKeyControl) ctrlDown_ = false;
  if (key == kKeyShift) shiftDown_ = false;
  view_.SetStripModifiers(ctrlDown_, shiftDown_);
}

// --- dragging ------------------------------------------------------------------------

bool CategoryStrip::IcoBarDragOver(int sourceCell, int targetCell, DragSource source) {
  // A busy session refuses without recording a decision.
  if (state_.session.busy) return false;
  // Later events of the same drag keep the first decision.
  if (dragging_) return dragAccepted_;
  // The target cell is selected before the source is checked, so even a refused thumbnail drag
  // moves the selection onto the target. A thumbnail drag is accepted only over its own cell, and
  // that first answer is cached in dragAccepted_ until a drop clears dragging_.
  bool accept = SingleSelection() >= 0;
  if (accept && targetCell >= 0 && targetCell < static_cast<int>(cells_.size()) &&
      !cells_[static_cast<std::size_t>(targetCell)].selected)
    SelectOnly(targetCell);
  if (source == DragSource::kThumbnail && targetCell != sourceCell) accept = false;
  dragging_ = true;
  dragAccepted_ = accept;
  return accept;
}

void CategoryStrip::IcoBarDragDrop() {
  // Clears the cached decision so the next drag decides again.
  dragging_ = false;
}

bool CategoryStrip::BarItemDragOver(int categoryIndex, DragSource source) {
  // Any selection may go to another category, but the viewer's image carries a single page;
  // dropping on the active category is refused.
  if (state_.session.busy) return false;
  const std::size_t selected = SelectedCells().size();
  if (selected == 0) return false;
  if (source == DragSource::kViewerImage && selected > 1) return false;
  return categoryIndex != activeCategory_;
}

void CategoryStrip::EndDragOnCategory(int categoryIndex, DragSource source) {
  // The drag ends whatever happens; the checks of BarItemDragOver are made again here, except the
  // category one, since MoveSelectionToCategory skips pages already in the target.
  dragging_ = false;
  if (state_.session.busy) return;
  const std::size_t selected = SelectedCells().size();
  if (selected == 0 || (source == DragSource::kViewerImage && selected > 1)) return;
  try {
    MoveSelectionToCategory(categoryIndex);
  } catch (const std::exception&) {
    // The reload shows the store as it is; nothing else to undo.
  }
}

void CategoryStrip::EndDragOnCell(int sourceCell, int targetCell) {
  dragging_ = false;
  // Only a dragged thumbnail renumbers; the viewer's image (-1) dropped on a
  // thumbnail does nothing.
  if (state_.session.busy || sourceCell < 0 || sourceCell == targetCell) return;
  const int selected = SingleSelection();
  if (selected < 0 || targetCell < 0 || targetCell >= static_cast<int>(cells_.size())) return;
  // targetCell + 1 turns the 0-based cell into the 1-based page number MoveCellToPage expects.
  MoveCellToPage(selected, targetCell + 1);
}

void CategoryStrip::MoveSelectionToCategory(int newCategoryTag) {
  // newCategoryTag is an index into categories_; an out-of-range tag does nothing.
  if (state_.session.busy || newCategoryTag < 0 ||
      newCategoryTag >= static_cast<int>(categories_.size()))
    return;
  const std::vector<int> selected = SelectedCells();
  if (selected.empty()) return;
  // Walked in cell order, so the pages arrive in the new category in the order
  // they had.
  for (const int cell : selected) {
    TImgRec* rec = RecordOfCell(cell);
    if (rec == nullptr || rec->FCategoryTag == newCategoryTag) continue;
    // The store call still sees the record's old tag; the tag is copied onto the record only
    // afterwards, and both categories' counts are refreshed after every moved page. ChangePageNo
    // is passed page number 0 here.
    const int oldTag = rec->FCategoryTag;
    state_.store.ChangePageNo(*rec, 0, newCategoryTag);
    rec->FCategoryTag = newCategoryTag;
    RefreshCategoryCount(oldTag);
    RefreshCategoryCount(newCategoryTag);
    state_.result.PagesChanged();
  }
  HiddenPages hidden(view_);
  // -1 is passed to the reload because the moved pages have left the active category.
  ReloadActiveCategory(-1);
}

void CategoryStrip::IcoBarScroll() {
  // The save loop reloads categories with the strip hidden: no thumbnails then.
  if (!state_.session.busy) RefreshVisibleIcons();
}

}  // namespace pagrin::workbench
