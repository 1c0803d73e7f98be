// The scan workbench without widgets: the session of one scan request, the
// category bar and thumbnail strip as state, page acquisition, the editing
// commands, the close rules and the save command in both modes (signed with
// the card, or prepared with a digest for the host).
//
// The window forwards every operator event to one method here and shows what
// the controller tells its view. Everything runs on the window's thread; the
// controller pumps events itself only where the window would (the wait for
// the window to come back to the front, the pauses of the save loop).
//
// Guards against re-entry through the pump: while a save runs, operator
// commands are ignored and scanner pages are kept and taken after the save;
// scanning and saving are refused while a batch of pages is arriving.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceId.h"
#include "HostSigning.h"
#include "SessionCodes.h"
#include "UHGSigner.h"
#include "UScanFileInfo.h"
#include "UScanOriginalImg.h"
#include "UVuZUVDocs.h"
#include "WorkbenchPorts.h"

namespace pagrin::workbench {

struct WorkbenchPorts {
  IWorkbenchView& view;
  IWorkbenchPrompts& prompts;
  IEventPump& pump;
  IClock& clock;
  IForeground& foreground;
  IScanner& scanner;
  IWorkbenchSettings& settings;
  ICard& card;
  IDeviceIdResolver& devices;
};

// The built-in document types, in bar order.
struct BuiltInType {
  const char* code;
  const char* name;  // UTF-8
};
inline constexpr BuiltInType kBuiltInTypes[] = {
    {"00000001", "发票"}, {"00000002", "装箱清单"}, {"00000003", "提（运）单"},
    {"00000004", "合同"}, {"00000005", "其它1"},    {"00000006", "其它2"},
    {"00000007", "其它3"}, {"00000008", "委托报关协议"},
};

// How the workbench is hosted: shown modally once per scan request of a host
// application (library), or as a program's main window that works on one
// untitled document at a time (program).
enum class WorkbenchMode { kLibrary, kProgram };

// What the operator drags: a thumbnail of the strip or the viewer's image.
enum class DragSource { kThumbnail, kViewerImage };

// Key codes the Ctrl/Shift tracking tells apart.
inline constexpr int kKeyShift = 16;
inline constexpr int kKeyControl = 17;

class TWorkbenchController {
 public:
  // The result codes and the local sign mode are in SessionCodes.h.
  static constexpr uint32_t kDefaultFocusWaitMs = 10000;
  static constexpr const char* kFileTypesSection = "FileTypes";
  static constexpr const char* kMissingFileTypes = "缺少filetypelist.ini文件";

  // `types` is the session's document-type list (one record per category),
  // `signing` the session's host signing; both belong to the session's owner.
  TWorkbenchController(WorkbenchPorts ports, ScanFileInfoList& types, THostSigning& signing);
  TWorkbenchController(const TWorkbenchController&) = delete;
  TWorkbenchController& operator=(const TWorkbenchController&) = delete;

  // --- program mode ----------------------------------------------------------------
  // The program's variant of the workbench: the document types come from the
  // INI file `fileTypesIni` (section "FileTypes", key = code, value = name, in
  // file order) each time the window is shown; every session is an untitled
  // document signed with the card; the close button starts a new untitled
  // document; a save never closes the window.
  void SetProgramMode(std::filesystem::path fileTypesIni);
  WorkbenchMode Mode() const { return mode_; }
  // Fills the document-type list from the INI file; with no type (or no
  // file) an error box, and the list stays empty.
  void LoadFileTypesFromIni();
  // Starts a new untitled session: pages, documents and categories afresh.
  void NewUntitledDocument();

