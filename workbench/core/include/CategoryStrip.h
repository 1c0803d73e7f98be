// The category bar, the document tabs, the thumbnail strip and the viewer as
// state, with the commands that work on them: switching categories, loading
// a category's pages into the active document, selecting, turning, marking
// deleted and renumbering pages, moving them to other categories, the drag
// decisions, the Ctrl/Shift tracking and the signature box over the status
// bar.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "WorkbenchState.h"

namespace pagrin::workbench {

// The built-in document types, in bar order.
struct BuiltInType {
  const char* code;
  const char* name;  // UTF-8
};
inline constexpr BuiltInType kBuiltInTypes[] = {
    {"00000001", "发票"},  {"00000002", "装箱清单"},     {"00000003", "提（运）单"},
    {"00000004", "合同"},  {"00000005", "其它1"},        {"00000006", "其它2"},
    {"00000007", "其它3"}, {"00000008", "委托报关协议"},
};

// What the operator drags: a thumbnail of the strip or the viewer's image.
enum class DragSource { kThumbnail, kViewerImage };

// Key codes the Ctrl/Shift tracking tells apart.
inline constexpr int kKeyShift = 16;
inline constexpr int kKeyControl = 17;

// The signature-status panel's colour for its text: blue for "未签名", else
// green for "有效", else red for "无效", else black.
enum class StatusColour { kBlack, kBlue, kGreen, kRed };
StatusColour SignStatusColour(const std::string& text);

// The status panel's text for a signature status: "0" "未签名", "1" "签名有效",
// "2" "签名无效", anything else "签名未知".
std::string SignStatusText(const NativeString& status);

// Hides the viewer and the strip while the pages are rebuilt (hideNow false:
// the caller hid them already) and shows them again when the scope ends, also
// when it ends with an exception.
class HiddenPages {
 public:
  explicit HiddenPages(IWorkbenchView& view, bool hideNow = true) : view_(view) {
    if (hideNow) view_.SetPagesVisible(false);
  }
  ~HiddenPages() { view_.SetPagesVisible(true); }
  HiddenPages(const HiddenPages&) = delete;
  HiddenPages& operator=(const HiddenPages&) = delete;

 private:
  IWorkbenchView& view_;
};

class CategoryStrip {
 public:
  explicit CategoryStrip(WorkbenchState& state);
  CategoryStrip(const CategoryStrip&) = delete;
  CategoryStrip& operator=(const CategoryStrip&) = delete;

  // --- category bar ---------------------------------------------------------------
  // Fills the category bar from the document-type list.
  void GetFileTypeList();
  // The single-type choice of a session with one document type.
  void ApplySingleTypeShow();
  // The first category becomes active.
  void ActivateFirstCategory();
  // The free-text document type of a single-type session was edited.
  void FileTypeTextChanged(const std::string& text);
  // The operator chose another category.
  void GroupBarItemChange(int newIndex);
  bool HasCategories() const { return !categories_.empty(); }
  const std::vector<CategoryItem>& Categories() const { return categories_; }
  int ActiveCategory() const { return activeCategory_; }
  bool SingleType() const { return singleType_; }
  std::string CategoryName(int index) const;
  void RefreshCategoryCount(int index);
  void RefreshAllCategoryCounts();

  // --- documents, tabs and pages ----------------------------------------------------
  // Viewer, tabs, documents and strip emptied, the viewer first.
  void ClearDocuments();
  void ClearPageTabs();
  // A tab for the document titled `title`, made active.
  void OpenDocumentTab(const NativeString& title);
  // A tab became active.
  void PageTabChanged(int tabIndex);
  void ActivatePageTab(int index);
  // A new empty document titled `title` in its own tab, made active; pages
  // that came while no document could take them join it.
  void OpenNewDocument(const NativeString& title);
  // A new empty document titled as the active one, in a new scan session's
  // state; pages that came while no document could take them join it.
  void ResetDocument();
  // Rebuilds the active document from the store's pages of the category and
  // selects the cell of store index `selectOldIndex` (-1: the last cell).
  void LoadCategoryPages(int categoryTag, int selectOldIndex);
  void ReloadActiveCategory(int selectOldIndex);
  // A page (scanned or opened) at the end of the active category. While a
  // save runs or without an active document it waits, and the next document
  // to open or category to load after the save takes it; without any
  // category it is refused.
  void AddScannedPage(const SharedBitmap& page, int dpi);
  bool HasWaitingPages() const { return !waiting_.empty(); }
  // The waiting pages go with the store's when the pages are emptied.
  void DropWaitingPages() { waiting_.clear(); }
  // Cells marked deleted leave the strip (their pages left the saved PDF).
  void PackStrip();
  void RebuildStrip();
  void RefreshVisibleIcons();
  // Selects only that cell and shows its page; the strip scrolls it into
  // view unless told not to.
  void SelectOnly(int index, bool scrollIntoView = true);
  const std::vector<StripCell>& Cells() const { return cells_; }
  std::vector<int> SelectedCells() const;

