// The scan session: its start (a host's request, the program's untitled
// document, or the second variant), the modal run until the window closes,
// the window's show and close rules, the program mode with its document types
// from an INI file, and the pages that come in from the scanner or from
// bitmap files.
//
// Guards against re-entry through the pump: scanner pages that arrive while
// a save runs, or find no active document, wait in the strip and are taken
// when the active category is loaded again after the save, or by the next
// document; scanning is refused while a
// batch of pages is arriving; a close asked for while the session is being
// set up is answered once it is set up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "CategoryStrip.h"
#include "WorkbenchState.h"

namespace pagrin::workbench {

// What a host's scan request gives a session.
struct SessionRequest {
  NativeString signMode;
  NativeString fileName;  // the document's title
  std::filesystem::path filePath;
  NativeString cert;
};

// How a session starts: with a request's facts, or as the second variant,
// which keeps the facts ClearAll leaves, uses the scanner chosen once
// (`showScanSetup`: the settings dialog every time) and offers the built-in
// document types when the list is empty.
struct SessionStart {
  std::optional<SessionRequest> request;
  bool secondVariant = false;
  bool showScanSetup = false;
};

class ScanSession {
 public:
  static constexpr uint32_t kDefaultFocusWaitMs = 10000;
  static constexpr const char* kFileTypesSection = "FileTypes";
  static constexpr const char* kMissingFileTypes = "缺少filetypelist.ini文件";
  // Resolution given to pages opened from bitmap files.
  static constexpr int kOpenedBitmapDpi = 200;

  ScanSession(WorkbenchState& state, CategoryStrip& strip);
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // --- program mode ----------------------------------------------------------------
  // The program's variant of the workbench: the document types come from the
  // INI file `fileTypesIni` (section "FileTypes", key = code, value = name, in
  // file order) each time the window is shown; every session is an untitled
  // document signed with the card; the close button starts a new untitled
  // document; a save never closes the window.
  void SetProgramMode(std::filesystem::path fileTypesIni);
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

  // --- the session ---------------------------------------------------------------
  // The modal run of a scan session: `start` starts it, a document titled
  // `title` is opened, the window shows until it closes; the session's result
  // with its code and message.
  bool RunScanSession(const SessionStart& start, const NativeString& title, NativeString& retCode,
                      NativeString& retMessage);
  // The second variant runs: its scan uses the scanner chosen once.
  bool SecondVariant() const { return secondVariant_; }

  // --- pages ------------------------------------------------------------------------
  // The scan command.
  void ScanCommand();
  // A page from the scanner (while a save runs, or with no active document,
  // it waits in the strip for the next document).
  void ScanerAcquire(int index, const SharedBitmap& page, bool& cancel, int dpi);
  // Asks to drop the scanned pages when there are some; true when dropped.
  bool AskClearPages();
  // The open command: bitmap files chosen by the operator become pages of
  // the active category at 200 dpi.
  void btnOpenClick();
  // The focus wait's limit (10 s unless set).
  void SetFocusWaitLimit(uint32_t ms) { focusWaitLimitMs_ = ms; }

 private:
  void Start(const SessionStart& start);
  void ShowSteps();
  void EmptyStore();
  void WaitForForeground();

  WorkbenchState& state_;
  CategoryStrip& strip_;
  std::filesystem::path fileTypesIni_;
  bool secondVariant_ = false;
  bool showScanSetup_ = false;
  bool closed_ = false;  // the last close asked for was accepted
  uint32_t focusWaitLimitMs_ = kDefaultFocusWaitMs;
};

}  // namespace pagrin::workbench
