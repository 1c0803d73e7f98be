// The save command: the checks before anything is written, the digest mode
// (prepared PDFs and their digests for the host), the local mode (PDFs signed
// with the card) and the host's signatures embedded later.
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "AtomicFile.h"
#include "SystemErrorText.h"
#include "WorkbenchController.h"

namespace pagrin::workbench {

namespace fs = std::filesystem;

namespace {

// Runs the save command in its two modes. SaveCommand drops the command while busy, without
// categories or while the scanner transfers, then takes SaveLocal for kSignModeLocal and
// SaveDigests for any other mode. Both gather the categories with pages and run the checks; once
// the user agrees, they wrap RunSaveLoop in BeginSave and FinishSave. RunSaveLoop builds each
// category's PDF and hands each built one to the mode's step: DigestCategory gets a digest from
// the signer and may keep a backup, and SignCategory signs with the card into FFilePath. The
// DoSign overloads pass the host's signatures to signing_ and turn std::system_error into a failed
// result.
constexpr const char* kNothingToSave = "请先通过扫描创建档案";
constexpr const char* kBadResolutions = "以下为不支持的分辨率，请检查：\r\n";
constexpr const char* kConfirmHeader = "请核对以下信息，确认是否需要保存：";
constexpr const char* kSizeWarningHeader =
    "由于海关总署规范中附件(含加签)不能超过200KB/每页，因此对以下附件大小预警，请注意：";
constexpr const char* kWaitingTitle = "正在签章保存，请稍等……";
constexpr const char* kSaveFailed = "保存文件失败";
constexpr const char* kCertFailed = "获取证书失败";
constexpr const char* kBatchRunningSave = "扫描仪正在传送页面，请等传送结束后再保存";
constexpr const char* kBadNamePart = "文件名中不能含有路径分隔符、“..”或控制字符：";
constexpr const char* kAllPagesDeleted = "未保存任何文件：所有页面均已标记删除";
constexpr const char* kDefPathNotKept = "未能记住保存路径，设置文件无法写入：";
constexpr const char* kSignedSuffix = "_signed";
constexpr int64_t kPageSizeWarning = 194560;
constexpr uint32_t kCategoryPauseMs = 200;

// Characters (code points) of UTF-8 text.
std::size_t TextWidth(const std::string& text) {
  std::size_t n = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a three-byte character
  // adds one, the same as an ASCII letter.
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The text padded with spaces to `width` characters, on the left (right
// aligned) or on the right.
std::string Pad(const std::string& text, std::size_t width, bool alignRight) {
  const std::size_t have = TextWidth(text);
  // Text as wide as or wider than the field comes back unchanged and is never cut, so long names
  // push the following columns right.
  if (have >= width) return text;
  // For example, a 5-character name padded to 12 gets 7 spaces, before the text when right aligned
  // and after it otherwise.
  const std::string fill(width - have, ' ');
  return alignRight ? fill + text : text + fill;
}

std::string TwoDecimals(double value) {
  char buf[64];
  // snprintf truncates rather than overruns the buffer; for example, 204800 / 1024 gives "200.00".
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are separated by CRLF with none after the last; an empty list gives an empty string
    // and a single line comes back as it is.
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Only these three DPI values pass; CheckResolutions lists every non-deleted page with any other
// value and stops the save.
bool IsAcceptedResolution(int dpi) { return dpi == 200 || dpi == 250 || dpi == 300; }

// Refuses (raises) a target that exists and is no regular file: a save only
// ever replaces regular files.
void EnsureReplaceable(const fs::path& target) {
  std::error_code ec;
  // symlink_status looks at a link itself, so a symbolic link at the target is not a regular file
  // and is refused; when no status can be read or nothing is there, the check passes.
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!ec && fs::exists(st) && !fs::is_regular_file(st))
    throw NotRegularFileError("cannot replace", target);
}

// The message of a save that an exception ended.
std::string SaveErrorText(const std::exception& e) {
  // A NotRegularFileError's text is shown as it is; any other exception's text gets the
  // save-failed prefix.
  if (dynamic_cast<const NotRegularFileError*>(&e) != nullptr) return FileErrorText(e);
  return std::string(kSaveFailed) + "：" + FileErrorText(e);
}

}  // namespace

// --- checks ----------------------------------------------------------------------------

std::vector<TWorkbenchController::SaveTarget> TWorkbenchController::CategoriesWithPages() const {
  std::vector<SaveTarget> targets;
  for (int i = 0; i < static_cast<int>(categories_.size()); ++i) {
    const int pages = categories_[static_cast<std::size_t>(i)].count;
    // Categories with a zero count are left out, so the targets' category indices can have gaps;
    // each target keeps its index, display name and page count.
    if (pages > 0) targets.push_back({i, CategoryName(i), pages});
  }
  return targets;
}

bool TWorkbenchController::AllPagesDeleted(const std::vector<SaveTarget>& targets) const {
  for (const SaveTarget& t : targets) {
    // Walks the whole store once per target; the first non-deleted page of any target's category
    // answers false, and an empty target list answers true.
    for (int i = 0; i < store_.Count(); ++i) {
      const TImgRec& rec = *store_.GetItems(i);
      if (rec.FCategoryTag == t.category && !rec.Fdeleted) return false;
    }
  }
  return true;
}

bool TWorkbenchController::RefuseSaveNow() {
  // A busy controller or one with no categories drops the command silently; only a running
  // transfer is told to the user. True means the save must not start.
  if (busy_ || !HasCategories()) return true;
  if (ports_.scanner.Transferring()) {
    ports_.prompts.ShowMsg(PromptKind::kInformation, kBatchRunningSave);
    return true;
  }
  return false;
}

bool TWorkbenchController::ConfirmSaveList(const std::vector<SaveTarget>& targets,
                                           const std::function<bool()>& extraCheck) {
  std::vector<std::string> lines{kConfirmHeader};
  std::vector<std::string> warnings;
  for (const SaveTarget& t : targets) {
    lines.push_back("类型：" + Pad(t.name, 18, false) + " 共【" + std::to_string(t.pages) + "】页");
    // The size warnings are collected here but shown only after every check below has passed.
    for (std::string& w : GetSizeWarnings(t)) warnings.push_back(std::move(w));
  }
  // Checked after the loop, which does nothing for an empty list, so the user sees the
  // nothing-to-save message instead of a confirmation.
  if (targets.empty()) {
    ports_.prompts.ShowMsg(PromptKind::kInformation, kNothingToSave);
    return false;
  }
  // Nothing would be written: said before anything else happens, and the
  // session's result says it too.
  if (AllPagesDeleted(targets)) {
    bResult = false;
    retCodeToMain = kCodeSaveFailed;
    retMessageToMain = StrToNative(kAllPagesDeleted);
    ports_.prompts.ShowMsg(PromptKind::kInformation, kAllPagesDeleted);
    return false;
  }
  // CheckResolutions returns true once it has shown the bad pages, so true here stops the save
  // before the mode's own check.
  if (CheckResolutions(targets)) return false;
  // The mode's own check comes last: SaveDigests passes its file-name check, and VxSave passes one
  // that always succeeds.
  if (!extraCheck()) return false;
  // The warnings follow an empty line and their header, joined into one entry of the confirmation
  // list.
  if (!warnings.empty()) {
    lines.emplace_back();
    lines.emplace_back(kSizeWarningHeader);
    lines.push_back(Join(warnings));
  }
  return ports_.prompts.ConfirmList(lines);
}

bool TWorkbenchController::CheckResolutions(const std::vector<SaveTarget>& targets) {
  std::vector<std::string> lines;
  for (const SaveTarget& t : targets) {
    for (int i = 0; i < store_.Count(); ++i) {
      const TImgRec& rec = *store_.GetItems(i);
      // Pages of other categories and deleted pages are skipped; each remaining page with an
      // unaccepted DPI becomes one line naming its page number and resolution.
      if (rec.FCategoryTag != t.category || rec.Fdeleted || IsAcceptedResolution(rec.FResolution))
        continue;
      lines.push_back(" " + Pad(t.name, 12, true) + "：页码[" + std::to_string(rec.FPageNo) +
                      "]  扫描分辨率[" + std::to_string(rec.FResolution) + "]");
    }
  }
  // True only when at least one page was listed and shown to the user.
  if (lines.empty()) return false;
  ports_.prompts.ShowMsg(PromptKind::kInformation, kBadResolutions + Join(lines));
  return true;
}

std::vector<std::string> TWorkbenchController::GetSizeWarnings(const SaveTarget& target) const {
  std::vector<std::string> lines;
  for (int i = 0; i < store_.Count(); ++i) {
    const TImgRec& rec = *store_.GetItems(i);
    // Unlike the resolution check, this loop does not skip deleted pages.
    if (rec.FCategoryTag != target.category) continue;
    const int64_t estimate = rec.EstimateJPEGSize();
    // Only pages estimated above kPageSizeWarning bytes warn; for example, an estimate of 204800
    // bytes is shown as 200.00 KB.
    if (estimate <= kPageSizeWarning) continue;
    lines.push_back(" " + Pad(target.name, 12, true) + "：页码【" + std::to_string(rec.FPageNo) +
                    "】 预估大小：" + TwoDecimals(static_cast<double>(estimate) / 1024) + " KB");
  }
  return lines;
}

bool TWorkbenchController::CheckFileNameParts(const std::vector<SaveTarget>& targets,
                                              bool withPrefix, bool withTypes) {
  std::vector<std::string> bad;
  // An empty prefix is accepted, and the prefix is checked only when withPrefix is set, as the
  // local mode does.
  if (withPrefix && !FPrefix.empty() && !IsFileNameComponent(FPrefix)) bad.push_back(FPrefix);
  for (const SaveTarget& t : targets) {
    // With withTypes the type record's FileType is checked, because it names the backup files in
    // DigestCategory; otherwise the category's display name is checked, because it names the
    // signed files in SignCategory.
    const std::string name =
        withTypes ? NativeToStr(types_[static_cast<std::size_t>(t.category)].FileType) : t.name;
    if (!IsFileNameComponent(name)) bad.push_back(name);
  }
  if (bad.empty()) return true;
  // Every bad part is shown at once, one per line, and the save does not go on.
  ports_.prompts.ShowMsg(PromptKind::kError, kBadNamePart + Join(bad));
  return false;
}

// --- the save loop steps -------------------------------------------------------------------

TWorkbenchController::BuildOutcome TWorkbenchController::BuildCategoryPdf(const SaveTarget& target) {
  ports_.prompts.StepWaiting(1, "【" + target.name + "】处理中，请稍等……");
  // Saved before loading so that a skipped category can put the session's result back as it was.
  const bool resultBefore = bResult;
  if (!singleType_) LoadCategoryPages(target.category, -1);
  TVuZUVDoc* doc = docs_.ActiveDoc();
  bool anyPage = false;
  // A null active document counts as having no page, so the category is skipped rather than
  // dereferenced.
  for (int i = 0; doc != nullptr && i < doc->Count(); ++i) anyPage |= !doc->Pages(i)->Deleted;
  // A category whose every page is marked deleted gives no PDF and leaves
  // the session's result as the categories before it set it.
  if (!anyPage) {
    bResult = resultBefore;
    return BuildOutcome::kSkipped;
  }
  // The PDF is bound to the current scanner's name and curcert. A failure returns kFailed, which
  // ends RunSaveLoop with FSaved false and the save-failed codes.
  bResult = doc->SavePDFBindScanner(ports_.scanner.CurrentName(), curcert, ports_.devices);
  if (!bResult) {
    retCodeToMain = kCodeSaveFailed;
    retMessageToMain = StrToNative(kSaveFailed);
    FSaved = false;
    return BuildOutcome::kFailed;
  }
  // Only after a successful build are the deleted cells dropped from the strip.
  PackStrip();
  return BuildOutcome::kBuilt;
}

void TWorkbenchController::PackStrip() {
  std::vector<StripCell> kept;
  for (const StripCell& cell : cells_)
    if (!cell.deleted) kept.push_back(cell);
  // When no cell is deleted, the strip is left as it is and not rebuilt.
  if (kept.size() == cells_.size()) return;
  cells_ = std::move(kept);
  RebuildStrip();
}

bool TWorkbenchController::DigestCategory(const SaveTarget& target, const std::string& bakPath) {
  TScanFileInfo& record = types_[static_cast<std::size_t>(target.category)];
  TVuZUVDoc& doc = *docs_.ActiveDoc();
  const NativeString signTime = NativeFormatDateTime("yyyymmddhhnnss", ports_.clock.Now());
  // The digest starts from the record's stored value and is written back to the record whether or
  // not the signer succeeds.
  NativeString digest = record.Digest;
  NativeString message;
  bResult = signing_.Signer().GetDigest(doc.Title(), curcert, signTime, record.FileTypeCode,
                                record.FileType, doc.PDFStream(), digest, message, record);
  // "000" marks success; the signer's message is passed on in either case.
  retCodeToMain = bResult ? "000" : kCodeDigestFailed;
  retMessageToMain = message;
  record.Digest = digest;
  // Set even when the digest failed; SaveDigests then puts the recorded failure codes on the
  // session.
  FSaved = true;
  // A failed digest leaves no prepared PDF to keep a copy of.
  if (bResult && !bakPath.empty()) {
    // The backup is named after the record's FileType: FileType F gives bakPath/F.pdf, holding the
    // record's DocStream.
    const fs::path backup = fs::path(bakPath) / (NativeToStr(record.FileType) + ".pdf");
    // A directory or link at that name raises NotRegularFileError, which RunSaveLoop catches; the
    // remaining categories are then not saved.
    EnsureReplaceable(backup);
    WriteFileAtomic(backup, record.DocStream.View());
  }
  return bResult;
}

void TWorkbenchController::SignCategory(const SaveTarget& target, const NativeString& pin,
                                        const std::string& bakPath) {
  TScanFileInfo& record = types_[static_cast<std::size_t>(target.category)];
  // The file name is the prefix, the category name and "_signed.pdf": prefix A and category B give
  // AB_signed.pdf in FFilePath.
  const std::string name = FPrefix + target.name + kSignedSuffix + ".pdf";
  const fs::path file = FFilePath / name;
  // Checked before the card is asked, so nothing is signed for a target that would be refused.
  EnsureReplaceable(file);
  // The card writes the signed PDF to the file and fills the session's return code and message
  // directly.
  bResult = ports_.card.SignDocument(*docs_.ActiveDoc(), file, pin, record.FileTypeCode,
                                     StrToNative(target.name), retCodeToMain, retMessageToMain);
  if (bResult) {
    // A failed backup copy does not fail the save.
    if (!bakPath.empty()) CopyFileReplacing(file, fs::path(bakPath) / name);
    record.SaveFileName = FFileName;
  } else {
    // On failure the record names no saved file.
    record.SaveFileName.clear();
  }
  // FSaved becomes true even after a failed signing; the loop goes on with the next category.
  FSaved = true;
}

void TWorkbenchController::BeginSave(int steps) {
  // While busy_ is set, RefuseSaveNow and the open command do nothing; FinishSave clears it.
  busy_ = true;
  // The step count is the number of targets, and each BuildCategoryPdf calls StepWaiting(1, ...)
  // once.
  ports_.prompts.ShowWaiting(kWaitingTitle, steps);
  ports_.view.SetPagesVisible(false);
}

void TWorkbenchController::FinishSave() {
  ports_.prompts.CloseWaiting();
  busy_ = false;
  // The bar's active category is shown again; the session's result stays.
  const bool result = bResult;
  try {
    // Reloading may change bResult, so it is restored both after a normal reload and before
    // rethrowing, and the pages are made visible again either way.
    ReloadActiveCategory(-1);
  } catch (...) {
    bResult = result;
    ports_.view.SetPagesVisible(true);
    throw;
  }
  bResult = result;
  ports_.view.SetPagesVisible(true);
  // Runs only after a reload that did not throw.
  TakeDeferredPages();
}

void TWorkbenchController::RunSaveLoop(const std::function<void(const SaveTarget&)>& afterBuild) {
  try {
    for (int i = 0; i < static_cast<int>(categories_.size()); ++i) {
      // A category with no pages gets no build, but the kCategoryPauseMs pause below still follows
      // it.
      if (categories_[static_cast<std::size_t>(i)].count > 0) {
        const SaveTarget target{i, CategoryName(i), categories_[static_cast<std::size_t>(i)].count};
        const BuildOutcome built = BuildCategoryPdf(target);
        // A failed build ends the loop; the later categories are not built, and FinishSave still
        // runs below.
        if (built == BuildOutcome::kFailed) break;
        // A skipped category gets no mode step.
        if (built == BuildOutcome::kBuilt) afterBuild(target);
      }
      ports_.pump.Delay(kCategoryPauseMs);
    }
  } catch (const std::exception& e) {
    // The categories after the failing one are not saved: closing must ask.
    FSaved = false;
    // FinishSave comes before the message, so the wait dialog is already closed when the error
    // shows.
    FinishSave();
    ports_.prompts.ShowMsg(PromptKind::kError, SaveErrorText(e));
    return;
  }
  FinishSave();
}

// --- the two modes ---------------------------------------------------------------------------

void TWorkbenchController::SaveCommand() {
  if (RefuseSaveNow()) return;
  if (FSignmode == kSignModeLocal)
    SaveLocal();
  else
    SaveDigests();
}

void TWorkbenchController::SaveDigests() {
  // Read once for the whole save; an empty backup path means no file-name check and no backup
  // copies.
  const std::string bakPath = ports_.settings.LoadBakPath();
  const std::vector<SaveTarget> targets = CategoriesWithPages();
  if (!ConfirmSaveList(targets, [&] {
        // FileType names are used as file names only for backups, so without a backup path nothing
        // is checked.
        return bakPath.empty() || CheckFileNameParts(targets, false, true);
      }))
    return;

  BeginSave(static_cast<int>(targets.size()));
  bool anyFailed = false;
  NativeString failCode, failMessage;
  RunSaveLoop([&](const SaveTarget& target) {
    if (!DigestCategory(target, bakPath)) {
      anyFailed = true;
      // Each failure overwrites the saved codes, so the last failing category's code and message
      // remain.
      failCode = retCodeToMain;
      failMessage = retMessageToMain;
    }
  });
  // Any failed digest fails the session, with the last failure's code.
  if (anyFailed && FSaved) {
    bResult = false;
    retCodeToMain = failCode;
    retMessageToMain = failMessage;
  }
  // The program keeps its window open for further scans and saves.
  if (FSaved && mode_ == WorkbenchMode::kLibrary) ports_.view.CloseWindow();
}

void TWorkbenchController::SaveLocal() {
  const std::vector<SaveTarget> targets = CategoriesWithPages();
  // The local mode runs the checks itself rather than through ConfirmSaveList, because the save
  // dialog below takes the place of the confirmation list.
  if (targets.empty()) {
    ports_.prompts.ShowMsg(PromptKind::kInformation, kNothingToSave);
    return;
  }
  // Nothing would be written: no save dialog, no PIN, no card.
  if (AllPagesDeleted(targets)) {
    ports_.prompts.ShowMsg(PromptKind::kInformation, kAllPagesDeleted);
    return;
  }
  if (CheckResolutions(targets)) return;
  // An empty output folder falls back to the remembered default path.
  if (FFilePath.empty()) FFilePath = ports_.settings.LoadDefPath();

  SaveListRequest request;
  request.nameSuffix = kSignedSuffix;
  request.path = FFilePath.string();
  for (const SaveTarget& t : targets) {
    request.rows.push_back({t.name, t.pages});
    for (std::string& w : GetSizeWarnings(t)) request.footer.push_back(std::move(w));
  }
  // The header is put in front only when at least one page warns.
  if (!request.footer.empty()) request.footer.insert(request.footer.begin(), kSizeWarningHeader);
  const std::optional<SaveListChoice> choice = ports_.prompts.SaveList(request);
  // An empty choice ends the command before FFilePath or FPrefix change.
  if (!choice) return;
  FFilePath = choice->folder;
  FPrefix = choice->prefix;
  // The folder is remembered before the names are checked, so a rejected prefix still keeps the
  // chosen folder.
  const std::string folderNotKept = RememberOutputFolder();
  // Checks the prefix and each category name, which together form every signed file name.
  const bool namesOk = CheckFileNameParts(targets, true, false);
  if (namesOk) SignAndSaveAll(targets);
  // Remembering the folder is a convenience: its failure stops nothing and
  // is told once the save is over.
  if (!folderNotKept.empty()) ports_.prompts.ShowMsg(PromptKind::kWarning, folderNotKept);
  // The program keeps its window open for further scans and saves.
  if (namesOk && FSaved && mode_ == WorkbenchMode::kLibrary) ports_.view.CloseWindow();
}

std::string TWorkbenchController::RememberOutputFolder() {
  try {
    // Any std::exception from the settings store becomes the warning text; an empty return means
    // the folder was kept.
    ports_.settings.SaveDefPath(FFilePath.string());
  } catch (const std::exception& e) {
    return kDefPathNotKept + FileErrorText(e);
  }
  return {};
}

void TWorkbenchController::SignAndSaveAll(const std::vector<SaveTarget>& targets) {
  const std::string bakPath = ports_.settings.LoadBakPath();
  // An empty PIN ends the save with no message and nothing written.
  const NativeString pin = ports_.prompts.InputPin();
  if (pin.empty()) return;
  NativeString cert;
  // The certificate is read before BeginSave, so a refused PIN leaves the window and the pages as
  // they were.
  if (!ports_.card.ReadCertificate(pin, cert)) {
    ports_.prompts.ShowMsg(PromptKind::kError, kCertFailed);
    return;
  }
  // curcert is the certificate that BuildCategoryPdf binds into each category's PDF.
  curcert = cert;
  BeginSave(static_cast<int>(targets.size()));
  // pin and bakPath are captured by reference, which holds because the loop runs entirely inside
  // this call.
  RunSaveLoop([&](const SaveTarget& target) { SignCategory(target, pin, bakPath); });
}

// --- host signatures ------------------------------------------------------------------------

// The write error of a signed file is the session's 804 here; the host
// interface answers it as an unexpected error.
bool TWorkbenchController::DoSign(const NativeString& aID, const NativeString& aSignHash,
                                  const fs::path& aFileName, int64_t& FileLen,
                                  NativeString& retCode, NativeString& retMessage,
                                  TScanFileInfo& ScanFileInfo) {
  try {
    // Only std::system_error is caught: its text becomes the message, with kCodeHostSignFailed and
    // a zero length.
    return signing_.DoSign(aID, aSignHash, aFileName, FileLen, retCode, retMessage, ScanFileInfo);
  } catch (const std::system_error& e) {
    FileLen = 0;
    retCode = kCodeHostSignFailed;
    retMessage = StrToNative(e.what());
    return false;
  }
}

bool TWorkbenchController::DoSign(const NativeString& aID, const NativeString& aSignHash,
                                  const fs::path& aFolder, fs::path& signedPdfFullName,
                                  int64_t& FileLen, NativeString& retCode,
                                  NativeString& retMessage, TScanFileInfo& ScanFileInfo) {
  // The signer works on a copy, so the caller's name changes only when signing succeeds.
  fs::path name = signedPdfFullName;
  try {
    if (!signing_.DoSign(aID, aSignHash, aFolder, name, FileLen, retCode, retMessage,
                         ScanFileInfo))
      return false;
  } catch (const std::system_error& e) {
    // On a system error the length is zeroed and the caller's name is left untouched.
    FileLen = 0;
    retCode = kCodeHostSignFailed;
    retMessage = StrToNative(e.what());
    return false;
  }
  signedPdfFullName = name;
  return true;
}

}  // namespace pagrin::workbench