  // --- editing and navigation (CategoryStripEditing.cpp) -----------------------------
  // The operator set or cleared the selection of a cell; `selection` is the
  // strip's whole selection afterwards, in cell order.
  void IcoBarItemChanged(int cellIndex, const std::vector<int>& selection);
  // The operator chose fit page, fit width or actual size.
  void OnViewModeChosen(TViewMode mode);
  // The operator moved the image in the viewer.
  void ViewerImageMouseUp();
  // Quarter turns clockwise: 1 right, 3 (or -1) left.
  void RotateSelectedPage(int clockwiseQuarterTurns);
  void DeleteOne();
  void UnDeleteOne();
  void PopDelete();
  void PopUnDelete();
  void PopChangeIndex();
  // Enter in the page-number edit; true when the edit is to be hidden.
  bool ChangePageNumber(const std::string& text);
  // Enter in the page-jump edit.
  void JumpToPage(const std::string& text);
  // The strip scrolled: the thumbnails it now shows are built.
  void IcoBarScroll();
  void First();
  void Prior();
  void Next();
  void Last();
  // The viewer's wheel passed the page's top (1) or bottom (other values).
  void ViewerPageChange(int direction);
  void KeyDown(int key);
  void KeyUp(int key);
  bool CtrlDown() const { return ctrlDown_; }
  bool ShiftDown() const { return shiftDown_; }

  // Drag decisions. Over a cell (sourceCell: the dragged cell, -1 for the
  // viewer's image): whether a drop there is accepted.
  bool IcoBarDragOver(int sourceCell, int targetCell, DragSource source);
  void IcoBarDragDrop();
  // Over a category item.
  bool BarItemDragOver(int categoryIndex, DragSource source);
  // The drag ended on a category item, or on a cell or nothing (targetCell -1);
  // sourceCell: the dragged cell, -1 for the viewer's image.
  void EndDragOnCategory(int categoryIndex, DragSource source);
  void EndDragOnCell(int sourceCell, int targetCell);
  void MoveSelectionToCategory(int newCategoryTag);

  // --- the signature box ---------------------------------------------------------------
  // The pointer moved over the status bar (width x height) at (x, y): over
  // its right end the signature box of the active document is shown.
  void StatusBarMouseMove(int x, int y, int width, int height);
  // The pointer left the status bar's right end: the box is hidden.
  void OnSignBoxLeave();
  bool SignBoxShown() const { return signBoxShown_; }

 private:
  // A page that came while no document could take it, with the category
  // active then (-1: none).
  struct WaitingPage {
    SharedBitmap page;
    int dpi;
    int category;
  };

  // The steps of ResetDocument and LoadCategoryPages: viewer, tabs, documents
  // and strip emptied and a new document made active, with no event let run.
  void StartEmptyDocument();
  void CreateDocument(const NativeString& title);
  void AppendToActiveDocument(TVuZUVDoc& doc, const SharedBitmap& page, int dpi);
  // Waiting pages go to the active document, or to the store under the
  // category that was active when they came.
  void TakeWaitingPages();
  void SetCell(int index, const StripCell& cell);
  // A strip filled anew with the document's pages shows the thumbnails
  // built for them before (their building raises no event again).
  void ShowBuiltThumbnails(TVuZUVDoc& doc);
  // The strip scrolled to `position`; the thumbnails it then shows are built.
  void ShowStripAt(int position);
  void ShowSelectedPage(int index);
  void ShowPageCount();
  void ShowSignStatus();
  void UpdateScanSaveEnabled();
  TImgRec* RecordOfCell(int index);
  int SingleSelection() const;
  void SetDeleted(int cellIndex, bool deleted);
  void MoveCellToPage(int cellIndex, int newPageNo);

  WorkbenchState& state_;
  IWorkbenchView& view_;
  std::vector<CategoryItem> categories_;
  int activeCategory_ = -1;
  bool singleType_ = false;
  std::vector<StripCell> cells_;
  std::deque<WaitingPage> waiting_;
  std::vector<std::string> tabs_;
  bool tabsLocked_ = false;  // the tabs are being replaced: no tab change
  bool dragging_ = false;
  bool dragAccepted_ = false;
  bool ctrlDown_ = false;
  bool shiftDown_ = false;
  bool signBoxShown_ = false;
};

}  // namespace pagrin::workbench
