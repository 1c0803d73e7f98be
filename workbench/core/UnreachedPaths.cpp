// The paths no command of the workbench window reaches (see UnreachedPaths.h):
// viewing existing PDFs, the PDF check, first-page thumbnails and their
// copy-out, the digest without a document-type record, the scanner's
// initialisation, the modeless show, the second scan-session variant with its
// save, and the controller's forms of embedding a host signature.
#include "UnreachedPaths.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "AtomicFile.h"
#include "JpegImage.h"
#include "SystemErrorText.h"
#include "UMyGraphicFunc.h"
#include "VuZUVSignerCert.h"

namespace pagrin::workbench {

namespace fs = std::filesystem;

namespace {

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
constexpr const char* kVxCertFailed = "获取证书失败";
constexpr const char* kVxSaveFailed = "保存文件失败";
constexpr const char* kVxSignFailed = "加签失败";

// Both outputs are always overwritten: the code as given, and the message converted with
// StrToNative.
void SetCodes(NativeString& retCode, NativeString& retMessage, const char* code,
              const std::string& message) {
  retCode = code;
  retMessage = StrToNative(message);
}

// Wipes the caller's PIN when the save or the session ends, however it ends.
class PinWipe {
 public:
  // Holds a reference, so the destructor wipes the member it was built on, such as vxCertPin_. It
  // runs on a normal return and while an exception unwinds.
  explicit PinWipe(NativeString& pin) : pin_(pin) {}
  ~PinWipe() { WipeString(pin_); }
  PinWipe(const PinWipe&) = delete;
  PinWipe& operator=(const PinWipe&) = delete;

