// The scan workbench without widgets. The window forwards every operator
// event to one method here and shows what the controller tells its view;
// hosts and tests call the same methods. The controller owns the shared
// state with the session's result and routes each command to the one
// collaborator whose job it is:
//
//   CategoryStrip   the category bar, tabs, strip and viewer as state, the
//                   editing commands, the drag decisions and the signature box
//   ScanSession     the scan session's start and modal run, the window's show
//                   and close rules, the program mode, incoming pages
//   DocumentSaver   the save command in both modes
//   UnreachedPaths  the paths no command of the window reaches: viewing
//                   existing PDFs, checks, thumbnails, the digest without a
//                   record, the second scan variant, the host-signature forms
//
// Everything runs on the window's thread; the controller pumps events itself
// only where the window would (the wait for the window to come back to the
// front, the pauses of the save loop).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CategoryStrip.h"
#include "DocumentSaver.h"
#include "ScanSession.h"
#include "UnreachedPaths.h"
#include "WorkbenchState.h"

namespace pagrin::workbench {

class WorkbenchController {
 public:
  // `types` is the session's document-type list (one record per category),
  // `signing` the session's host signing; both belong to the session's owner.
  WorkbenchController(WorkbenchPorts ports, ScanFileInfoList& types, HostSigning& signing);
  WorkbenchController(const WorkbenchController&) = delete;
  WorkbenchController& operator=(const WorkbenchController&) = delete;

  CategoryStrip& Strip() { return strip_; }
  ScanSession& Session() { return session_; }
  DocumentSaver& Saver() { return saver_; }
  UnreachedPaths& Unreached() { return unreached_; }

  // --- program mode and window life (ScanSession) ----------------------------------
  void SetProgramMode(std::filesystem::path fileTypesIni) {
    session_.SetProgramMode(std::move(fileTypesIni));
  }
  WorkbenchMode Mode() const { return state_.session.mode; }
  void LoadFileTypesFromIni() { session_.LoadFileTypesFromIni(); }
  void NewUntitledDocument() { session_.NewUntitledDocument(); }
  void WindowShown() { session_.WindowShown(); }
  void CloseCommand() { session_.CloseCommand(); }
  int InitialBarWidth() { return session_.InitialBarWidth(); }
  void FormShow() { session_.FormShow(); }
  bool FormCloseQuery() { return session_.FormCloseQuery(); }
  void FormClose(int barWidth) { session_.FormClose(barWidth); }
  void ClearAll() { session_.ClearAll(); }

  // --- scan session (ScanSession) -----------------------------------------------------
  // One modal scan session: returns when the window closed, with the
  // session's result and its code and message.
  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const std::filesystem::path& filePath, const NativeString& licFile,
              NativeString& retCode, NativeString& retMessage, int aSerialNo);
  void ScanCommand() { session_.ScanCommand(); }
  void ScanerAcquire(int index, const SharedBitmap& page, bool& cancel, int dpi) {
    session_.ScanerAcquire(index, page, cancel, dpi);
  }
  bool AskClearPages() { return session_.AskClearPages(); }
  void btnOpenClick() { session_.btnOpenClick(); }
  void SetFocusWaitLimit(uint32_t ms) { session_.SetFocusWaitLimit(ms); }

