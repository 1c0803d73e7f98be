// The workbench session: start-up, the category bar, document tabs, page
// acquisition, category switching and the close rules.
#include "WorkbenchController.h"

#include <algorithm>
#include <exception>

#include "IniFile.h"

namespace pagrin::workbench {

namespace {

constexpr const char* kUntitled = "未命名";
constexpr const char* kAskQuit = "文件尚未保存，确定要退出程序吗？";
constexpr const char* kAbandonedMessage = "用户放弃保存";
constexpr const char* kNotScannedMessage = "用户未扫描文件";
constexpr const char* kAskClear = "当前已有扫描文档，要清空原扫描文档吗？";
constexpr const char* kNoTypes = "没有文档类型，不能扫描和保存";
constexpr const char* kBatchRunningScan = "扫描仪正在传送页面，请等传送结束后再扫描";
constexpr int kMaxInitialBarWidth = 800;

std::string PageCountText(int pages) { return "  共" + std::to_string(pages) + "页"; }

}  // namespace

std::string SignStatusText(const NativeString& status) {
  if (status == "0") return "未签名";
  if (status == "1") return "签名有效";
  if (status == "2") return "签名无效";
  return "签名未知";
}

TWorkbenchController::TWorkbenchController(WorkbenchPorts ports, ScanFileInfoList& types,
                                           THostSigning& signing)
    : ports_(ports), types_(types), signing_(signing), FFileName(StrToNative(kUntitled)) {
  ports_.scanner.SetOnAcquire(
      [this](int index, const SharedBitmap& page, bool& cancel, int dpi) {
        ScanerAcquire(index, page, cancel, dpi);
      });
  docs_.OnPageIcoChanged = [this](TVuZUVList& list, int docIndex, int pageIndex,
                                  const Bitmap& ico) {
    if (docIndex != list.ActiveIndex()) return;
    if (pageIndex < 0 || pageIndex >= static_cast<int>(cells_.size())) return;
    ports_.view.SetStripThumbnail(pageIndex, ico);
  };
  ClearPageTabs();
}

StatusColour SignStatusColour(const std::string& text) {
  if (text.find("未签名") != std::string::npos) return StatusColour::kBlue;
  if (text.find("有效") != std::string::npos) return StatusColour::kGreen;
  if (text.find("无效") != std::string::npos) return StatusColour::kRed;
  return StatusColour::kBlack;
}

// --- window life ------------------------------------------------------------------

int TWorkbenchController::InitialBarWidth() {
  return std::min(ports_.settings.LoadBarWidth(), kMaxInitialBarWidth);
}

void TWorkbenchController::FormClose(int barWidth) {
  closed_ = true;
  // The panel's width is remembered when the settings can be written; the
  // window closes either way, without a word about it.
  try {
    ports_.settings.SaveBarWidth(barWidth);
  } catch (const std::exception&) {
  }
}

bool TWorkbenchController::FormCloseQuery() {
  // A save in progress finishes first; its own end decides about closing.
  if (busy_) return false;
  // The session being set up is asked once it is set up.
  if (startingSession_) {
    closeWhileStarting_ = true;
    return false;
  }
  if (FOpType == 2 && store_.Count() > 0 && !FSaved) {
    if (!ports_.prompts.ShowMsg(PromptKind::kQuestion, kAskQuit)) return false;
    retCodeToMain = kCodeAbandoned;
    retMessageToMain = StrToNative(kAbandonedMessage);
    return true;
  }
  if (FOpType == 2 && store_.Count() == 0) {
    retCodeToMain = kCodeNotScanned;
    retMessageToMain = StrToNative(kNotScannedMessage);
  }
  return true;
}

void TWorkbenchController::ClearPageTabs() {
  pgListLock_ = true;
  tabs_.clear();
  ports_.view.SetTabs(tabs_, -1);
  pgListLock_ = false;
  ports_.view.SetStatusText(0, "");
}

void TWorkbenchController::ClearAll() {
  // The viewer first: clearing it lets pending events run (Clear), and a
  // click or a scanned page handled there must find the documents whole.
  ports_.view.ClearViewer();
  ClearPageTabs();
  docs_.Clear();
  cells_.clear();
  ports_.view.SetStripCells(cells_);
  ports_.view.SetPageJumpText("");
  FSignmode = kSignModeLocal;
  FFilePath.clear();
  FPrefix.clear();
  FFileName = StrToNative(kUntitled);
}

void TWorkbenchController::OpenDocumentTab(const NativeString& title) {
  tabs_.push_back(NativeToStr(title));
  const int active = static_cast<int>(tabs_.size()) - 1;
  ports_.view.SetTabs(tabs_, active);
  PageTabChanged(active);
}

// Each document keeps the strip's scroll position while another one is
// shown: the strip comes back where the operator left it, with the
// document's active page selected (the first page of a document shown for
// the first time).
void TWorkbenchController::PageTabChanged(int tabIndex) {
  if (pgListLock_ || tabIndex < 0 || tabIndex >= static_cast<int>(tabs_.size())) return;
  HideSignBox();
  if (TVuZUVDoc* current = docs_.ActiveDoc()) current->Position = ports_.view.StripScrollPosition();
  docs_.SetActiveIndex(tabIndex);
  TVuZUVDoc* doc = docs_.ActiveDoc();
  cells_.clear();
  if (doc != nullptr)
    for (int i = 0; i < doc->Count(); ++i) cells_.push_back({-1, false, doc->Pages(i)->Deleted});
  RebuildStrip();
  if (doc != nullptr && doc->Count() > 0) {
    if (doc->Position < 0) doc->SetActiveIndex(0);
    ShowBuiltThumbnails(*doc);
    ShowStripAt(std::max(doc->Position, 0));
    if (doc->ActiveIndex() < 0) doc->SetActiveIndex(0);
    SelectOnly(doc->ActiveIndex(), /*scrollIntoView=*/false);
  }
  ShowPageCount();
  ShowSignStatus();
}

void TWorkbenchController::ShowBuiltThumbnails(TVuZUVDoc& doc) {
  for (int i = 0; i < doc.Count(); ++i) {
    const Bitmap& ico = doc.Pages(i)->IcoBmp();
    if (!ico.Empty()) ports_.view.SetStripThumbnail(i, ico);
  }
}

void TWorkbenchController::ShowStripAt(int position) {
  if (ports_.view.StripScrollPosition() != position) ports_.view.SetStripScrollPosition(position);
  RefreshVisibleIcons();
}

void TWorkbenchController::UpdateScanSaveEnabled() {
  ports_.view.SetScanSaveEnabled(HasCategories());
  ports_.view.SetStatusText(1, HasCategories() ? "" : kNoTypes);
}

void TWorkbenchController::GetFileTypeList() {
  categories_.clear();
  FileTypeChoice choice;
  for (const BuiltInType& t : kBuiltInTypes) choice.names.emplace_back(t.name);
  singleType_ = ScanFileInfoListIsSingle(types_);
  if (singleType_) {
    for (const BuiltInType& t : kBuiltInTypes) categories_.push_back({t.name, true, 0});
  } else {
    for (std::size_t i = 0; i < types_.Count(); ++i)
      categories_.push_back({NativeToStr(types_[i].FileType), true, 0});
  }
  for (std::size_t i = 0; i < categories_.size(); ++i)
    categories_[i].count = 0;  // counted below from the store
  activeCategory_ = categories_.empty() ? -1 : 0;
  ports_.view.SetFileTypeChoice(choice);
  ports_.view.SetCategories(categories_, activeCategory_);
  RefreshAllCategoryCounts();
  UpdateScanSaveEnabled();
}

void TWorkbenchController::ApplySingleTypeShow() {
  const TScanFileInfo& record = types_[0];
  categories_.resize(1);
  FileTypeChoice choice;
  for (const BuiltInType& t : kBuiltInTypes) choice.names.emplace_back(t.name);
  int found = -1;
  for (int i = 0; i < static_cast<int>(std::size(kBuiltInTypes)); ++i) {
    if (record.FileTypeCode == kBuiltInTypes[i].code) {
      found = i;
      break;
    }
  }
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
  categories_[0].text = choice.text;
  activeCategory_ = 0;
  ports_.view.SetCategories(categories_, activeCategory_);
  RefreshAllCategoryCounts();
  ports_.view.SetFileTypeChoice(choice);
}

void TWorkbenchController::FormShow() {
  if (mode_ == WorkbenchMode::kProgram) {
    LoadFileTypesFromIni();
    NewUntitledDocument();
  }
  ShowSteps();
}

void TWorkbenchController::ShowSteps() {
  ports_.view.SetFileTypeChoice({});
  if (types_.Count() == 1 && !categories_.empty()) {
    ApplySingleTypeShow();
  } else if (HasCategories()) {
    activeCategory_ = 0;
    ports_.view.SetActiveCategory(0);
  }
}

void TWorkbenchController::FileTypeTextChanged(const std::string& text) {
  if (!singleType_ || categories_.empty()) return;
  categories_[0].text = text;
  ports_.view.SetCategoryText(0, text);
}

// --- program mode -------------------------------------------------------------------

void TWorkbenchController::SetProgramMode(std::filesystem::path fileTypesIni) {
  mode_ = WorkbenchMode::kProgram;
  fileTypesIni_ = std::move(fileTypesIni);
}

void TWorkbenchController::LoadFileTypesFromIni() {
  types_.Clear();
  if (const auto entries = ReadIniSection(fileTypesIni_, kFileTypesSection)) {
    for (const IniEntry& e : *entries) types_.Add(StrToNative(e.key), StrToNative(e.value));
  }
  if (types_.Empty()) ports_.prompts.ShowMsg(PromptKind::kError, kMissingFileTypes);
}

void TWorkbenchController::NewUntitledDocument() {
  FSerialNo = 0;
  const NativeString untitled = StrToNative(kUntitled);
  StartSession(kSignModeLocal, untitled, {}, curcert);
  docs_.Add().CreatePDF(untitled, std::filesystem::path(kUntitled));
  OpenDocumentTab(untitled);
}

void TWorkbenchController::WindowShown() {
  if (mode_ == WorkbenchMode::kProgram) FormShow();
}

void TWorkbenchController::CloseCommand() {
  if (mode_ == WorkbenchMode::kLibrary) {
    ports_.view.CloseWindow();
    return;
  }
  if (busy_) return;
  NewUntitledDocument();
  // The category bar keeps the layout the show gave it (one type: the single
  // category with its choice).
  ShowSteps();
}

// --- scan session -------------------------------------------------------------------

void TWorkbenchController::EmptyStore() {
  store_.ClearList();
  RefreshAllCategoryCounts();
}

void TWorkbenchController::StartSession(const NativeString& signmode, const NativeString& fileName,
                                        const std::filesystem::path& filePath,
                                        const NativeString& licFile) {
  EmptyStore();
  ClearAll();
  FOpType = 2;
  FSignmode = signmode;
  FFileName = fileName;
  FFilePath = filePath;
  GetFileTypeList();
  ports_.view.SetToolbarVisible(true);
  bResult = false;
  FSaved = false;
  curcert = licFile;
}

bool TWorkbenchController::DoScan(const NativeString& signmode, const NativeString& fileName,
                                  const std::filesystem::path& filePath,
                                  const NativeString& licFile, NativeString& retCode,
                                  NativeString& retMessage, int aSerialNo) {
  FSerialNo = aSerialNo;
  return RunScanSession([&] { StartSession(signmode, fileName, filePath, licFile); }, fileName,
                        retCode, retMessage);
}

bool TWorkbenchController::RunScanSession(const std::function<void()>& setUp,
                                          const NativeString& title, NativeString& retCode,
                                          NativeString& retMessage) {
  {
    // Events run during the set-up (the viewer and the tab change pump them).
    startingSession_ = true;
    closeWhileStarting_ = false;
    struct Started {
      bool& flag;
      ~Started() { flag = false; }
    } started{startingSession_};
    setUp();
    retCodeToMain = retCode;
    retMessageToMain = retMessage;
    TVuZUVDoc& doc = docs_.Add();
    doc.CreatePDF(title, std::filesystem::path(NativeToStr(title)));
    retCode = "000";
    retMessage.clear();
    OpenDocumentTab(title);
    FormShow();
  }
  closed_ = false;
  if (closeWhileStarting_) ports_.view.CloseWindow();
  if (!closed_) ports_.view.ShowModal();
  retCode = retCodeToMain;
  retMessage = retMessageToMain;
  return bResult;
}

void TWorkbenchController::ResetDocument() {
  // The viewer first, while the document is whole: clearing it lets pending
  // events run, and a page scanned meanwhile must find an active document
  // (it reaches the page store, from which a category's pages are reloaded).
  ports_.view.ClearViewer();
  TVuZUVDoc* active = docs_.ActiveDoc();
  const NativeString title = active != nullptr ? active->Title() : FFileName;
  ClearPageTabs();
  docs_.Clear();
  cells_.clear();
  ports_.view.SetStripCells(cells_);
  ports_.view.SetPageJumpText("");
  FOpType = 2;
  ports_.view.SetToolbarVisible(true);
  bResult = false;
  docs_.Add().CreatePDF(title, std::filesystem::path(NativeToStr(title)));
  OpenDocumentTab(title);
}

bool TWorkbenchController::AskClearPages() {
  bool emptied = false;
  if (store_.Count() > 0 && ports_.prompts.ShowMsg(PromptKind::kQuestion, kAskClear)) {
    store_.ClearList();
    PageStoreChanged();
    emptied = true;
  }
  RefreshAllCategoryCounts();
  return emptied;
}

void TWorkbenchController::ScanCommand() {
  if (busy_ || !HasCategories()) return;
  if (ports_.scanner.Transferring()) {
    ports_.prompts.ShowMsg(PromptKind::kInformation, kBatchRunningScan);
    return;
  }
  if (AskClearPages()) ResetDocument();
  if (FVx_DLL) {
    // The second session variant keeps the scanner chosen once; after a
    // failure the operator chooses again in the settings dialog.
    const bool showSetup = FVx_ShowScanSetup == "1";
    if (!ports_.scanner.DoScanVx(showSetup)) {
      ports_.prompts.ShowMsg(PromptKind::kInformation, ports_.scanner.ErrorMessage());
      if (!showSetup) ports_.scanner.DoScanConfig();
    }
  } else if (!ports_.scanner.DoScan()) {
    ports_.prompts.ShowMsg(PromptKind::kInformation, ports_.scanner.ErrorMessage());
  }
  WaitForForeground();
}

void TWorkbenchController::WaitForForeground() {
  const uint32_t start = ports_.clock.TickMs();
  // A window closed meanwhile (the operator, or a close the pump delivered)
  // never comes back to the front: the session ends without the wait.
  while (!closed_ && !ports_.foreground.IsActive()) {
    ports_.pump.Delay(100);
    ports_.foreground.BringToFront();
    // Unsigned difference: a wrap of the tick counter does no harm.
    if (static_cast<uint32_t>(ports_.clock.TickMs() - start) > focusWaitLimitMs_) break;
  }
}

void TWorkbenchController::ScanerAcquire(int /*index*/, const SharedBitmap& page, bool& /*cancel*/,
                                         int dpi) {
  if (busy_) {
    deferred_.push_back({0, page, dpi});
    return;
  }
  AddScannedPage(page, dpi);
}

void TWorkbenchController::AddScannedPage(const SharedBitmap& page, int dpi) {
  if (page == nullptr || page->Empty() || activeCategory_ < 0) return;
  TVuZUVDoc* doc = docs_.ActiveDoc();
  if (doc != nullptr) {
    UVuZUVDocs::TVuZUVPage& docPage = doc->AddPage();
    docPage.Resolution = dpi;
    docPage.SetScanedBmp(page);  // pages are immutable and shared: the copy costs nothing
    const int idx = store_.Count();
    cells_.push_back({idx, false, false});
    ports_.view.AppendStripCell(cells_.back());
    store_.AddBmp(docPage.ScanedBmp(), idx, activeCategory_, dpi);
    RefreshVisibleIcons();
    SelectOnly(static_cast<int>(cells_.size()) - 1);
    ShowPageCount();
    PageStoreChanged();
  }
  RefreshCategoryCount(activeCategory_);
}

void TWorkbenchController::TakeDeferredPages() {
  while (!deferred_.empty() && !busy_) {
    DeferredPage next = std::move(deferred_.front());
    deferred_.pop_front();
    AddScannedPage(next.page, next.dpi);
  }
}

void TWorkbenchController::PageStoreChanged() { FSaved = false; }

void TWorkbenchController::GroupBarItemChange(int newIndex) {
  if (busy_ || newIndex < 0 || newIndex >= static_cast<int>(categories_.size())) return;
  activeCategory_ = newIndex;
  ports_.view.SetActiveCategory(newIndex);
  ports_.view.SetPagesVisible(false);
  try {
    LoadCategoryPages(newIndex, -1);
  } catch (...) {
    ports_.view.SetPagesVisible(true);
    throw;
  }
  ports_.view.SetPagesVisible(true);
}

void TWorkbenchController::LoadCategoryPages(int categoryTag, int selectOldIndex) {
  ResetDocument();
  TVuZUVDoc* doc = docs_.ActiveDoc();
  const int last = store_.GetMaxPageNo(categoryTag);
  for (int pageNo = 1; pageNo <= last; ++pageNo) {
    TImgRec& rec = store_.GetImgRecByPageNo(categoryTag, pageNo);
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
  // The save loop reloads each category with the strip hidden: no thumbnails.
  if (!busy_) RefreshVisibleIcons();
  ShowPageCount();
  int select = -1;
  if (selectOldIndex != -1) {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (cells_[i].oldBmpIndex == selectOldIndex) {
        select = static_cast<int>(i);
        break;
      }
    }
  }
  if (select < 0) select = static_cast<int>(cells_.size()) - 1;
  if (select >= 0) SelectOnly(select);
}

void TWorkbenchController::ReloadActiveCategory(int selectOldIndex) {
  if (activeCategory_ >= 0) LoadCategoryPages(activeCategory_, selectOldIndex);
}

// --- strip, viewer and status ------------------------------------------------------------

void TWorkbenchController::RebuildStrip() { ports_.view.SetStripCells(cells_); }

void TWorkbenchController::SetCell(int index, const StripCell& cell) {
  if (cells_[static_cast<std::size_t>(index)] == cell) return;
  cells_[static_cast<std::size_t>(index)] = cell;
  ports_.view.SetStripCell(index, cell);
}

std::vector<int> TWorkbenchController::SelectedCells() const {
  std::vector<int> selected;
  for (std::size_t i = 0; i < cells_.size(); ++i)
    if (cells_[i].selected) selected.push_back(static_cast<int>(i));
  return selected;
}

int TWorkbenchController::SingleSelection() const {
  const std::vector<int> selected = SelectedCells();
  return selected.size() == 1 ? selected.front() : -1;
}

void TWorkbenchController::SelectOnly(int index, bool scrollIntoView) {
  if (index < 0 || index >= static_cast<int>(cells_.size())) return;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    StripCell cell = cells_[i];
    cell.selected = static_cast<int>(i) == index;
    SetCell(static_cast<int>(i), cell);
  }
  if (scrollIntoView) ports_.view.LocateStripCell(index);
  ShowSelectedPage(index);
}

