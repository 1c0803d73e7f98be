// The category bar, the document tabs, loading a category's pages into the
// active document, the strip, the viewer and the status panels.
#include "CategoryStrip.h"

#include <algorithm>
#include <optional>

namespace pagrin::workbench {

namespace {

constexpr const char* kNoTypes = "没有文档类型，不能扫描和保存";
// The signature box answers over the status bar's right end: x in
// (width - 100, width - 5), y in (5, height - 5).
constexpr int kSignBoxZoneWidth = 100;
constexpr int kSignBoxZoneMargin = 5;

// The leading spaces are part of the panel text: 3 pages gives "  共3页".
std::string PageCountText(int pages) {
  return "  共" + std::to_string(pages) + "页";
}

// The names follow kBuiltInTypes' order, so an index into kBuiltInTypes is also the choice's item
// index; ApplySingleTypeShow relies on this.
FileTypeChoice BuiltInChoice() {
  FileTypeChoice choice;
  for (const BuiltInType& t : kBuiltInTypes) choice.names.emplace_back(t.name);
  return choice;
}

}  // namespace

// Maps the codes "0", "1" and "2" to their three texts; any other code, the empty one included,
// gets the fourth, unknown text.
std::string SignStatusText(const NativeString& status) {
  if (status == "0") return "未签名";
  if (status == "1") return "签名有效";
  if (status == "2") return "签名无效";
  return "签名未知";
}

// Matches by substring, so the full texts SignStatusText returns select their colours; the
// unknown-status text and any other text fall through to black.
StatusColour SignStatusColour(const std::string& text) {
  if (text.find("未签名") != std::string::npos) return StatusColour::kBlue;
  if (text.find("有效") != std::string::npos) return StatusColour::kGreen;
  if (text.find("无效") != std::string::npos) return StatusColour::kRed;
  return StatusColour::kBlack;
}

// The lambda captures this, so the strip has to outlive any call of the docs' callback. Thumbnails
// of other documents are ignored because the strip shows only the active one, and an index outside
// cells_ (a page the strip does not list yet) is dropped.
CategoryStrip::CategoryStrip(WorkbenchState& state) : state_(state), view_(state.ports.view) {
  state_.docs.OnPageIcoChanged = [this](TVuZUVList& list, int docIndex, int pageIndex,
                                        const Bitmap& ico) {
    // The strip cells belong to the active document only, so thumbnails of other documents are
    // ignored.
    if (docIndex != list.ActiveIndex()) return;
    if (pageIndex < 0 || pageIndex >= static_cast<int>(cells_.size())) return;
    view_.SetStripThumbnail(pageIndex, ico);
  };
}

// --- category bar ---------------------------------------------------------------------

void CategoryStrip::UpdateScanSaveEnabled() {
  // Status panel 1 stays empty while there are categories and otherwise explains why scanning and
  // saving are off.
  view_.SetScanSaveEnabled(HasCategories());
  view_.SetStatusText(1, HasCategories() ? "" : kNoTypes);
}

void CategoryStrip::GetFileTypeList() {
  const ScanFileInfoList& types = state_.types;
  categories_.clear();
  const FileTypeChoice choice = BuiltInChoice();
  // With a single type record, the categories are all built-in types; otherwise there is one
  // category per record, in list order. Counts start at 0 and are filled in from the store
  // afterwards.
  singleType_ = ScanFileInfoListIsSingle(types);
  if (singleType_) {
    for (const BuiltInType& t : kBuiltInTypes) categories_.push_back({t.name, true, 0});
  } else {
    for (std::size_t i = 0; i < types.Count(); ++i)
      categories_.push_back({NativeToStr(types[i].FileType), true, 0});
  }
  // No categories leaves no active category (-1), which makes AddScannedPage and TakeWaitingPages
  // hold or drop pages.
  activeCategory_ = categories_.empty() ? -1 : 0;
  view_.SetFileTypeChoice(choice);
  view_.SetCategories(categories_, activeCategory_);
  RefreshAllCategoryCounts();
  UpdateScanSaveEnabled();
}

void CategoryStrip::ApplySingleTypeShow() {
  // Reads record 0 without a check, so the type list must hold at least one record.
  const TScanFileInfo& record = state_.types[0];
  categories_.resize(1);
  FileTypeChoice choice = BuiltInChoice();
  int found = -1;
  for (int i = 0; i < static_cast<int>(std::size(kBuiltInTypes)); ++i) {
    if (record.FileTypeCode == kBuiltInTypes[i].code) {
      found = i;
      break;
    }
  }
  // A built-in code selects that item. An unknown code makes the choice editable with the record's
  // own type text and hides the single category.
  if (found >= 0) {
    choice.itemIndex = found;
    choice.text = kBuiltInTypes[found].name;
    categories_[0].visible = true;
  } else {
    choice.editable = true;
    choice.text = NativeToStr(record.FileType);
    choice.panelVisible = true;
    categories_[0].visible = false;
  }
  // The category always carries the choice's text, so FileTypeTextChanged can rename it later.
  categories_[0].text = choice.text;
  activeCategory_ = 0;
  view_.SetCategories(categories_, activeCategory_);
  RefreshAllCategoryCounts();
  view_.SetFileTypeChoice(choice);
}

void CategoryStrip::ActivateFirstCategory() {
  activeCategory_ = 0;
  view_.SetActiveCategory(0);
}

void CategoryStrip::FileTypeTextChanged(const std::string& text) {
  // Renaming applies only in single-type mode, where category 0 mirrors the editable choice.
  if (!singleType_ || categories_.empty()) return;
  categories_[0].text = text;
  view_.SetCategoryText(0, text);
}

void CategoryStrip::GroupBarItemChange(int newIndex) {
  // Switching is refused while a save runs (busy), because loading rebuilds the active document.
  if (state_.session.busy || newIndex < 0 || newIndex >= static_cast<int>(categories_.size()))
    return;
  activeCategory_ = newIndex;
  view_.SetActiveCategory(newIndex);
  HiddenPages hidden(view_);
  LoadCategoryPages(newIndex, -1);
}

void CategoryStrip::RefreshCategoryCount(int index) {
  if (index < 0 || index >= static_cast<int>(categories_.size())) return;
  int count = 0;
  // Counts by scanning the whole store, so RefreshAllCategoryCounts costs categories times stored
  // pages.
  for (int i = 0; i < state_.store.Count(); ++i)
    if (state_.store.GetItems(i)->FCategoryTag == index) ++count;
  categories_[static_cast<std::size_t>(index)].count = count;
  view_.SetCategoryCount(index, count);
}

void CategoryStrip::RefreshAllCategoryCounts() {
  for (int i = 0; i < static_cast<int>(categories_.size()); ++i) RefreshCategoryCount(i);
}

std::string CategoryStrip::CategoryName(int index) const {
  // Out-of-range indices give an empty name, not an error.
  if (index < 0 || index >= static_cast<int>(categories_.size())) return {};
  return categories_[static_cast<std::size_t>(index)].text;
}

// --- documents and tabs -------------------------------------------------------------------

void CategoryStrip::ClearPageTabs() {
  // With the lock set, PageTabChanged returns at once, so emptying the tabs cannot switch
  // documents halfway through a clear.
  tabsLocked_ = true;
  tabs_.clear();
  view_.SetTabs(tabs_, -1);
  tabsLocked_ = false;
  view_.SetStatusText(0, "");
}

void CategoryStrip::ClearDocuments() {
  // The viewer and tabs are cleared before the documents they show, and the strip is rebuilt empty
  // last.
  view_.ClearViewer();
  ClearPageTabs();
  state_.docs.Clear();
  cells_.clear();
  RebuildStrip();
}

void CategoryStrip::OpenDocumentTab(const NativeString& title) {
  // Tab i stands for document i: CreateDocument adds the document before calling this, so the new
  // last tab matches the new last document.
  tabs_.push_back(NativeToStr(title));
  const int active = static_cast<int>(tabs_.size()) - 1;
  view_.SetTabs(tabs_, active);
  PageTabChanged(active);
}

void CategoryStrip::ActivatePageTab(int index) {
  view_.SetTabs(tabs_, index);
  PageTabChanged(index);
}

// Each document keeps the strip's scroll position while another one is
// shown: the strip comes back where the operator left it, with the
// document's active page selected (the first page of a document shown for
// the first time).
void CategoryStrip::PageTabChanged(int tabIndex) {
  if (tabsLocked_ || tabIndex < 0 || tabIndex >= static_cast<int>(tabs_.size())) return;
  OnSignBoxLeave();
  TVuZUVList& docs = state_.docs;
  // The outgoing document keeps its scroll position before the active index changes.
  if (TVuZUVDoc* current = docs.ActiveDoc()) current->Position = view_.StripScrollPosition();
  docs.SetActiveIndex(tabIndex);
  TVuZUVDoc* doc = docs.ActiveDoc();
  cells_.clear();
  if (doc != nullptr)
    for (int i = 0; i < doc->Count(); ++i) cells_.push_back({-1, false, doc->Pages(i)->Deleted});
  RebuildStrip();
  if (doc != nullptr && doc->Count() > 0) {
    // A negative Position marks a document shown for the first time; its first page becomes
    // active, and the strip starts at the top.
    if (doc->Position < 0) doc->SetActiveIndex(0);
    ShowBuiltThumbnails(*doc);
    ShowStripAt(std::max(doc->Position, 0));
    if (doc->ActiveIndex() < 0) doc->SetActiveIndex(0);
    SelectOnly(doc->ActiveIndex(), /*scrollIntoView=*/false);
  }
  ShowPageCount();
  ShowSignStatus();
}

void CategoryStrip::ShowBuiltThumbnails(TVuZUVDoc& doc) {
  for (int i = 0; i < doc.Count(); ++i) {
    const Bitmap& ico = doc.Pages(i)->IcoBmp();
    // Pages whose thumbnail is not built yet are skipped; RefreshVisibleIcons builds the ones in
    // view.
    if (!ico.Empty()) view_.SetStripThumbnail(i, ico);
  }
}

void CategoryStrip::ShowStripAt(int position) {
  // The scroll position is set only when it changes, but the visible icons are refreshed either
  // way.
  if (view_.StripScrollPosition() != position) view_.SetStripScrollPosition(position);
  RefreshVisibleIcons();
}

void CategoryStrip::ResetDocument() {
  StartEmptyDocument();
  TakeWaitingPages();
}

void CategoryStrip::StartEmptyDocument() {
  TVuZUVDoc* active = state_.docs.ActiveDoc();
  // The title is read before the documents are cleared: it comes from the active document, or from
  // the session's file name when there is none.
  const NativeString title = active != nullptr ? active->Title() : state_.session.fileName;
  view_.ClearViewer();
  ClearPageTabs();
  state_.docs.Clear();
  cells_.clear();
  view_.SetStripCells(cells_);
  view_.SetPageJumpText("");
  state_.session.opType = 2;
  view_.SetToolbarVisible(true);
  state_.result.ClearOutcome();
  CreateDocument(title);
}

void CategoryStrip::CreateDocument(const NativeString& title) {
  state_.docs.Add().CreatePDF(title, std::filesystem::path(NativeToStr(title)));
  OpenDocumentTab(title);
}

void CategoryStrip::OpenNewDocument(const NativeString& title) {
  CreateDocument(title);
  TakeWaitingPages();
}

void CategoryStrip::AddScannedPage(const SharedBitmap& page, int dpi) {
  // Without document types no category could ever take a page (scanning is
  // off, and the status bar says why).
  if (page == nullptr || page->Empty() || !HasCategories()) return;
  // A page is held rather than dropped while a save runs, or while there is no document or no
  // active category.
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  if (state_.session.busy || activeCategory_ < 0 || doc == nullptr) {
    // A save runs, or the workbench is between two documents: the page waits
    // for the save's end or the next document instead of being dropped.
    waiting_.push_back({page, dpi, activeCategory_});
    return;
  }
  AppendToActiveDocument(*doc, page, dpi);
  RefreshCategoryCount(activeCategory_);
}

void CategoryStrip::AppendToActiveDocument(TVuZUVDoc& doc, const SharedBitmap& page, int dpi) {
  UVuZUVDocs::TVuZUVPage& docPage = doc.AddPage();
  docPage.Resolution = dpi;
  docPage.SetScanedBmp(page);  // pages are immutable and shared: the copy costs nothing
  // The store count before AddBmp is the new record's index. The cell's oldBmpIndex therefore
  // points at the record added two lines below, tagged with the active category.
  const int idx = state_.store.Count();
  cells_.push_back({idx, false, false});
  view_.AppendStripCell(cells_.back());
  state_.store.AddBmp(docPage.ScanedBmp(), idx, activeCategory_, dpi);
  // Selecting the new last cell scrolls it into view, which builds its thumbnail.
  SelectOnly(static_cast<int>(cells_.size()) - 1);  // builds the thumbnails in view
  ShowPageCount();
  state_.result.PagesChanged();
}

void CategoryStrip::TakeWaitingPages() {
  // The loop stops as soon as a page could not be placed. That keeps AddScannedPage from queuing
  // the same page again, so the loop always ends.
  while (!waiting_.empty() && !state_.session.busy && activeCategory_ >= 0 &&
         state_.docs.ActiveDoc() != nullptr) {
    WaitingPage next = std::move(waiting_.front());
    waiting_.pop_front();
    // A page held with category 2 while category 0 is active goes straight to the store under 2. A
    // page held with -1, or with an index beyond the current categories, joins the active
    // document.
    const bool otherCategory = next.category >= 0 && next.category != activeCategory_ &&
                               next.category < static_cast<int>(categories_.size());
    if (otherCategory) {
      // It belongs to the category that was active when it came: kept in the
      // store, it shows when that category is loaded.
      state_.store.AddBmp(next.page, state_.store.Count(), next.category, next.dpi);
      state_.result.PagesChanged();
      RefreshCategoryCount(next.category);
    } else {
      AddScannedPage(next.page, next.dpi);
    }
  }
}

void CategoryStrip::LoadCategoryPages(int categoryTag, int selectOldIndex) {
  // Loading always starts from a fresh document that takes the current title.
  StartEmptyDocument();
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  TScanOriginalImg& store = state_.store;
  const int last = store.GetMaxPageNo(categoryTag);
  // Store page numbers run from 1 to the category's highest number, and the pages are added in
  // that order.
  for (int pageNo = 1; pageNo <= last; ++pageNo) {
    TImgRec& rec = store.GetImgRecByPageNo(categoryTag, pageNo);
    if (doc == nullptr) continue;
    UVuZUVDocs::TVuZUVPage& page = doc->AddPage();
    page.SetScanedBmp(rec.FOriginalBmp);
    page.Resolution = rec.FResolution;
    // The mark stays with the page, so the PDF build leaves it out.
    page.Deleted = rec.Fdeleted;
    doc->SetActivePage(&page);
    cells_.push_back({rec.FIdx, false, rec.Fdeleted});
  }
  RebuildStrip();
  ShowPageCount();
  // Held pages are taken after the stored ones, so they land at the end of the strip.
  TakeWaitingPages();
  int select = -1;
  if (selectOldIndex != -1) {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (cells_[i].oldBmpIndex == selectOldIndex) {
        select = static_cast<int>(i);
        break;
      }
    }
  }
  // Without a match the last cell is selected. For example, three loaded pages and no match select
  // cell 2; an empty category selects nothing.
  if (select < 0) select = static_cast<int>(cells_.size()) - 1;
  // Scrolled to the selection, the strip builds the thumbnails in view (none
  // in the save loop, which reloads each category with the strip hidden).
  if (select >= 0) SelectOnly(select);
}

