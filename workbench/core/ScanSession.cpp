// The scan session: start-up, the modal run, the window's show and close
// rules, the program mode, and the pages from the scanner and bitmap files.
#include "ScanSession.h"

#include <algorithm>
#include <exception>

#include "IniFile.h"

namespace pagrin::workbench {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUntitled = "未命名";
constexpr const char* kAskQuit = "文件尚未保存，确定要退出程序吗？";
constexpr const char* kAbandonedMessage = "用户放弃保存";
constexpr const char* kNotScannedMessage = "用户未扫描文件";
constexpr const char* kAskClear = "当前已有扫描文档，要清空原扫描文档吗？";
constexpr const char* kBatchRunningScan = "扫描仪正在传送页面，请等传送结束后再扫描";
constexpr const char* kSecondVariantSaveCaption = "保存";
constexpr int kMaxInitialBarWidth = 800;
constexpr uint32_t kForegroundPollMs = 100;

}  // namespace

ScanSession::ScanSession(WorkbenchState& state, CategoryStrip& strip)
    : state_(state), strip_(strip) {
  state_.session.fileName = StrToNative(kUntitled);
  state_.ports.scanner.SetOnAcquire([this](int index, const SharedBitmap& page, bool& cancel,
                                           int dpi) { ScanerAcquire(index, page, cancel, dpi); });
}

// --- program mode -------------------------------------------------------------------

void ScanSession::SetProgramMode(fs::path fileTypesIni) {
  state_.session.mode = WorkbenchMode::kProgram;
  fileTypesIni_ = std::move(fileTypesIni);
}

void ScanSession::LoadFileTypesFromIni() {
  ScanFileInfoList& types = state_.types;
  types.Clear();
  if (const auto entries = ReadIniSection(fileTypesIni_, kFileTypesSection)) {
    for (const IniEntry& e : *entries) types.Add(StrToNative(e.key), StrToNative(e.value));
  }
  if (types.Empty()) state_.ports.prompts.ShowMsg(PromptKind::kError, kMissingFileTypes);
}

void ScanSession::NewUntitledDocument() {
  state_.session.serialNo = 0;
  const NativeString untitled = StrToNative(kUntitled);
  Start({SessionRequest{kSignModeLocal, untitled, {}, state_.session.cert}});
  strip_.OpenNewDocument(untitled);
}

// --- window life ------------------------------------------------------------------

void ScanSession::WindowShown() {
  if (state_.session.mode == WorkbenchMode::kProgram) FormShow();
}

void ScanSession::CloseCommand() {
  if (state_.session.mode == WorkbenchMode::kLibrary) {
    state_.ports.view.CloseWindow();
    return;
  }
  if (state_.session.busy) return;
  NewUntitledDocument();
  // The category bar keeps the layout the show gave it (one type: the single
  // category with its choice).
  ShowSteps();
}

int ScanSession::InitialBarWidth() {
  return std::min(state_.ports.settings.LoadBarWidth(), kMaxInitialBarWidth);
}

void ScanSession::FormShow() {
  if (state_.session.mode == WorkbenchMode::kProgram) {
    LoadFileTypesFromIni();
    NewUntitledDocument();
  }
  ShowSteps();
}

void ScanSession::ShowSteps() {
  state_.ports.view.SetFileTypeChoice({});
  if (state_.types.Count() == 1 && strip_.HasCategories()) {
    strip_.ApplySingleTypeShow();
  } else if (strip_.HasCategories()) {
    strip_.ActivateFirstCategory();
  }
}

bool ScanSession::FormCloseQuery() {
  // A save in progress finishes first; its own end decides about closing.
  if (state_.session.busy) return false;
  const bool scanSession = state_.session.opType == 2;
  const bool hasPages = state_.store.Count() > 0 || strip_.HasWaitingPages();
  if (scanSession && hasPages && !state_.result.Saved()) {
    if (!state_.ports.prompts.ShowMsg(PromptKind::kQuestion, kAskQuit)) return false;
    state_.result.Answer(kCodeAbandoned, StrToNative(kAbandonedMessage));
    return true;
  }
  if (scanSession && !hasPages)
    state_.result.Answer(kCodeNotScanned, StrToNative(kNotScannedMessage));
  return true;
}

void ScanSession::FormClose(int barWidth) {
  closed_ = true;
  // The panel's width is remembered when the settings can be written; the
  // window closes either way, without a word about it.
  try {
    state_.ports.settings.SaveBarWidth(barWidth);
  } catch (const std::exception&) {
  }
}

void ScanSession::ClearAll() {
  strip_.ClearDocuments();
  state_.ports.view.SetPageJumpText("");
  SessionFacts& facts = state_.session;
  facts.signMode = kSignModeLocal;
  facts.filePath.clear();
  facts.prefix.clear();
  facts.fileName = StrToNative(kUntitled);
}

// --- the session -------------------------------------------------------------------