  // --- category bar, strip and editing (CategoryStrip) ------------------------------------
  void PageTabChanged(int tabIndex) { strip_.PageTabChanged(tabIndex); }
  void FileTypeTextChanged(const std::string& text) { strip_.FileTypeTextChanged(text); }
  void GroupBarItemChange(int newIndex) { strip_.GroupBarItemChange(newIndex); }
  void ResetDocument() { strip_.ResetDocument(); }
  void IcoBarItemChanged(int cellIndex, const std::vector<int>& selection) {
    strip_.IcoBarItemChanged(cellIndex, selection);
  }
  void OnViewModeChosen(TViewMode mode) { strip_.OnViewModeChosen(mode); }
  void ViewerImageMouseUp() { strip_.ViewerImageMouseUp(); }
  void RotateSelectedPage(int clockwiseQuarterTurns) {
    strip_.RotateSelectedPage(clockwiseQuarterTurns);
  }
  void DeleteOne() { strip_.DeleteOne(); }
  void UnDeleteOne() { strip_.UnDeleteOne(); }
  void PopDelete() { strip_.PopDelete(); }
  void PopUnDelete() { strip_.PopUnDelete(); }
  void PopChangeIndex() { strip_.PopChangeIndex(); }
  bool ChangePageNumber(const std::string& text) { return strip_.ChangePageNumber(text); }
  void JumpToPage(const std::string& text) { strip_.JumpToPage(text); }
  void IcoBarScroll() { strip_.IcoBarScroll(); }
  void First() { strip_.First(); }
  void Prior() { strip_.Prior(); }
  void Next() { strip_.Next(); }
  void Last() { strip_.Last(); }
  void ViewerPageChange(int direction) { strip_.ViewerPageChange(direction); }
  void KeyDown(int key) { strip_.KeyDown(key); }
  void KeyUp(int key) { strip_.KeyUp(key); }
  bool IcoBarDragOver(int sourceCell, int targetCell, DragSource source) {
    return strip_.IcoBarDragOver(sourceCell, targetCell, source);
  }
  void IcoBarDragDrop() { strip_.IcoBarDragDrop(); }
  bool BarItemDragOver(int categoryIndex, DragSource source) {
    return strip_.BarItemDragOver(categoryIndex, source);
  }
  void EndDragOnCategory(int categoryIndex, DragSource source) {
    strip_.EndDragOnCategory(categoryIndex, source);
  }
  void EndDragOnCell(int sourceCell, int targetCell) {
    strip_.EndDragOnCell(sourceCell, targetCell);
  }
  void MoveSelectionToCategory(int newCategoryTag) {
    strip_.MoveSelectionToCategory(newCategoryTag);
  }
  void StatusBarMouseMove(int x, int y, int width, int height) {
    strip_.StatusBarMouseMove(x, y, width, height);
  }
  void OnSignBoxLeave() { strip_.OnSignBoxLeave(); }

  // --- save command (DocumentSaver) ----------------------------------------------------------
  void SaveCommand() { saver_.SaveCommand(); }