void CategoryStrip::ReloadActiveCategory(int selectOldIndex) {
  if (activeCategory_ >= 0) LoadCategoryPages(activeCategory_, selectOldIndex);
}

// --- strip, viewer and status ------------------------------------------------------------

void CategoryStrip::RebuildStrip() {
  view_.SetStripCells(cells_);
}

void CategoryStrip::PackStrip() {
  // Only the strip cells are dropped; the document's pages and the store records are left as they
  // are.
  std::vector<StripCell> kept;
  for (const StripCell& cell : cells_)
    if (!cell.deleted) kept.push_back(cell);
  // When nothing was deleted, the view is not rebuilt.
  if (kept.size() == cells_.size()) return;
  cells_ = std::move(kept);
  RebuildStrip();
}

void CategoryStrip::SetCell(int index, const StripCell& cell) {
  // The index is not checked, so callers pass a valid one. Unchanged cells are not sent to the
  // view, which spares redraws in SelectOnly's loop over every cell.
  if (cells_[static_cast<std::size_t>(index)] == cell) return;
  cells_[static_cast<std::size_t>(index)] = cell;
  view_.SetStripCell(index, cell);
}

std::vector<int> CategoryStrip::SelectedCells() const {
  std::vector<int> selected;
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].selected) selected.push_back(static_cast<int>(i));
  return selected;
}

