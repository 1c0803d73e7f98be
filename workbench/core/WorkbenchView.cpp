// The window paths beside the scan session: viewing existing PDFs with their
// signature box, the PDF check, first-page thumbnails and their copy-out, the
// digest without a document-type record, the scanner's initialisation, the
// modeless show, the second scan-session variant with its save, and the open
// command for bitmap files.
#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "AtomicFile.h"
#include "SystemErrorText.h"
#include "JpegImage.h"
#include "TwainImageImport.h"
#include "UMyGraphicFunc.h"
#include "VuZUVSignerCert.h"
#include "WorkbenchController.h"

namespace pagrin::workbench {

namespace fs = std::filesystem;

namespace {

// Serves the controller's requests outside scanning. ViewPDF records the caller's request and
// loads it at once for a modeless view or through a posted WMViewPDF for a modal one; LoadViewPDF
// reuses or adds a document tab and drops any document that failed to load. GetPdfThumb renders
// page 0 into FPdfThumbStream as JPEG, which GetPdfThumbResponse copies out or the file overload
// writes; both clear it afterwards. DoScanVx prepares the second session variant, and VxSave
// builds each category's PDF, signs it with the card if required and collects it in vxResults_.
// The remaining methods check PDFs, compute digests, start the scanner and import bitmap files as
// pages.
constexpr const char* kViewFailed = "解析PDF出错";
constexpr const char* kCheckReadFailed = "载入文件出错";
constexpr const char* kThumbEmptyStream = "空的数据流";
constexpr const char* kThumbNotLoaded = "解析PDF失败";
constexpr const char* kThumbNoPage = "PDF中不存在图像";
constexpr const char* kThumbWriteFailed = "图像文件保存出错(";
constexpr const char* kThumbNoFile = "文件不存在[";
constexpr const char* kCopyNoThumb = "缩略图不存在,请先执行流模式获取缩略图";
constexpr const char* kCopyBadLength = "分配的内存空间长度与缩略图所需长度不符";
constexpr const char* kCopyFailed = "数据流读写出错";
constexpr const char* kNoBuffer = "目标内存为空";
constexpr const char* kPageNotShown = "页面无法显示";
constexpr const char* kScannerInitFailed = "初始化扫描仪失败";
constexpr const char* kVxSaveCaption = "保存";
constexpr const char* kVxCertFailed = "获取证书失败";
constexpr const char* kVxSaveFailed = "保存文件失败";
constexpr const char* kVxSignFailed = "加签失败";
constexpr uint32_t kCategoryPauseMs = 200;
// The signature box answers over the status bar's right end: x in
// (width - 100, width - 5), y in (5, height - 5).
constexpr int kSignBoxZoneWidth = 100;
constexpr int kSignBoxZoneMargin = 5;

void SetCodes(NativeString& retCode, NativeString& retMessage, const char* code,
              const std::string& message) {
  retCode = code;
  retMessage = StrToNative(message);
}

// Wipes the caller's PIN when the save ends, however it ends.
class PinWipe {
 public:
  // Holds a reference, so the string wiped is the caller's own member, not a copy.
  explicit PinWipe(NativeString& pin) : pin_(pin) {}
  // Runs on every exit from the enclosing scope, whether by return or by exception.
  ~PinWipe() { WipeString(pin_); }
  // Copying is deleted so that only one object wipes the referenced PIN.
  PinWipe(const PinWipe&) = delete;
  PinWipe& operator=(const PinWipe&) = delete;