  // --- window life ---------------------------------------------------------------
  // The window was shown by the program (not by the window system restoring
  // it): the program's show steps. Nothing in the library, whose scan
  // sessions run the show steps themselves.
  void WindowShown();
  // The close command (btnClose and its label): closes the window in the
  // library; starts a new untitled document in the program, without asking.
  void CloseCommand();
  // Width of the category panel at creation: the stored width, at most 800.
  int InitialBarWidth();
  // Runs when the window is shown: the single-type choice, or the first category.
  void FormShow();
  // The close rules; true when the window may close.
  bool FormCloseQuery();
  // After the window closed: the category panel's width is stored.
  void FormClose(int barWidth);
  // Resets documents, tabs, viewer and strip for a new session.
  void ClearAll();
  // Fills the category bar from the document-type list.
  void GetFileTypeList();
  // A tab became active.
  void PageTabChanged(int tabIndex);
  // The free-text document type of a single-type session was edited.
  void FileTypeTextChanged(const std::string& text);

  // --- scan session ----------------------------------------------------------------
  // One modal scan session: returns when the window closed, with the
  // session's result and its code and message. A close asked for while the
  // session is being set up (events run during the set-up) is answered by the
  // close rules once the session is set up; when they let the window close,
  // the session ends there without showing the window.
  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const std::filesystem::path& filePath, const NativeString& licFile,
              NativeString& retCode, NativeString& retMessage, int aSerialNo);
  // The scan command.
  void ScanCommand();
  // A page from the scanner.
  void ScanerAcquire(int index, const SharedBitmap& page, bool& cancel, int dpi);
  // The operator chose another category.
  void GroupBarItemChange(int newIndex);
  void ResetDocument();
  bool AskClearPages();
  // Rebuilds the active document from the store's pages of the category and
  // selects the cell of store index `selectOldIndex` (-1: the last cell).
  void LoadCategoryPages(int categoryTag, int selectOldIndex);

  // --- editing and navigation ---------------------------------------------------------
  // The operator set or cleared the selection of a cell; `selection` is the
  // strip's whole selection afterwards, in cell order.
  void IcoBarItemChanged(int cellIndex, const std::vector<int>& selection);
  // Fit page, fit width, actual size.
  void SetViewMode(TViewMode mode);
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