int CategoryStrip::SingleSelection() const {
  const std::vector<int> selected = SelectedCells();
  // Gives -1 both when nothing is selected and when several cells are.
  return selected.size() == 1 ? selected.front() : -1;
}

void CategoryStrip::SelectOnly(int index, bool scrollIntoView) {
  // Out-of-range indices, including -1 for an empty strip, are ignored.
  if (index < 0 || index >= static_cast<int>(cells_.size())) return;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    StripCell cell = cells_[i];
    cell.selected = static_cast<int>(i) == index;
    SetCell(static_cast<int>(i), cell);
  }
  if (scrollIntoView) {
    view_.LocateStripCell(index);
    // The strip scrolls without its scroll event while the controller sets
    // it: the cells scrolled into view get their thumbnails here, the
    // selected one included (drawn without one, it would stay empty).
    IcoBarScroll();
  }
  ShowSelectedPage(index);
}

void CategoryStrip::ShowSelectedPage(int index) {
  // The page-jump box is 1-based: cell 0 shows "1".
  view_.SetPageJumpText(std::to_string(index + 1));
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  if (doc == nullptr) return;
  UVuZUVDocs::TVuZUVPage* page = doc->Pages(index);
  SharedBitmap bmp;
  if (page != nullptr && page->GetPageBmp(bmp, true, 1)) {
    const TImgRec* rec = RecordOfCell(index);
    // Without a store record the page is shown fitted at zoom 1.0. A saved position is passed only
    // for modes other than fit-page.
    const TViewMode mode = rec != nullptr ? rec->FViewMode : vmFitPage;
    const double zoom = rec != nullptr ? rec->FZoomPer : 1.0;
    std::optional<ImagePos> pos;
    if (rec != nullptr && mode != vmFitPage) pos = ImagePos{rec->BarImgLeft, rec->BarImgTop};
    view_.ShowPage(bmp, mode, zoom, pos);
  }
  // The active page follows the selection even when no bitmap could be obtained.
  doc->SetActiveIndex(index);
}