void TWorkbenchController::ShowSelectedPage(int index) {
  ports_.view.SetPageJumpText(std::to_string(index + 1));
  TVuZUVDoc* doc = docs_.ActiveDoc();
  if (doc == nullptr) return;
  UVuZUVDocs::TVuZUVPage* page = doc->Pages(index);
  SharedBitmap bmp;
  if (page != nullptr && page->GetPageBmp(bmp, true, 1)) {
    const TImgRec* rec = RecordOfCell(index);
    const TViewMode mode = rec != nullptr ? rec->FViewMode : vmFitPage;
    const double zoom = rec != nullptr ? rec->FZoomPer : 1.0;
    std::optional<ImagePos> pos;
    if (rec != nullptr && mode != vmFitPage) pos = ImagePos{rec->BarImgLeft, rec->BarImgTop};
    ports_.view.ShowPage(bmp, mode, zoom, pos);
  }
  doc->SetActiveIndex(index);
}

void TWorkbenchController::RefreshVisibleIcons() {
  TVuZUVDoc* doc = docs_.ActiveDoc();
  if (doc == nullptr || doc->Count() == 0) return;
  auto [first, last] = ports_.view.VisibleStripRange();
  first = std::max(first, 0);
  last = std::min(last, doc->Count() - 1);
  if (first <= last) doc->RefreshPagesIco(first, last, 1);
}