void ScanSession::EmptyStore() {
  state_.store.ClearList();
  strip_.DropWaitingPages();
  strip_.RefreshAllCategoryCounts();
}

void ScanSession::Start(const SessionStart& start) {
  if (start.secondVariant) {
    secondVariant_ = true;
    showScanSetup_ = start.showScanSetup;
    state_.ports.view.SetSaveCaption(kSecondVariantSaveCaption);
  }
  EmptyStore();
  ClearAll();
  SessionFacts& facts = state_.session;
  facts.opType = 2;
  if (start.request) {
    facts.signMode = start.request->signMode;
    facts.fileName = start.request->fileName;
    facts.filePath = start.request->filePath;
  }
  // The second variant without types offers the built-in ones.
  if (start.secondVariant && state_.types.Count() == 0)
    for (const BuiltInType& t : kBuiltInTypes) state_.types.Add(t.code, StrToNative(t.name));
  strip_.GetFileTypeList();
  state_.ports.view.SetToolbarVisible(true);
  state_.result.Start();
  if (start.request) facts.cert = start.request->cert;
}

bool ScanSession::RunScanSession(const SessionStart& start, const NativeString& title,
                                 NativeString& retCode, NativeString& retMessage) {
  // The set-up lets no event run: a close asked for before it reaches the
  // window once the modal run lets events run, and the close rules answer it
  // for the whole session.
  Start(start);
  state_.result.Answer(retCode, retMessage);
  retCode = "000";
  retMessage.clear();
  strip_.OpenNewDocument(title);
  FormShow();
  closed_ = false;
  state_.ports.view.ShowModal();
  retCode = state_.result.Code();
  retMessage = state_.result.Message();
  return state_.result.Ok();
}

// --- pages ---------------------------------------------------------------------------

bool ScanSession::AskClearPages() {
  bool emptied = false;
  const bool hasPages = state_.store.Count() > 0 || strip_.HasWaitingPages();
  if (hasPages && state_.ports.prompts.ShowMsg(PromptKind::kQuestion, kAskClear)) {
    state_.store.ClearList();
    strip_.DropWaitingPages();
    state_.result.PagesChanged();
    emptied = true;
  }
  strip_.RefreshAllCategoryCounts();
  return emptied;
}

void ScanSession::ScanCommand() {
  if (state_.session.busy || !strip_.HasCategories()) return;
  IScanner& scanner = state_.ports.scanner;
  IWorkbenchPrompts& prompts = state_.ports.prompts;
  if (scanner.Transferring()) {
    prompts.ShowMsg(PromptKind::kInformation, kBatchRunningScan);
    return;
  }
  if (AskClearPages()) strip_.ResetDocument();
  if (secondVariant_) {
    // The second session variant keeps the scanner chosen once; after a
    // failure the operator chooses again in the settings dialog.
    if (!scanner.DoScanVx(showScanSetup_)) {
      prompts.ShowMsg(PromptKind::kInformation, scanner.ErrorMessage());
      if (!showScanSetup_) scanner.DoScanConfig();
    }
  } else if (!scanner.DoScan()) {
    prompts.ShowMsg(PromptKind::kInformation, scanner.ErrorMessage());
  }
  WaitForForeground();
}

void ScanSession::WaitForForeground() {
  IForeground& foreground = state_.ports.foreground;
  IClock& clock = state_.ports.clock;
  const uint32_t start = clock.TickMs();
  // A window closed meanwhile (the operator, or a close the pump delivered)
  // never comes back to the front: the session ends without the wait.
  while (!closed_ && !foreground.IsActive()) {
    state_.ports.pump.Delay(kForegroundPollMs);
    foreground.BringToFront();
    // Unsigned difference: a wrap of the tick counter does no harm.
    if (static_cast<uint32_t>(clock.TickMs() - start) > focusWaitLimitMs_) break;
  }
}

void ScanSession::ScanerAcquire(int /*index*/, const SharedBitmap& page, bool& /*cancel*/,
                                int dpi) {
  strip_.AddScannedPage(page, dpi);
}

void ScanSession::btnOpenClick() {
  if (state_.session.busy) return;
  const std::vector<fs::path> files = state_.ports.prompts.OpenBitmapFiles();
  if (files.empty()) return;
  if (AskClearPages()) strip_.ResetDocument();
  // Each file becomes the store's next page (store index base + i) in the
  // active category, as a scanned page would.
  for (const fs::path& file : files) {
    if (state_.docs.ActiveDoc() == nullptr) break;
    strip_.AddScannedPage(ShareBitmap(state_.ports.bitmapFiles.LoadBitmapFile(file)),
                          kOpenedBitmapDpi);
  }
  strip_.RefreshCategoryCount(strip_.ActiveCategory());
  if (!strip_.Cells().empty()) strip_.SelectOnly(static_cast<int>(strip_.Cells().size()) - 1);
}

}  // namespace pagrin::workbench