void CategoryStrip::RefreshVisibleIcons() {
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  if (doc == nullptr || doc->Count() == 0) return;
  // The view's range is clamped to the document's pages. For example, 5..12 with 8 pages becomes
  // 5..7.
  auto [first, last] = view_.VisibleStripRange();
  first = std::max(first, 0);
  last = std::min(last, doc->Count() - 1);
  if (first <= last) doc->RefreshPagesIco(first, last, 1);
}

void CategoryStrip::ShowPageCount() {
  const TVuZUVDoc* doc = state_.docs.ActiveDoc();
  view_.SetStatusText(0, PageCountText(doc != nullptr ? doc->Count() : 0));
}

void CategoryStrip::ShowSignStatus() {
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  // With no document the empty code shows the unknown-status text in panel 2.
  view_.SetStatusText(2, SignStatusText(doc != nullptr ? doc->SignInfo().signStatus : ""));
}

TImgRec* CategoryStrip::RecordOfCell(int index) {
  if (index < 0 || index >= static_cast<int>(cells_.size())) return nullptr;
  // The cell's oldBmpIndex is used as the store index.
  return state_.store.GetItems(cells_[static_cast<std::size_t>(index)].oldBmpIndex);
}

// --- the signature box -----------------------------------------------------------------------

void CategoryStrip::StatusBarMouseMove(int x, int y, int width, int height) {
  // For example, width 400 and height 24 give a zone of x in (300, 395) and y in (5, 19).
  const bool overSign = x > width - kSignBoxZoneWidth && x < width - kSignBoxZoneMargin &&
                        y > kSignBoxZoneMargin && y < height - kSignBoxZoneMargin;
  if (!overSign) {
    OnSignBoxLeave();
    return;
  }
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  // The box is filled once per entry into the zone and is not rebuilt on each move inside it.
  if (signBoxShown_ || doc == nullptr) return;
  const TSignInfo& info = doc->SignInfo();
  view_.ShowSignBox({SignStatusText(info.signStatus), NativeToStr(info.certOwner),
                     NativeToStr(info.certQxqq), NativeToStr(info.certQxqz),
                     NativeToStr(info.signDatetime)});
  signBoxShown_ = true;
}

void CategoryStrip::OnSignBoxLeave() {
  // Calling this again does nothing, so tab switches can call it unconditionally.
  if (!signBoxShown_) return;
  view_.HideSignBox();
  signBoxShown_ = false;
}

}  // namespace pagrin::workbench