void TWorkbenchController::ShowPageCount() {
  const TVuZUVDoc* doc = docs_.ActiveDoc();
  ports_.view.SetStatusText(0, PageCountText(doc != nullptr ? doc->Count() : 0));
}

void TWorkbenchController::ShowSignStatus() {
  TVuZUVDoc* doc = docs_.ActiveDoc();
  ports_.view.SetStatusText(2, SignStatusText(doc != nullptr ? doc->SignInfo().signStatus : ""));
}

void TWorkbenchController::RefreshCategoryCount(int index) {
  if (index < 0 || index >= static_cast<int>(categories_.size())) return;
  int count = 0;
  for (int i = 0; i < store_.Count(); ++i)
    if (store_.GetItems(i)->FCategoryTag == index) ++count;
  categories_[static_cast<std::size_t>(index)].count = count;
  ports_.view.SetCategoryCount(index, count);
}

void TWorkbenchController::RefreshAllCategoryCounts() {
  for (int i = 0; i < static_cast<int>(categories_.size()); ++i) RefreshCategoryCount(i);
}

TImgRec* TWorkbenchController::RecordOfCell(int index) {
  if (index < 0 || index >= static_cast<int>(cells_.size())) return nullptr;
  return store_.GetItems(cells_[static_cast<std::size_t>(index)].oldBmpIndex);
}

std::string TWorkbenchController::CategoryName(int index) const {
  if (index < 0 || index >= static_cast<int>(categories_.size())) return {};
  return categories_[static_cast<std::size_t>(index)].text;
}

}  // namespace pagrin::workbench