 private:
  NativeString& pin_;
};

}  // namespace

// Keeps references only, so the state, strip, session and saver passed in must outlive this
// object.
UnreachedPaths::UnreachedPaths(WorkbenchState& state, CategoryStrip& strip, ScanSession& session,
                               DocumentSaver& saver)
    : state_(state), strip_(strip), session_(session), saver_(saver) {}

// --- viewing existing PDFs -------------------------------------------------------------------

void UnreachedPaths::ViewPDF(const NativeString& showMode, int PDFMode,
                             const NativeString& fileName, const fs::path& filePath,
                             TMemoryStream* PDFStream, bool bAppend) {
  // The request is stored in viewRequest_ because WMViewPDF may run later, from a posted call, and
  // reads it from there. The result is answered "000" first; WMViewPDF's Answer guard then
  // overwrites it with the load's own code and message.
  viewRequest_.pdfMode = PDFMode;
  viewRequest_.fileName = fileName;
  viewRequest_.filePath = filePath;
  viewRequest_.stream = PDFStream;
  viewRequest_.append = bAppend;
  state_.result.Answer("000", {});
  // The request ends with the call: the caller's stream is not kept, and a
  // posted load that comes only after the window closed does nothing.
  viewRequest_.pending = true;
  // The destructor runs when ViewPDF leaves, which on the modal path is after ShowModalPosting
  // returns. It drops the stream pointer and clears pending, so a WMViewPDF that arrives after
  // that returns at once.
  struct EndRequest {
    ViewRequest& request;
    ~EndRequest() {
      request.stream = nullptr;
      request.pending = false;
    }
  } endRequest{viewRequest_};

  // The session's pages are cleared only when opType was 2. After that, opType becomes 1 whatever
  // it was before.
  if (state_.session.opType == 2) session_.ClearAll();
  state_.session.opType = 1;
  IWorkbenchView& view = state_.ports.view;
  view.SetToolbarVisible(false);
  if (showMode == kShowModeless) {
    // A modeless view loads its document at once: the caller's stream is
    // only valid during the call.
    view.ShowModeless();
    WMViewPDF();
  } else {
    // On the modal path the load is posted instead of called. The pending flag makes it run at
    // most once, and only while this call is still active.
    view.ShowModalPosting([this] { WMViewPDF(); });
  }
}

// Clearing pending first makes a repeated post do nothing. The Answer guard writes code and
// message back into the result from its destructor, so the outcome is recorded even if a loader
// throws.
void UnreachedPaths::WMViewPDF() {
  if (!viewRequest_.pending) return;
  viewRequest_.pending = false;
  NativeString code = state_.result.Code();
  NativeString message = state_.result.Message();
  struct Answer {
    SessionResult& result;
    NativeString& code;
    NativeString& message;
    ~Answer() { result.Answer(code, message); }
  } answer{state_.result, code, message};
  // A nonzero pdfMode picks the stream. A null stream pointer is replaced by an empty local
  // stream, so the load fails through the normal error path instead of dereferencing null.
  if (viewRequest_.pdfMode != 0) {
    TMemoryStream none;
    TMemoryStream& stream = viewRequest_.stream != nullptr ? *viewRequest_.stream : none;
    LoadViewPDFStream(viewRequest_.fileName, stream, viewRequest_.append, message, code);
  } else {
    LoadViewPDFFile(viewRequest_.fileName, viewRequest_.filePath, viewRequest_.append, message,
                    code);
  }
}

// The stream and file loaders differ only in the source they hand to LoadPDF. The title is passed
// as both name arguments.
bool UnreachedPaths::LoadViewPDFStream(const NativeString& title, TMemoryStream& stream,
                                       bool bAppend, NativeString& retMessage,
                                       NativeString& retCode) {
  return LoadViewPDF(
      title, bAppend,
      [&](TVuZUVDoc& doc, NativeString& code, NativeString& message) {
        return doc.LoadPDF(title, title, stream, code, message);
      },
      retMessage, retCode);
}

bool UnreachedPaths::LoadViewPDFFile(const NativeString& title, const fs::path& file, bool bAppend,
                                     NativeString& retMessage, NativeString& retCode) {
  return LoadViewPDF(
      title, bAppend,
      [&](TVuZUVDoc& doc, NativeString& code, NativeString& message) {
        return doc.LoadPDF(title, title, file, code, message);
      },
      retMessage, retCode);
}

// With bAppend, a loaded document with the same title is only activated. For example, viewing
// "a.pdf" twice switches to the tab it already has. Without bAppend, every document is cleared
// first. In either case a new document is added and the load callback fills it.
bool UnreachedPaths::LoadViewPDF(
    const NativeString& title, bool bAppend,
    const std::function<bool(TVuZUVDoc&, NativeString&, NativeString&)>& load,
    NativeString& retMessage, NativeString& retCode) {
  TVuZUVList& docs = state_.docs;
  if (bAppend) {
    for (int i = 0; i < docs.Count(); ++i) {
      if (docs.Docs(i)->Title() != title) continue;
      strip_.ActivatePageTab(i);
      retCode = "000";
      retMessage.clear();
      return true;
    }
  } else {
    strip_.ClearDocuments();
  }
  // Taken before Add, so a failed load can make the earlier document active again.
  const int previous = docs.ActiveIndex();
  TVuZUVDoc& doc = docs.Add();
  bool loaded = false;
  try {
    loaded = load(doc, retCode, retMessage);
  } catch (const std::exception&) {
    loaded = false;  // the PDF is somebody else's: any failure is a failed load
  }
  if (!loaded) {
    // No half-loaded document stays; the document shown before stays active.
    docs.Delete(doc.Index());
    docs.SetActiveIndex(previous);
    // The loader's own code and message are replaced by the fixed view-failed pair. The user is
    // prompted as well.
    SetCodes(retCode, retMessage, kCodeViewFailed, kViewFailed);
    state_.ports.prompts.ShowMsg(PromptKind::kError,
                                 std::string(kCodeViewFailed) + "\r\n" + kViewFailed);
    return false;
  }
  retCode = "000";
  retMessage.clear();
  strip_.OpenDocumentTab(title);
  strip_.RefreshVisibleIcons();
  return true;
}

// --- checks and thumbnails -------------------------------------------------------------------

bool UnreachedPaths::CheckPDF(TMemoryStream& PDFStream, bool /*bCheckSign*/, bool /*bCheckValid*/,
                              int validPageSize, TSignInfo& SignInfo, NativeString& retCode,
                              NativeString& retMessage) {
  // The sign and validity flags are ignored: the result comes only from ValidPDFStream with
  // validPageSize. That function takes the message before the code, the reverse of this method's
  // order.
  return ValidPDFStream(PDFStream, validPageSize, SignInfo, retMessage, retCode);
}

bool UnreachedPaths::CheckPDF(const fs::path& PDFFile, bool bCheckSign, bool bCheckValid,
                              int validPageSize, TSignInfo& SignInfo, NativeString& retCode,
                              NativeString& retMessage) {
  try {
    // The try block also covers the nested check. An exception thrown by ValidPDFStream is
    // therefore reported as a read failure too.
    TMemoryStream stream(ReadWholeFile(PDFFile));
    return CheckPDF(stream, bCheckSign, bCheckValid, validPageSize, SignInfo, retCode, retMessage);
  } catch (const std::exception&) {
    SetCodes(retCode, retMessage, kCodeCheckFailed, kCheckReadFailed);
    return false;
  }
}

// The PDF is loaded into a throwaway list, so the workbench's documents are not touched. The JPEG
// stays in thumbStream_ for GetPdfThumbResponse. PdfLen tells the caller how many bytes to
// allocate for it.
bool UnreachedPaths::GetPdfThumb(TMemoryStream& PDFStream, int MaxSize, int JpgQuality, int& PdfLen,
                                 NativeString& retCode, NativeString& retMessage) {
  // Success is set up front; every failure below overwrites it.
  retCode = "000";
  retMessage.clear();
  // An empty stream leaves the previous thumbnail as it was.
  if (PDFStream.Size() == 0) {
    SetCodes(retCode, retMessage, kCodeThumbEmptyStream, kThumbEmptyStream);
    return false;
  }
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  bool loaded = false;
  try {
    NativeString loadCode, loadMessage;
    // LoadPDF's own code and message are discarded; only kThumbNotLoaded is reported.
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
    KeepThumbnail(doc, MaxSize, JpgQuality);
  } catch (const std::exception& e) {
    // Whichever step threw, no thumbnail is left to be copied out afterwards.
    thumbStream_.Clear();
    SetCodes(retCode, retMessage, kCodeThumbWriteFailed,
             std::string(kThumbWriteFailed) + e.what() + ")");
    return false;
  }
  // The JPEG's byte count, narrowed to int.
  PdfLen = static_cast<int>(thumbStream_.Size());
  return true;
}

// Only page 0 is rendered. It is scaled by FitBitmapToSize against MaxSize and compressed at
// JpgQuality. A render failure throws kPageNotShown, which GetPdfThumb reports as a write failure
// with the text in parentheses.
void UnreachedPaths::KeepThumbnail(TVuZUVDoc& doc, int MaxSize, int JpgQuality) {
  thumbStream_.Clear();
  SharedBitmap page;
  if (!doc.Pages(0)->GetPageBmp(page, true, 1) || page == nullptr)
    throw std::runtime_error(kPageNotShown);
  Bitmap thumb;
  FitBitmapToSize(*page, thumb, MaxSize);
  thumbStream_.Assign(JpegImage::Compress(thumb, JpegOptions{JpgQuality, false}));
}

bool UnreachedPaths::GetPdfThumb(const fs::path& OutFileName, TMemoryStream& PDFStream, int MaxSize,
                                 int JpgQuality, int& PdfLen, NativeString& retCode,
                                 NativeString& retMessage) {
  // With an empty OutFileName the thumbnail stays in memory for GetPdfThumbResponse. With a name
  // it is written atomically and then cleared, while PdfLen still holds its size.
  if (!GetPdfThumb(PDFStream, MaxSize, JpgQuality, PdfLen, retCode, retMessage)) return false;
  if (OutFileName.empty()) return true;
  try {
    WriteFileAtomic(OutFileName, thumbStream_.View());
  } catch (const std::exception& e) {
    // thumbStream_ is not cleared on this path, so the thumbnail can still be copied out with
    // GetPdfThumbResponse.
    SetCodes(retCode, retMessage, kCodeThumbWriteFailed,
             std::string(kThumbWriteFailed) + e.what() + ")");
    return false;
  }
  thumbStream_.Clear();
  return true;
}

bool UnreachedPaths::GetPdfThumb(const fs::path& OutFileName, const fs::path& PDFFile, int MaxSize,
                                 int JpgQuality, int& PdfLen, NativeString& retCode,
                                 NativeString& retMessage) {
  // The error_code overload does not throw: a path that cannot be checked counts as missing.
  std::error_code ec;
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

// The checks run in this order: no thumbnail, length mismatch, null buffer. For example, if
// GetPdfThumb gave PdfLen 5120, len must be exactly 5120. After a successful copy the thumbnail is
// cleared, so it can be taken only once.
void UnreachedPaths::GetPdfThumbResponse(uint8_t* Buffer, int len, NativeString& retCode,
                                         NativeString& retMessage) {
  if (thumbStream_.Size() == 0) {
    SetCodes(retCode, retMessage, kCodeCopyNoThumb, kCopyNoThumb);
    return;
  }
  // The caller's memory is raw: its length must be the thumbnail's exactly.
  if (len != thumbStream_.Size()) {
    SetCodes(retCode, retMessage, kCodeCopyBadLength, kCopyBadLength);
    return;
  }
  if (Buffer == nullptr) {
    SetCodes(retCode, retMessage, kCodeCopyFailed, std::string(kCopyFailed) + kNoBuffer);
    return;
  }
  // len equals a nonzero stream size here, so the cast to size_t is positive.
  std::memcpy(Buffer, thumbStream_.Memory(), static_cast<std::size_t>(len));
  thumbStream_.Clear();
  retCode = "000";
  retMessage.clear();
}

// --- digest, scanner, showing ----------------------------------------------------------------

bool UnreachedPaths::GetDigestStream(const NativeString& fileName, const NativeString& acert,
                                     const NativeString& signdatetime,
                                     const NativeString& filetypecode, const NativeString& filetype,
                                     TMemoryStream& pdfStream, NativeString& digest,
                                     NativeString& retCode, NativeString& retMessage) {
  // The signer fills the digest and the message; only the code is derived here.
  const bool ok = state_.signing.Signer().GetDigest(fileName, acert, signdatetime, filetypecode,
                                                    filetype, pdfStream, digest, retMessage);
  retCode = ok ? "000" : kCodeDigestFailed;
  return ok;
}

bool UnreachedPaths::InitScanner(NativeString& retCode, NativeString& retMessage) {
  IScanner& scanner = state_.ports.scanner;
  if (scanner.Init()) return true;
  const std::string error = scanner.ErrorMessage();
  // The scanner's own error text is preferred, with kScannerInitFailed used when that text is
  // empty. On success retCode and retMessage are left as they were.
  SetCodes(retCode, retMessage, kCodeScannerInitFailed, error.empty() ? kScannerInitFailed : error);
  return false;
}

void UnreachedPaths::ShowMe() {
  // Only shows the window modeless; nothing is loaded.
  state_.ports.view.ShowModeless();
}

// --- the second scan-session variant ---------------------------------------------------------

bool UnreachedPaths::DoScanVx(const NativeString& ShowScanSetup, const NativeString& signmode,
                              const NativeString& certpin, const NativeString& filename,
                              NativeString& retCode, NativeString& retMessage) {
  // VxSave reads these three members while RunScanSession runs. The PIN is wiped when DoScanVx
  // returns, whether it returns normally or by exception.
  vxSignMode_ = signmode;
  vxCertPin_ = certpin;
  vxFileName_ = filename;
  // The PIN is the caller's for this session only, also when it ends without
  // a save.
  PinWipe wipe(vxCertPin_);
  SessionStart start;
  start.secondVariant = true;
  // Scan setup is shown only when the argument is exactly "1".
  start.showScanSetup = ShowScanSetup == "1";
  return session_.RunScanSession(start, filename, retCode, retMessage);
}

void UnreachedPaths::VxSave() {
  // A refused or unconfirmed save returns before the wipe below, so the PIN is still there for
  // another save in the same session.
  if (saver_.RefuseSaveNow()) return;
  const std::vector<DocumentSaver::SaveTarget> targets = saver_.CategoriesWithPages();
  if (!saver_.ConfirmSaveList(targets, [] { return true; })) return;

  // The PIN is the caller's for this save only; a refused PIN is not offered
  // to the card again.
  PinWipe wipe(vxCertPin_);
  // Every path after BeginSave calls FinishSave before it returns.
  saver_.BeginSave(static_cast<int>(targets.size()));
  NativeString cert;
  IWorkbenchPrompts& prompts = state_.ports.prompts;
  // The certificate is read only when a signature mode is set. With kVxNoSignature the certificate
  // stays empty.
  if (vxSignMode_ != kVxNoSignature && !state_.ports.card.ReadCertificate(vxCertPin_, cert)) {
    state_.result.Answer(kCodeVxCertFailed, StrToNative(kVxCertFailed));
    saver_.FinishSave();
    prompts.ShowMsg(PromptKind::kError, kVxCertFailed);
    return;
  }
  // Earlier results are dropped, and the batch is named after the session's file name before any
  // category is saved.
  vxResults_.Clear();
  vxResults_.BatchID = vxFileName_;
  try {
    // A category that fails returns normally, not by exception. Its error is already answered in
    // the result, and the window still closes below.
    VxSaveCategories(cert);
  } catch (const std::exception& e) {
    state_.result.SetSaved(false);
    saver_.FinishSave();
    prompts.ShowMsg(PromptKind::kError, std::string(kVxSaveFailed) + "：" + FileErrorText(e));
    state_.ports.view.CloseWindow();
    return;
  }
  saver_.FinishSave();
  state_.ports.view.CloseWindow();
}

// Categories are walked in order, with a pause after each one, including empty ones. The walk
// stops at the first category that fails, so later categories are left unsaved.
void UnreachedPaths::VxSaveCategories(const NativeString& cert) {
  const std::vector<CategoryItem>& categories = strip_.Categories();
  for (int i = 0; i < static_cast<int>(categories.size()); ++i) {
    if (categories[static_cast<std::size_t>(i)].count > 0 && !VxSaveCategory(i, cert)) return;
    state_.ports.pump.Delay(DocumentSaver::kCategoryPauseMs);
  }
}

// All pages of the category (-1) are loaded into the active document, which is bound into a PDF
// with the scanner's name, the certificate and the device resolver. An empty document counts as
// success and adds no result.
bool UnreachedPaths::VxSaveCategory(int category, const NativeString& cert) {
  SessionResult& result = state_.result;
  const std::string name = strip_.CategoryName(category);
  state_.ports.prompts.StepWaiting(1, "【" + name + "】处理中，请稍等……");
  strip_.LoadCategoryPages(category, -1);
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  if (doc == nullptr || doc->Count() == 0) return true;
  const bool built =
      doc->SavePDFBindScanner(state_.ports.scanner.CurrentName(), cert, state_.ports.devices);
  result.SetOutcome(built);
  if (!built) {
    result.Answer(kCodeVxSaveFailed, StrToNative(kVxSaveFailed));
    result.SetSaved(false);
    return false;
  }
  strip_.PackStrip();
  const auto index = static_cast<std::size_t>(category);
  // The type code comes from the types list at the category's index. Past the end of that list it
  // is empty.
  const NativeString typeCode =
      index < state_.types.Count() ? state_.types[index].FileTypeCode : NativeString();
  if (vxSignMode_ == kVxNoSignature) {
    // Unsigned mode copies the built PDF. Otherwise the card signs it with the session PIN, the
    // type code and the category name.
    vxResults_.Add(typeCode, StrToNative(name)).PDFStream().Assign(doc->PDFStream().View());
  } else {
    TMemoryStream signedPdf;
    NativeString code, message;
    const bool signedOk = state_.ports.card.SignDocument(*doc, signedPdf, vxCertPin_, typeCode,
                                                         StrToNative(name), code, message);
    result.SetOutcome(signedOk);
    if (!signedOk) {
      result.Answer(kCodeVxSignFailed, StrToNative(kVxSignFailed));
      result.SetSaved(false);
      return false;
    }
    vxResults_.Add(typeCode, StrToNative(name)).PDFStream().Assign(signedPdf.TakeBytes());
  }
  // Set after each successful category. A later failure sets it back to false.
  result.SetSaved(true);
  return true;
}

// --- host signatures ------------------------------------------------------------------------

bool UnreachedPaths::DoSign(const NativeString& aID, const NativeString& aSignHash,
                            const fs::path& aFileName, int64_t& FileLen, NativeString& retCode,
                            NativeString& retMessage, TScanFileInfo& ScanFileInfo) {
  // Only a std::system_error becomes the write-failed pair, with FileLen set to 0. Any other
  // exception propagates to the caller.
  try {
    return state_.signing.DoSign(aID, aSignHash, aFileName, FileLen, retCode, retMessage,
                                 ScanFileInfo);
  } catch (const std::system_error& e) {
    FileLen = 0;
    SetCodes(retCode, retMessage, HostSigning::kCodeWriteFailed,
             HostSigning::WriteFailedMessage(e, aFileName));
    return false;
  }
}

bool UnreachedPaths::DoSign(const NativeString& aID, const NativeString& aSignHash,
                            const fs::path& aFolder, fs::path& signedPdfFullName, int64_t& FileLen,
                            NativeString& retCode, NativeString& retMessage,
                            TScanFileInfo& ScanFileInfo) {
  // The signer works on a copy, so the caller's name changes only on success. On failure, the
  // message names aFolder joined with the original name.
  fs::path name = signedPdfFullName;
  try {
    if (!state_.signing.DoSign(aID, aSignHash, aFolder, name, FileLen, retCode, retMessage,
                               ScanFileInfo))
      return false;
  } catch (const std::system_error& e) {
    FileLen = 0;
    SetCodes(retCode, retMessage, HostSigning::kCodeWriteFailed,
             HostSigning::WriteFailedMessage(e, aFolder / signedPdfFullName));
    return false;
  }
  signedPdfFullName = name;
  return true;
}

}  // namespace pagrin::workbench