 private:
  NativeString& pin_;
};

}  // namespace

// --- viewing existing PDFs -------------------------------------------------------------------

void TWorkbenchController::ViewPDF(const NativeString& showMode, int PDFMode,
                                   const NativeString& fileName, const fs::path& filePath,
                                   TMemoryStream* PDFStream, bool bAppend) {
  // The request's arguments are kept in the controller because WMViewPDF reads them when it runs,
  // which may be later through the posted call.
  PDFModeFromMain = PDFMode;
  FileNameFromMain = fileName;
  FilePathFromMain = filePath;
  PDFStreamFromMain = PDFStream;
  bAppendFromMain = bAppend;
  retCodeToMain = "000";
  retMessageToMain.clear();
  // The request ends with the call: the caller's stream is not kept, and a
  // posted load that comes only after the window closed does nothing.
  viewPending_ = true;
  struct EndRequest {
    TWorkbenchController& c;
    ~EndRequest() {
      c.PDFStreamFromMain = nullptr;
      c.viewPending_ = false;
    }
  } endRequest{*this};

  // FOpType 2 is set by DoScanVx; coming from that session, everything is cleared before viewing.
  if (FOpType == 2) ClearAll();
  FOpType = 1;
  // Viewing hides the toolbar; DoScanVx shows it again.
  ports_.view.SetToolbarVisible(false);
  if (showMode == kShowModeless) {
    // A modeless view loads its document at once: the caller's stream is
    // only valid during the call.
    ports_.view.ShowModeless();
    WMViewPDF();
  } else {
    ports_.view.ShowModalPosting([this] { WMViewPDF(); });
  }
}

void TWorkbenchController::WMViewPDF() {
  // Runs at most once per request: the flag is cleared first, so a second posted call does
  // nothing.
  if (!viewPending_) return;
  viewPending_ = false;
  // A non-zero PDFModeFromMain loads the caller's stream; a null stream pointer loads an empty
  // local stream instead.
  if (PDFModeFromMain != 0) {
    TMemoryStream none;
    TMemoryStream& stream = PDFStreamFromMain != nullptr ? *PDFStreamFromMain : none;
    LoadViewPDFStream(FileNameFromMain, stream, bAppendFromMain, retMessageToMain, retCodeToMain);
  } else {
    LoadViewPDFFile(FileNameFromMain, FilePathFromMain, bAppendFromMain, retMessageToMain,
                    retCodeToMain);
  }
}

bool TWorkbenchController::LoadViewPDFStream(const NativeString& title, TMemoryStream& stream,
                                             bool bAppend, NativeString& retMessage,
                                             NativeString& retCode) {
  return LoadViewPDF(
      title, bAppend,
      [&](TVuZUVDoc& doc, NativeString& code, NativeString& message) {
        // The title is given as both of the names that LoadPDF takes.
        return doc.LoadPDF(title, title, stream, code, message);
      },
      retMessage, retCode);
}

bool TWorkbenchController::LoadViewPDFFile(const NativeString& title, const fs::path& file,
                                           bool bAppend, NativeString& retMessage,
                                           NativeString& retCode) {
  return LoadViewPDF(
      title, bAppend,
      [&](TVuZUVDoc& doc, NativeString& code, NativeString& message) {
        return doc.LoadPDF(title, title, file, code, message);
      },
      retMessage, retCode);
}

void TWorkbenchController::ActivatePageTab(int index) {
  ports_.view.SetTabs(tabs_, index);
  PageTabChanged(index);
}

bool TWorkbenchController::LoadViewPDF(
    const NativeString& title, bool bAppend,
    const std::function<bool(TVuZUVDoc&, NativeString&, NativeString&)>& load,
    NativeString& retMessage, NativeString& retCode) {
  // In append mode a document with the same title is only brought forward: no second copy is
  // loaded, and success is returned.
  if (bAppend) {
    for (int i = 0; i < docs_.Count(); ++i) {
      if (docs_.Docs(i)->Title() != title) continue;
      ActivatePageTab(i);
      retCode = "000";
      retMessage.clear();
      return true;
    }
  } else {
    ports_.view.ClearViewer();  // first: pending events may run in there (ResetDocument)
    ClearPageTabs();
    docs_.Clear();
    // Without append, every document, tab and strip cell is removed before the new document is
    // added.
    cells_.clear();
    RebuildStrip();
  }
  // Remembered so that a failed load can make the previously shown document active again.
  const int previous = docs_.ActiveIndex();
  TVuZUVDoc& doc = docs_.Add();
  bool loaded = false;
  try {
    loaded = load(doc, retCode, retMessage);
  } catch (const std::exception&) {
    loaded = false;  // the PDF is somebody else's: any failure is a failed load
  }
  if (!loaded) {
    // No half-loaded document stays; the document shown before stays active.
    docs_.Delete(doc.Index());
    docs_.SetActiveIndex(previous);
    // Whatever code and message the load set are replaced by kCodeViewFailed, both in the return
    // values and in the error box.
    SetCodes(retCode, retMessage, kCodeViewFailed, kViewFailed);
    ports_.prompts.ShowMsg(PromptKind::kError,
                           std::string(kCodeViewFailed) + "\r\n" + kViewFailed);
    return false;
  }
  retCode = "000";
  retMessage.clear();
  // A tab is opened only for a document that loaded.
  OpenDocumentTab(title);
  RefreshVisibleIcons();
  return true;
}

// --- the signature box -----------------------------------------------------------------------

void TWorkbenchController::StatusBarMouseMove(int x, int y, int width, int height) {
  // The bounds are strict: width 400 and height 20 accept x 301..394 and y 6..14.
  const bool overSign = x > width - kSignBoxZoneWidth && x < width - kSignBoxZoneMargin &&
                        y > kSignBoxZoneMargin && y < height - kSignBoxZoneMargin;
  // Leaving the zone hides the box; HideSignBox does nothing when the box is not shown.
  if (!overSign) {
    HideSignBox();
    return;
  }
  TVuZUVDoc* doc = docs_.ActiveDoc();
  // The box is filled once per entry into the zone; moves inside the zone do not rebuild it.
  if (signBoxShown_ || doc == nullptr) return;
  const TSignInfo& info = doc->SignInfo();
  ports_.view.ShowSignBox({SignStatusText(info.signStatus), NativeToStr(info.certOwner),
                           NativeToStr(info.certQxqq), NativeToStr(info.certQxqz),
                           NativeToStr(info.signDatetime)});
  signBoxShown_ = true;
}

void TWorkbenchController::HideSignBox() {
  if (!signBoxShown_) return;
  ports_.view.HideSignBox();
  signBoxShown_ = false;
}

// --- checks and thumbnails -------------------------------------------------------------------

bool TWorkbenchController::CheckPDF(TMemoryStream& PDFStream, bool /*bCheckSign*/,
                                    bool /*bCheckValid*/, int validPageSize, TSignInfo& SignInfo,
                                    NativeString& retCode, NativeString& retMessage) {
  return ValidPDFStream(PDFStream, validPageSize, SignInfo, retMessage, retCode);
}

bool TWorkbenchController::CheckPDF(const fs::path& PDFFile, bool bCheckSign, bool bCheckValid,
                                    int validPageSize, TSignInfo& SignInfo, NativeString& retCode,
                                    NativeString& retMessage) {
  try {
    // The whole file is read into memory first; a read failure or any std::exception from the
    // check gives kCodeCheckFailed.
    TMemoryStream stream(ReadWholeFile(PDFFile));
    return CheckPDF(stream, bCheckSign, bCheckValid, validPageSize, SignInfo, retCode,
                    retMessage);
  } catch (const std::exception&) {
    SetCodes(retCode, retMessage, kCodeCheckFailed, kCheckReadFailed);
    return false;
  }
}

bool TWorkbenchController::GetPdfThumb(TMemoryStream& PDFStream, int MaxSize, int JpgQuality,
                                       int& PdfLen, NativeString& retCode,
                                       NativeString& retMessage) {
  // Success codes are set first, and each failure below overwrites them.
  retCode = "000";
  retMessage.clear();
  // An empty stream leaves the previous thumbnail as it was.
  if (PDFStream.Size() == 0) {
    SetCodes(retCode, retMessage, kCodeThumbEmptyStream, kThumbEmptyStream);
    return false;
  }
  // The PDF is loaded into a local list, so the viewed documents stay untouched and this document
  // goes away when the call returns.
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  bool loaded = false;
  try {
    NativeString loadCode, loadMessage;
    // The load's own code and message are dropped; only kCodeThumbNotLoaded is reported.
    loaded = doc.LoadPDF("", "", PDFStream, loadCode, loadMessage);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    SetCodes(retCode, retMessage, kCodeThumbNotLoaded, kThumbNotLoaded);
    return false;
  }
  if (doc.Count() == 0) {
    SetCodes(retCode, retMessage, kCodeThumbNoPage, kThumbNoPage);
    return false;
  }
  try {
    // From here on the previous thumbnail is gone, even if rendering fails.
    FPdfThumbStream.Clear();
    SharedBitmap page;
    // A failed render or a null bitmap raises kPageNotShown, whose text ends up inside the
    // write-failed message.
    if (!doc.Pages(0)->GetPageBmp(page, true, 1) || page == nullptr)
      throw std::runtime_error(kPageNotShown);
    Bitmap thumb;
    // The page is passed through FitBitmapToSize with MaxSize before it is compressed at
    // JpgQuality.
    FitBitmapToSize(*page, thumb, MaxSize);
    FPdfThumbStream.Assign(JpegImage::Compress(thumb, JpegOptions{JpgQuality, false}));
  } catch (const std::exception& e) {
    FPdfThumbStream.Clear();
    SetCodes(retCode, retMessage, kCodeThumbWriteFailed,
             std::string(kThumbWriteFailed) + e.what() + ")");
    return false;
  }
  // PdfLen is the JPEG's byte length, the exact length that GetPdfThumbResponse later requires.
  PdfLen = static_cast<int>(FPdfThumbStream.Size());
  return true;
}

bool TWorkbenchController::GetPdfThumb(const fs::path& OutFileName, TMemoryStream& PDFStream,
                                       int MaxSize, int JpgQuality, int& PdfLen,
                                       NativeString& retCode, NativeString& retMessage) {
  if (!GetPdfThumb(PDFStream, MaxSize, JpgQuality, PdfLen, retCode, retMessage)) return false;
  // With no output file the thumbnail stays in FPdfThumbStream, ready for GetPdfThumbResponse.
  if (OutFileName.empty()) return true;
  try {
    WriteFileAtomic(OutFileName, FPdfThumbStream.View());
  } catch (const std::exception& e) {
    SetCodes(retCode, retMessage, kCodeThumbWriteFailed,
             std::string(kThumbWriteFailed) + e.what() + ")");
    return false;
  }
  // Once written out, the thumbnail is cleared, so a later GetPdfThumbResponse reports that no
  // thumbnail exists.
  FPdfThumbStream.Clear();
  return true;
}

bool TWorkbenchController::GetPdfThumb(const fs::path& OutFileName, const fs::path& PDFFile,
                                       int MaxSize, int JpgQuality, int& PdfLen,
                                       NativeString& retCode, NativeString& retMessage) {
  std::error_code ec;
  // A status error also counts as a missing file.
  if (!fs::exists(PDFFile, ec)) {
    SetCodes(retCode, retMessage, kCodeThumbNoFile, kThumbNoFile + PDFFile.string() + "]");
    return false;
  }
  TMemoryStream stream;
  try {
    stream.Assign(ReadWholeFile(PDFFile));
  } catch (const std::exception&) {
    // There but unreadable (a folder, no permission): no PDF to load.
    SetCodes(retCode, retMessage, kCodeThumbNotLoaded, kThumbNotLoaded);
    return false;
  }
  return GetPdfThumb(OutFileName, stream, MaxSize, JpgQuality, PdfLen, retCode, retMessage);
}

void TWorkbenchController::GetPdfThumbResponse(uint8_t* Buffer, int len, NativeString& retCode,
                                               NativeString& retMessage) {
  if (FPdfThumbStream.Size() == 0) {
    SetCodes(retCode, retMessage, kCodeCopyNoThumb, kCopyNoThumb);
    return;
  }
  // The caller's memory is raw: its length must be the thumbnail's exactly.
  if (len != FPdfThumbStream.Size()) {
    SetCodes(retCode, retMessage, kCodeCopyBadLength, kCopyBadLength);
    return;
  }
  // The null check comes after the length check, so a null buffer with a wrong length reports the
  // length.
  if (Buffer == nullptr) {
    SetCodes(retCode, retMessage, kCodeCopyFailed, std::string(kCopyFailed) + kNoBuffer);
    return;
  }
  std::memcpy(Buffer, FPdfThumbStream.Memory(), static_cast<std::size_t>(len));
  // The thumbnail can be copied out only once.
  FPdfThumbStream.Clear();
  retCode = "000";
  retMessage.clear();
}

// --- digest, scanner, showing ----------------------------------------------------------------

bool TWorkbenchController::GetDigestStream(const NativeString& fileName, const NativeString& acert,
                                           const NativeString& signdatetime,
                                           const NativeString& filetypecode,
                                           const NativeString& filetype, TMemoryStream& pdfStream,
                                           NativeString& digest, NativeString& retCode,
                                           NativeString& retMessage) {
  // Unlike DigestCategory, no document-type record is passed, and the digest goes only into the
  // caller's argument.
  const bool ok = signing_.Signer().GetDigest(fileName, acert, signdatetime, filetypecode, filetype,
                                      pdfStream, digest, retMessage);
  retCode = ok ? "000" : kCodeDigestFailed;
  return ok;
}

bool TWorkbenchController::InitScanner(NativeString& retCode, NativeString& retMessage) {
  if (ports_.scanner.Init()) return true;
  const std::string error = ports_.scanner.ErrorMessage();
  // The scanner's own message is preferred, with kScannerInitFailed used only when it is empty; on
  // success the codes are left untouched.
  SetCodes(retCode, retMessage, kCodeScannerInitFailed, error.empty() ? kScannerInitFailed : error);
  return false;
}

void TWorkbenchController::ShowMe() { ports_.view.ShowModeless(); }

// --- the second scan-session variant ---------------------------------------------------------

bool TWorkbenchController::DoScanVx(const NativeString& ShowScanSetup, const NativeString& signmode,
                                    const NativeString& certpin, const NativeString& filename,
                                    NativeString& retCode, NativeString& retMessage) {
  return RunScanSession(
      [&] {
        // The setup lambda prepares the controller for the Vx session and keeps the caller's PIN,
        // sign mode and file name for VxSave.
        FVx_DLL = true;
        ports_.view.SetSaveCaption(kVxSaveCaption);
        // The store is emptied and everything cleared before the Vx fields are set.
        EmptyStore();
        ClearAll();
        FOpType = 2;
        FVx_ShowScanSetup = ShowScanSetup;
        FVx_signmode = signmode;
        FVx_certpin = certpin;
        FVx_filename = filename;
        // The built-in types are added only when no document types exist yet.
        if (types_.Count() == 0)
          for (const BuiltInType& t : kBuiltInTypes) types_.Add(t.code, StrToNative(t.name));
        // From here as a scan session, with the sign mode and certificate
        // ClearAll left.
        GetFileTypeList();
        ports_.view.SetToolbarVisible(true);
        // The session counts as unsuccessful and unsaved until VxSave succeeds.
        bResult = false;
        FSaved = false;
      },
      filename, retCode, retMessage);
}

void TWorkbenchController::VxSave() {
  if (RefuseSaveNow()) return;
  const std::vector<SaveTarget> targets = CategoriesWithPages();
  // The Vx save's extra check always passes, so no file-name parts are checked.
  if (!ConfirmSaveList(targets, [] { return true; })) return;

  // The PIN is the caller's for this save only; a refused PIN is not offered
  // to the card again.
  PinWipe wipe(FVx_certpin);
  BeginSave(static_cast<int>(targets.size()));
  NativeString cert;
  // With kVxNoSignature no certificate is read, and cert stays empty for the PDFs.
  if (FVx_signmode != kVxNoSignature && !ports_.card.ReadCertificate(FVx_certpin, cert)) {
    SetCodes(retCodeToMain, retMessageToMain, kCodeVxCertFailed, kVxCertFailed);
    FinishSave();
    ports_.prompts.ShowMsg(PromptKind::kError, kVxCertFailed);
    return;
  }
  // The results are cleared before the loop, and their BatchID is the caller's file name.
  vxResults_.Clear();
  vxResults_.BatchID = FVx_filename;
  try {
    VxSaveCategories(cert);
  } catch (const std::exception& e) {
    FSaved = false;
    FinishSave();
    ports_.prompts.ShowMsg(PromptKind::kError, std::string(kVxSaveFailed) + "：" + FileErrorText(e));
    // The window closes however the save ended, whereas the main save closes it only in library
    // mode.
    ports_.view.CloseWindow();
    return;
  }
  FinishSave();
  ports_.view.CloseWindow();
}

bool TWorkbenchController::VxSaveCategories(const NativeString& cert) {
  for (int i = 0; i < static_cast<int>(categories_.size()); ++i) {
    if (categories_[static_cast<std::size_t>(i)].count > 0) {
      const std::string name = CategoryName(i);
      ports_.prompts.StepWaiting(1, "【" + name + "】处理中，请稍等……");
      LoadCategoryPages(i, -1);
      TVuZUVDoc* doc = docs_.ActiveDoc();
      if (doc != nullptr && doc->Count() > 0) {
        bResult = doc->SavePDFBindScanner(ports_.scanner.CurrentName(), cert, ports_.devices);
        if (!bResult) {
          SetCodes(retCodeToMain, retMessageToMain, kCodeVxSaveFailed, kVxSaveFailed);
          FSaved = false;
          return false;
        }
        PackStrip();
        // A category index beyond the type list gets an empty type code.
        const NativeString typeCode =
            static_cast<std::size_t>(i) < types_.Count() ? types_[static_cast<std::size_t>(i)].FileTypeCode
                                                         : NativeString();
        if (FVx_signmode == kVxNoSignature) {
          // In unsigned mode the built PDF's bytes are stored under the type code and the category
          // name.
          vxResults_.Add(typeCode, StrToNative(name)).PDFStream().Assign(doc->PDFStream().View());
        } else {
          TMemoryStream signedPdf;
          NativeString code, message;
          // The card signs into a memory stream with the caller's PIN; its code and message are
          // dropped, and only kCodeVxSignFailed is reported.
          bResult = ports_.card.SignDocument(*doc, signedPdf, FVx_certpin, typeCode,
                                             StrToNative(name), code, message);
          if (!bResult) {
            SetCodes(retCodeToMain, retMessageToMain, kCodeVxSignFailed, kVxSignFailed);
            FSaved = false;
            return false;
          }
          vxResults_.Add(typeCode, StrToNative(name)).PDFStream().Assign(signedPdf.TakeBytes());
        }
        FSaved = true;
      }
    }
    // Every category, with or without pages, is followed by the kCategoryPauseMs pause.
    ports_.pump.Delay(kCategoryPauseMs);
  }
  return true;
}

// --- the open command ------------------------------------------------------------------------

void TWorkbenchController::btnOpenClick() {
  if (busy_) return;
  const std::vector<fs::path> files = ports_.prompts.OpenBitmapFiles();
  if (files.empty()) return;
  // AskClearPages decides whether the current pages are reset before the files are added.
  if (AskClearPages()) ResetDocument();
  // Each file becomes the store's next page (store index base + i) in the
  // active category, as a scanned page would.
  for (const fs::path& file : files) {
    // Without an active document the remaining files are not added.
    if (docs_.ActiveDoc() == nullptr) break;
    // Each file is added at kOpenedBitmapDpi, with no other resolution passed for it.
    AddScannedPage(ShareBitmap(LoadBitmapFile(file)), kOpenedBitmapDpi);
  }
  RefreshCategoryCount(activeCategory_);
  // The last cell, normally the last added page, ends up as the only selected one.
  if (!cells_.empty()) SelectOnly(static_cast<int>(cells_.size()) - 1);
}

}  // namespace pagrin::workbench