  // --- save command and host signatures ---------------------------------------------------
  void SaveCommand();
  // Embeds a host signature into the record's prepared PDF and writes it
  // (THostSigning); a write error is answered "804" with its text.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFileName, int64_t& FileLen, NativeString& retCode,
              NativeString& retMessage, TScanFileInfo& ScanFileInfo);
  // The same into folder `aFolder` under the name `signedPdfFullName`, which
  // comes back as the full path.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFolder, std::filesystem::path& signedPdfFullName,
              int64_t& FileLen, NativeString& retCode, NativeString& retMessage,
              TScanFileInfo& ScanFileInfo);

  // --- viewing existing PDFs and the other window paths (WorkbenchView.cpp) ----------------
  // Result codes of these paths.
  static constexpr const char* kCodeViewFailed = "804";
  static constexpr const char* kCodeCheckFailed = "803";
  static constexpr const char* kCodeThumbEmptyStream = "802";
  static constexpr const char* kCodeThumbNotLoaded = "803";
  static constexpr const char* kCodeThumbNoPage = "804";
  static constexpr const char* kCodeThumbWriteFailed = "805";
  static constexpr const char* kCodeThumbNoFile = "801";
  static constexpr const char* kCodeCopyNoThumb = "804";
  static constexpr const char* kCodeCopyBadLength = "805";
  static constexpr const char* kCodeCopyFailed = "800";
  static constexpr const char* kCodeScannerInitFailed = "803";
  static constexpr const char* kCodeVxCertFailed = "820";
  static constexpr const char* kCodeVxSaveFailed = "821";
  static constexpr const char* kCodeVxSignFailed = "822";
  static constexpr const char* kShowModeless = "1";
  static constexpr const char* kVxNoSignature = "1";
  // Resolution given to pages opened from bitmap files.
  static constexpr int kOpenedBitmapDpi = 200;

  // Opens a PDF in view mode: `PDFMode` 0 for the file `filePath`, else the
  // caller's `PDFStream`; `fileName` is the title. showMode "1" shows the
  // window without blocking and loads the document at once; any other value
  // shows it modally and loads from the window's event loop, returning when
  // the window closes. The outcome is in RetCode() and RetMessage(). The
  // stream is read only during the call.
  void ViewPDF(const NativeString& showMode, int PDFMode, const NativeString& fileName,
               const std::filesystem::path& filePath, TMemoryStream* PDFStream, bool bAppend);
  // The load a modal view posts to itself; it runs once per request and
  // only while ViewPDF has not returned.
  void WMViewPDF();
  // With bAppend, an open document titled `title` only gets its tab
  // activated; else every document is closed first. A PDF that does not load
  // leaves no document and gives "804" "解析PDF出错" with an error box.
  bool LoadViewPDFStream(const NativeString& title, TMemoryStream& stream, bool bAppend,
                         NativeString& retMessage, NativeString& retCode);
  bool LoadViewPDFFile(const NativeString& title, const std::filesystem::path& file, bool bAppend,
                       NativeString& retMessage, NativeString& retCode);
  // The pointer moved over the status bar (width x height) at (x, y): over
  // its right end the signature box of the active document is shown.
  void StatusBarMouseMove(int x, int y, int width, int height);
  void HideSignBox();
  bool SignBoxShown() const { return signBoxShown_; }
  // Validates a PDF into SignInfo (bCheckSign and bCheckValid are not used).
  // The file form answers "803" "载入文件出错" when the file cannot be read.
  bool CheckPDF(TMemoryStream& PDFStream, bool bCheckSign, bool bCheckValid, int validPageSize,
                TSignInfo& SignInfo, NativeString& retCode, NativeString& retMessage);
  bool CheckPDF(const std::filesystem::path& PDFFile, bool bCheckSign, bool bCheckValid,
                int validPageSize, TSignInfo& SignInfo, NativeString& retCode,
                NativeString& retMessage);
  // A JPEG (quality JpgQuality) of the first page fitted into MaxSize pixels
  // is kept as the thumbnail; PdfLen is its length. With OutFileName it is
  // written to that file instead of being kept.
  bool GetPdfThumb(TMemoryStream& PDFStream, int MaxSize, int JpgQuality, int& PdfLen,
                   NativeString& retCode, NativeString& retMessage);
  bool GetPdfThumb(const std::filesystem::path& OutFileName, TMemoryStream& PDFStream, int MaxSize,
                   int JpgQuality, int& PdfLen, NativeString& retCode, NativeString& retMessage);
  bool GetPdfThumb(const std::filesystem::path& OutFileName, const std::filesystem::path& PDFFile,
                   int MaxSize, int JpgQuality, int& PdfLen, NativeString& retCode,
                   NativeString& retMessage);
  // Copies the kept thumbnail into the caller's `len` bytes at Buffer and
  // forgets it; nothing is written unless len is exactly its length.
  void GetPdfThumbResponse(uint8_t* Buffer, int len, NativeString& retCode,
                           NativeString& retMessage);
  const TMemoryStream& PdfThumbStream() const { return FPdfThumbStream; }
  // Step 1 of two-step signing without a document-type record.
  bool GetDigestStream(const NativeString& fileName, const NativeString& acert,
                       const NativeString& signdatetime, const NativeString& filetypecode,
                       const NativeString& filetype, TMemoryStream& pdfStream,
                       NativeString& digest, NativeString& retCode, NativeString& retMessage);
  bool InitScanner(NativeString& retCode, NativeString& retMessage);
  void ShowMe();
  // The second scan-session variant: as DoScan with the local-signing save
  // mode, the scanner chosen once (ShowScanSetup "1": the dialog every time)
  // and the document titled `filename`. Its save is VxSave.
  bool DoScanVx(const NativeString& ShowScanSetup, const NativeString& signmode,
                const NativeString& certpin, const NativeString& filename, NativeString& retCode,
                NativeString& retMessage);
  // Saves every category into the result list (signed with the card unless
  // the sign mode is "1") and closes the window. The caller's PIN is wiped
  // once used.
  void VxSave();
  bool VxDLL() const { return FVx_DLL; }
  TVuZUVResults& VxResults() { return vxResults_; }
  // The open command: bitmap files chosen by the operator become pages of
  // the active category at 200 dpi.
  void btnOpenClick();

  // --- state read by the window, the host interface and tests ---------------------------
  int OpType() const { return FOpType; }
  bool Saved() const { return FSaved; }
  bool Busy() const { return busy_; }
  bool Result() const { return bResult; }
  const NativeString& RetCode() const { return retCodeToMain; }
  const NativeString& RetMessage() const { return retMessageToMain; }
  const NativeString& SignMode() const { return FSignmode; }
  const NativeString& FileName() const { return FFileName; }
  const std::filesystem::path& FilePath() const { return FFilePath; }
  const std::string& Prefix() const { return FPrefix; }
  const NativeString& CurCert() const { return curcert; }
  int SerialNo() const { return FSerialNo; }
  const std::vector<CategoryItem>& Categories() const { return categories_; }
  int ActiveCategory() const { return activeCategory_; }
  const std::vector<StripCell>& Cells() const { return cells_; }
  std::vector<int> SelectedCells() const;
  bool CtrlDown() const { return ctrlDown_; }
  bool ShiftDown() const { return shiftDown_; }
  TScanOriginalImg& Store() { return store_; }
  TVuZUVList& Documents() { return docs_; }
  THGSigner& HGSigner() { return signing_.Signer(); }
  // The focus wait's limit (10 s unless set).
  void SetFocusWaitLimit(uint32_t ms) { focusWaitLimitMs_ = ms; }

 private:
  struct DeferredPage {
    int index;
    SharedBitmap page;
    int dpi;
  };

  // Session steps.
  // The modal run of a scan session: `setUp` starts it, a document titled
  // `title` is opened, the window shows until it closes; the session's result.
  bool RunScanSession(const std::function<void()>& setUp, const NativeString& title,
                      NativeString& retCode, NativeString& retMessage);
  void ShowSteps();
  void StartSession(const NativeString& signmode, const NativeString& fileName,
                    const std::filesystem::path& filePath, const NativeString& licFile);
  void OpenDocumentTab(const NativeString& title);
  void ClearPageTabs();
  void EmptyStore();
  void WaitForForeground();
  void AddScannedPage(const SharedBitmap& page, int dpi);
  void TakeDeferredPages();
  void PageStoreChanged();
  void ApplySingleTypeShow();
  bool HasCategories() const { return !categories_.empty(); }
  void UpdateScanSaveEnabled();

  // Strip and viewer steps.
  void RebuildStrip();
  void SetCell(int index, const StripCell& cell);
  // Selects only that cell and shows its page; the strip scrolls it into
  // view unless told not to.
  void SelectOnly(int index, bool scrollIntoView = true);
  // A strip filled anew with the document's pages shows the thumbnails
  // built for them before (their building raises no event again).
  void ShowBuiltThumbnails(TVuZUVDoc& doc);
  // The strip scrolled to `position`; the thumbnails it then shows are built.
  void ShowStripAt(int position);
  void ShowSelectedPage(int index);
  void RefreshVisibleIcons();
  void ShowPageCount();
  void ShowSignStatus();
  void RefreshCategoryCount(int index);
  void RefreshAllCategoryCounts();
  TImgRec* RecordOfCell(int index);
  int SingleSelection() const;
  void SetDeleted(int cellIndex, bool deleted);
  void MoveCellToPage(int cellIndex, int newPageNo);
  void ReloadActiveCategory(int selectOldIndex);
  std::string CategoryName(int index) const;

  // View steps (WorkbenchView.cpp).
  bool LoadViewPDF(const NativeString& title, bool bAppend,
                   const std::function<bool(TVuZUVDoc&, NativeString&, NativeString&)>& load,
                   NativeString& retMessage, NativeString& retCode);
  void ActivatePageTab(int index);
  bool VxSaveCategories(const NativeString& cert);

  // Save steps (WorkbenchSave.cpp).
  struct SaveTarget {
    int category;
    std::string name;  // UTF-8
    int pages;
  };
  std::vector<SaveTarget> CategoriesWithPages() const;
  // True when every page of the targets is marked deleted: nothing would be written.
  bool AllPagesDeleted(const std::vector<SaveTarget>& targets) const;
  enum class BuildOutcome { kSkipped, kBuilt, kFailed };
  bool RefuseSaveNow();
  // The digest-mode confirmation: the list of categories with their pages,
  // the resolution check, `extraCheck`, the size warnings; true for Yes.
  bool ConfirmSaveList(const std::vector<SaveTarget>& targets,
                       const std::function<bool()>& extraCheck);
  bool CheckResolutions(const std::vector<SaveTarget>& targets);
  std::vector<std::string> GetSizeWarnings(const SaveTarget& target) const;
  // File-name parts: the prefix, and the category names (local mode) or the
  // record type names (digest-mode backups).
  bool CheckFileNameParts(const std::vector<SaveTarget>& targets, bool withPrefix,
                          bool withTypes);
  void SaveDigests();
  void SaveLocal();
  // Stores the output folder as the next save's default; the operator's
  // text of the failure, or empty when it was stored.
  std::string RememberOutputFolder();
  void SignAndSaveAll(const std::vector<SaveTarget>& targets);
  void BeginSave(int steps);
  // Every category with pages in bar order: build its PDF, then `afterBuild`;
  // the pause after each item; the end of the save in every case.
  void RunSaveLoop(const std::function<void(const SaveTarget&)>& afterBuild);
  BuildOutcome BuildCategoryPdf(const SaveTarget& target);
  void PackStrip();
  bool DigestCategory(const SaveTarget& target, const std::string& bakPath);
  void SignCategory(const SaveTarget& target, const NativeString& pin, const std::string& bakPath);
  void FinishSave();

  WorkbenchPorts ports_;
  WorkbenchMode mode_ = WorkbenchMode::kLibrary;
  std::filesystem::path fileTypesIni_;
  ScanFileInfoList& types_;
  THostSigning& signing_;
  TScanOriginalImg store_;
  TVuZUVList docs_;

  // Session fields.
  int FSerialNo = 0;
  bool FSaved = false;
  int FOpType = 1;
  NativeString FSignmode = kSignModeLocal;
  NativeString FFileName;
  std::filesystem::path FFilePath;
  std::string FPrefix;
  bool bResult = false;
  NativeString retCodeToMain;
  NativeString retMessageToMain;
  NativeString curcert;

  // Category bar and strip state.
  std::vector<CategoryItem> categories_;
  int activeCategory_ = -1;
  bool singleType_ = false;
  std::vector<StripCell> cells_;
  std::vector<std::string> tabs_;
  bool pgListLock_ = false;
  bool dragging_ = false;
  bool dragAccepted_ = false;
  bool ctrlDown_ = false;
  bool shiftDown_ = false;

  // Re-entry guards.
  bool busy_ = false;
  bool startingSession_ = false;    // DoScan has not shown the window yet
  bool closeWhileStarting_ = false;  // a close was asked for meanwhile
  bool closed_ = false;              // the last close asked for was accepted
  std::deque<DeferredPage> deferred_;
  uint32_t focusWaitLimitMs_ = kDefaultFocusWaitMs;

  // View request and the other window paths.
  int PDFModeFromMain = 0;
  NativeString FileNameFromMain;
  std::filesystem::path FilePathFromMain;
  TMemoryStream* PDFStreamFromMain = nullptr;  // the caller's, during ViewPDF only
  bool bAppendFromMain = false;
  bool viewPending_ = false;  // a view request whose load has not run
  bool signBoxShown_ = false;
  TMemoryStream FPdfThumbStream;
  bool FVx_DLL = false;
  NativeString FVx_ShowScanSetup;
  NativeString FVx_signmode;
  NativeString FVx_certpin;
  NativeString FVx_filename;
  TVuZUVResults vxResults_;
};

// The signature-status panel's colour for its text: blue for "未签名", else
// green for "有效", else red for "无效", else black.
enum class StatusColour { kBlack, kBlue, kGreen, kRed };
StatusColour SignStatusColour(const std::string& text);

// The status panel's text for a signature status: "0" "未签名", "1" "签名有效",
// "2" "签名无效", anything else "签名未知".
std::string SignStatusText(const NativeString& status);

}  // namespace pagrin::workbench