  // --- paths no command of the window reaches (UnreachedPaths) -----------------------------
  void ViewPDF(const NativeString& showMode, int PDFMode, const NativeString& fileName,
               const std::filesystem::path& filePath, TMemoryStream* PDFStream, bool bAppend) {
    unreached_.ViewPDF(showMode, PDFMode, fileName, filePath, PDFStream, bAppend);
  }
  bool CheckPDF(TMemoryStream& PDFStream, bool bCheckSign, bool bCheckValid, int validPageSize,
                TSignInfo& SignInfo, NativeString& retCode, NativeString& retMessage) {
    return unreached_.CheckPDF(PDFStream, bCheckSign, bCheckValid, validPageSize, SignInfo, retCode,
                               retMessage);
  }
  bool CheckPDF(const std::filesystem::path& PDFFile, bool bCheckSign, bool bCheckValid,
                int validPageSize, TSignInfo& SignInfo, NativeString& retCode,
                NativeString& retMessage) {
    return unreached_.CheckPDF(PDFFile, bCheckSign, bCheckValid, validPageSize, SignInfo, retCode,
                               retMessage);
  }
  bool GetPdfThumb(TMemoryStream& PDFStream, int MaxSize, int JpgQuality, int& PdfLen,
                   NativeString& retCode, NativeString& retMessage) {
    return unreached_.GetPdfThumb(PDFStream, MaxSize, JpgQuality, PdfLen, retCode, retMessage);
  }
  bool GetPdfThumb(const std::filesystem::path& OutFileName, TMemoryStream& PDFStream, int MaxSize,
                   int JpgQuality, int& PdfLen, NativeString& retCode, NativeString& retMessage) {
    return unreached_.GetPdfThumb(OutFileName, PDFStream, MaxSize, JpgQuality, PdfLen, retCode,
                                  retMessage);
  }
  bool GetPdfThumb(const std::filesystem::path& OutFileName, const std::filesystem::path& PDFFile,
                   int MaxSize, int JpgQuality, int& PdfLen, NativeString& retCode,
                   NativeString& retMessage) {
    return unreached_.GetPdfThumb(OutFileName, PDFFile, MaxSize, JpgQuality, PdfLen, retCode,
                                  retMessage);
  }
  void GetPdfThumbResponse(uint8_t* Buffer, int len, NativeString& retCode,
                           NativeString& retMessage) {
    unreached_.GetPdfThumbResponse(Buffer, len, retCode, retMessage);
  }
  bool GetDigestStream(const NativeString& fileName, const NativeString& acert,
                       const NativeString& signdatetime, const NativeString& filetypecode,
                       const NativeString& filetype, TMemoryStream& pdfStream, NativeString& digest,
                       NativeString& retCode, NativeString& retMessage) {
    return unreached_.GetDigestStream(fileName, acert, signdatetime, filetypecode, filetype,
                                      pdfStream, digest, retCode, retMessage);
  }
  bool InitScanner(NativeString& retCode, NativeString& retMessage) {
    return unreached_.InitScanner(retCode, retMessage);
  }
  void ShowMe() { unreached_.ShowMe(); }
  bool DoScanVx(const NativeString& ShowScanSetup, const NativeString& signmode,
                const NativeString& certpin, const NativeString& filename, NativeString& retCode,
                NativeString& retMessage) {
    return unreached_.DoScanVx(ShowScanSetup, signmode, certpin, filename, retCode, retMessage);
  }
  void VxSave() { unreached_.VxSave(); }
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFileName, int64_t& FileLen, NativeString& retCode,
              NativeString& retMessage, TScanFileInfo& ScanFileInfo) {
    return unreached_.DoSign(aID, aSignHash, aFileName, FileLen, retCode, retMessage, ScanFileInfo);
  }
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFolder, std::filesystem::path& signedPdfFullName,
              int64_t& FileLen, NativeString& retCode, NativeString& retMessage,
              TScanFileInfo& ScanFileInfo) {
    return unreached_.DoSign(aID, aSignHash, aFolder, signedPdfFullName, FileLen, retCode,
                             retMessage, ScanFileInfo);
  }

  // --- state read by the window, the host interface and tests ---------------------------
  int OpType() const { return state_.session.opType; }
  bool Saved() const { return state_.result.Saved(); }
  bool Busy() const { return state_.session.busy; }
  bool Result() const { return state_.result.Ok(); }
  const NativeString& RetCode() const { return state_.result.Code(); }
  const NativeString& RetMessage() const { return state_.result.Message(); }
  const NativeString& SignMode() const { return state_.session.signMode; }
  const NativeString& FileName() const { return state_.session.fileName; }
  const std::filesystem::path& FilePath() const { return state_.session.filePath; }
  const std::string& Prefix() const { return state_.session.prefix; }
  const NativeString& CurCert() const { return state_.session.cert; }
  int SerialNo() const { return state_.session.serialNo; }
  const std::vector<CategoryItem>& Categories() const { return strip_.Categories(); }
  int ActiveCategory() const { return strip_.ActiveCategory(); }
  const std::vector<StripCell>& Cells() const { return strip_.Cells(); }
  std::vector<int> SelectedCells() const { return strip_.SelectedCells(); }
  bool CtrlDown() const { return strip_.CtrlDown(); }
  bool ShiftDown() const { return strip_.ShiftDown(); }
  bool SignBoxShown() const { return strip_.SignBoxShown(); }
  const TMemoryStream& PdfThumbStream() const { return unreached_.PdfThumbStream(); }
  bool VxDLL() const { return session_.SecondVariant(); }
  TVuZUVResults& VxResults() { return unreached_.VxResults(); }
  TScanOriginalImg& Store() { return state_.store; }
  TVuZUVList& Documents() { return state_.docs; }
  THGSigner& HGSigner() { return state_.signing.Signer(); }

 private:
  WorkbenchState state_;
  CategoryStrip strip_;
  ScanSession session_;
  DocumentSaver saver_;
  UnreachedPaths unreached_;
};

}  // namespace pagrin::workbench
