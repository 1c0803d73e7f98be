// The save command: the checks before anything is written, the digest mode
// (prepared PDFs and their digests for the host) and the local mode (PDFs
// signed with the card).
#include "DocumentSaver.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <system_error>

#include "AtomicFile.h"
#include "SystemErrorText.h"

namespace pagrin::workbench {

namespace fs = std::filesystem;

namespace {

// Messages of the save checks and of the save loop, shown through the prompts port or put into the
// session's result.
constexpr const char* kNothingToSave = "请先通过扫描创建档案";
constexpr const char* kBadResolutions = "以下为不支持的分辨率，请检查：\r\n";
constexpr const char* kConfirmHeader = "请核对以下信息，确认是否需要保存：";
constexpr const char* kSizeWarningHeader =
    "由于海关总署规范中附件(含加签)不能超过200KB/每页，因此对以下附件大小预警，请注意：";
constexpr const char* kWaitingTitle = "正在签章保存，请稍等……";
constexpr const char* kSaveFailed = "保存文件失败";
constexpr const char* kCertFailed = "获取证书失败";
constexpr const char* kBatchRunningSave = "扫描仪正在传送页面，请等传送结束后再保存";
constexpr const char* kBadNamePart = "文件名中不能含有路径分隔符或控制字符，也不能是“.”、“..”或临时文件的名字：";
constexpr const char* kAllPagesDeleted = "未保存任何文件：所有页面均已标记删除";
constexpr const char* kDefPathNotKept = "未能记住保存路径，设置文件无法写入：";
constexpr const char* kSignedSuffix = "_signed";
// 194560 bytes is 190 × 1024; a page whose estimated JPEG size is above it is listed in the save
// confirmation.
constexpr int64_t kPageSizeWarning = 194560;

// Characters (code points) of UTF-8 text.
std::size_t TextWidth(const std::string& text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a three-byte character
  // counts once and padding is measured in characters, not bytes.
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The text padded with spaces to `width` characters, on the left (right
// aligned) or on the right.
std::string Pad(const std::string& text, std::size_t width, bool alignRight) {
  // Text that is already wide enough is returned unchanged, never cut. Example: "ab" padded to 4
  // on the left gives "  ab".
  const std::size_t have = TextWidth(text);
  if (have >= width) return text;
  const std::string fill(width - have, ' ');
  return alignRight ? fill + text : text + fill;
}

std::string TwoDecimals(double value) {
  char buf[64];
  // Example: 200704 / 1024 = 196.0 gives "196.00".
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

std::string Join(const std::vector<std::string>& lines) {
  // Lines are joined with CRLF and no trailing one; an empty list gives "".
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

bool IsAcceptedResolution(int dpi) {
  // Only 200, 250 and 300 dpi pass; CheckResolutions lists every other value.
  return dpi == 200 || dpi == 250 || dpi == 300;
}

// Refuses (raises) a target that exists and is no regular file: a save only
// ever replaces regular files.
void EnsureReplaceable(const fs::path& target) {
  std::error_code ec;
  // symlink_status does not follow links, so a symlink at the target is refused as well. A missing
  // target, or one whose status cannot be read, passes.
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!ec && fs::exists(st) && !fs::is_regular_file(st))
    throw NotRegularFileError("cannot replace", target);
}

// A save that would write two of its documents into one file; the message
// names both categories and the file.
class OneFileForTwoDocuments : public std::runtime_error {
 public:
  OneFileForTwoDocuments(const std::string& first, const std::string& second,
                         const fs::path& file)
      : std::runtime_error("【" + first + "】和【" + second + "】会写入同一个文件：" +
                           file.string()) {}
};

// The message of a save that an exception ended.
std::string SaveErrorText(const std::exception& e) {
  // NotRegularFileError is shown through FileErrorText alone, without the kSaveFailed prefix;
  // OneFileForTwoDocuments keeps its own text after the prefix; anything else gets the prefix and
  // FileErrorText.
  if (dynamic_cast<const NotRegularFileError*>(&e) != nullptr) return FileErrorText(e);
  if (dynamic_cast<const OneFileForTwoDocuments*>(&e) != nullptr)
    return std::string(kSaveFailed) + "：" + e.what();
  return std::string(kSaveFailed) + "：" + FileErrorText(e);
}

// The file a write to `file` replaces, named as the file system finds it:
// links followed and the folders' path resolved. The name as given, made
// absolute, when it cannot be examined (its write then fails with the reason).
fs::path FinalFile(const fs::path& file) {
  // The result is used as a map key in CheckOneFilePerDocument, so two spellings of one file
  // collide there. Errors, whether returned in ec or thrown, fall back to the absolute path, or to
  // the given one when even that fails.
  std::error_code ec;
  try {
    const fs::path resolved = fs::weakly_canonical(ReplaceableTarget(file), ec);
    if (!ec) return resolved;
  } catch (const std::exception&) {
  }
  const fs::path absolute = fs::absolute(file, ec);
  return (ec ? file : absolute).lexically_normal();
}

}  // namespace

DocumentSaver::DocumentSaver(WorkbenchState& state, CategoryStrip& strip)
    : state_(state), strip_(strip) {}

// --- checks ----------------------------------------------------------------------------

std::vector<DocumentSaver::SaveTarget> DocumentSaver::CategoriesWithPages() const {
  // A category is a target when the strip's count for it is above zero, deleted pages included;
  // its index serves as the category tag.
  std::vector<SaveTarget> targets;
  const std::vector<CategoryItem>& categories = strip_.Categories();
  for (int i = 0; i < static_cast<int>(categories.size()); ++i) {
    const int pages = categories[static_cast<std::size_t>(i)].count;
    if (pages > 0) targets.push_back({i, strip_.CategoryName(i), pages});
  }
  return targets;
}

bool DocumentSaver::AllPagesDeleted(const std::vector<SaveTarget>& targets) const {
  // Scans the whole store once per target. An empty target list gives true.
  for (const SaveTarget& t : targets) {
    for (int i = 0; i < state_.store.Count(); ++i) {
      const TImgRec& rec = *state_.store.GetItems(i);
      if (rec.FCategoryTag == t.category && !rec.Fdeleted) return false;
    }
  }
  return true;
}

bool DocumentSaver::RefuseSaveNow() {
  // Busy or no categories refuse silently; only a running scanner transfer is explained to the
  // user.
  if (state_.session.busy || !strip_.HasCategories()) return true;
  if (state_.ports.scanner.Transferring()) {
    state_.ports.prompts.ShowMsg(PromptKind::kInformation, kBatchRunningSave);
    return true;
  }
  return false;
}

bool DocumentSaver::ConfirmSaveList(const std::vector<SaveTarget>& targets,
                                    const std::function<bool()>& extraCheck) {
  // The lines and warnings are built before the empty check. The checks then run in this order:
  // nothing to save, all pages deleted, resolutions, extraCheck; only the all-deleted case also
  // writes the session's result.
  std::vector<std::string> lines{kConfirmHeader};
  std::vector<std::string> warnings;
  for (const SaveTarget& t : targets) {
    // The category name is padded on the right to 18 characters so the page counts line up.
    lines.push_back("类型：" + Pad(t.name, 18, false) + " 共【" + std::to_string(t.pages) + "】页");
    for (std::string& w : GetSizeWarnings(t)) warnings.push_back(std::move(w));
  }
  if (targets.empty()) {
    state_.ports.prompts.ShowMsg(PromptKind::kInformation, kNothingToSave);
    return false;
  }
  // Nothing would be written: said before anything else happens, and the
  // session's result says it too.
  if (AllPagesDeleted(targets)) {
    state_.result.Take({false, kCodeSaveFailed, StrToNative(kAllPagesDeleted)});
    state_.ports.prompts.ShowMsg(PromptKind::kInformation, kAllPagesDeleted);
    return false;
  }
  // CheckResolutions returns true when it found, and already showed, pages it refuses.
  if (CheckResolutions(targets)) return false;
  if (!extraCheck()) return false;
  if (!warnings.empty()) {
    lines.emplace_back();
    lines.emplace_back(kSizeWarningHeader);
    lines.push_back(Join(warnings));
  }
  return state_.ports.prompts.ConfirmList(lines);
}

// true means refused. Only non-deleted pages in the targets are checked; each bad page gets a line
// with its category name right-aligned to 12 characters.
bool DocumentSaver::CheckResolutions(const std::vector<SaveTarget>& targets) {
  std::vector<std::string> lines;
  for (const SaveTarget& t : targets) {
    for (int i = 0; i < state_.store.Count(); ++i) {
      const TImgRec& rec = *state_.store.GetItems(i);
      if (rec.FCategoryTag != t.category || rec.Fdeleted || IsAcceptedResolution(rec.FResolution))
        continue;
      lines.push_back(" " + Pad(t.name, 12, true) + "：页码[" + std::to_string(rec.FPageNo) +
                      "]  扫描分辨率[" + std::to_string(rec.FResolution) + "]");
    }
  }
  if (lines.empty()) return false;
  state_.ports.prompts.ShowMsg(PromptKind::kInformation, kBadResolutions + Join(lines));
  return true;
}

std::vector<std::string> DocumentSaver::GetSizeWarnings(const SaveTarget& target) const {
  std::vector<std::string> lines;
  // Deleted pages are estimated too, unlike in CheckResolutions. The comparison is strict: an
  // estimate of exactly 194560 bytes is not listed.
  for (int i = 0; i < state_.store.Count(); ++i) {
    const TImgRec& rec = *state_.store.GetItems(i);
    if (rec.FCategoryTag != target.category) continue;
    const int64_t estimate = rec.EstimateJPEGSize();
    if (estimate <= kPageSizeWarning) continue;
    lines.push_back(" " + Pad(target.name, 12, true) + "：页码【" + std::to_string(rec.FPageNo) +
                    "】 预估大小：" + TwoDecimals(static_cast<double>(estimate) / 1024) + " KB");
  }
  return lines;
}

bool DocumentSaver::CheckFileNameParts(const std::vector<SaveTarget>& targets, bool withPrefix,
                                       bool withTypes) {
  std::vector<std::string> bad;
  const std::string& prefix = state_.session.prefix;
  if (withPrefix && !prefix.empty() && !IsFileNameComponent(prefix)) bad.push_back(prefix);
  for (const SaveTarget& t : targets) {
    const std::string name =
        withTypes ? NativeToStr(state_.types[static_cast<std::size_t>(t.category)].FileType)
                  : t.name;
    if (!IsFileNameComponent(name)) bad.push_back(name);
  }
  if (bad.empty()) return true;
  state_.ports.prompts.ShowMsg(PromptKind::kError, kBadNamePart + Join(bad));
  return false;
}

// --- one file per document ----------------------------------------------------------------

std::string DocumentSaver::SignedName(const SaveTarget& target) const {
  // Example: prefix "A_" and category "X" give "A_X_signed.pdf".
  return state_.session.prefix + target.name + kSignedSuffix + ".pdf";
}

std::string DocumentSaver::BackupName(const SaveTarget& target) const {
  return NativeToStr(state_.types[static_cast<std::size_t>(target.category)].FileType) + ".pdf";
}

std::vector<fs::path> DocumentSaver::FilesOf(const SaveTarget& target,
                                             const std::string& bakPath) const {
  std::vector<fs::path> files;
  if (state_.session.signMode == kSignModeLocal) {
    files.push_back(state_.session.filePath / SignedName(target));
    if (!bakPath.empty()) files.push_back(fs::path(bakPath) / SignedName(target));
  } else if (!bakPath.empty()) {
    files.push_back(fs::path(bakPath) / BackupName(target));
  }
  return files;
}

void DocumentSaver::CheckOneFilePerDocument(const std::string& bakPath) const {
  // Runs before anything is written: each resolved file is mapped to the first target that claims
  // it, and a different category claiming it afterwards raises. A category may name one file
  // twice. The map holds pointers into `targets`, which outlives it.
  const std::vector<SaveTarget> targets = CategoriesWithPages();
  std::map<fs::path, const SaveTarget*> owners;
  for (const SaveTarget& target : targets) {
    if (AllPagesDeleted({target})) continue;  // gives no file
    for (const fs::path& file : FilesOf(target, bakPath)) {
      const auto [owner, added] = owners.emplace(FinalFile(file), &target);
      if (!added && owner->second->category != target.category)
        throw OneFileForTwoDocuments(owner->second->name, target.name, file);
    }
  }
}

void DocumentSaver::RefuseOtherDocumentsFile(const SaveTarget& target,
                                             const fs::path& file) const {
  // At write time the identity of files already written in this save is compared, which also
  // catches two names for one file that FinalFile could not resolve, such as hard links.
  if (const SaveTarget* owner = written_.Owner(file, target))
    throw OneFileForTwoDocuments(owner->name, target.name, file);
}

void DocumentSaver::WrittenFiles::Add(const fs::path& file, const SaveTarget& target) {
  struct stat st {};
  // Keyed by device and inode; a file that cannot be stat'ed is not recorded.
  if (::stat(file.c_str(), &st) == 0) owners_[{st.st_dev, st.st_ino}] = target;
}

const DocumentSaver::SaveTarget* DocumentSaver::WrittenFiles::Owner(
    const fs::path& file, const SaveTarget& target) const {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  const auto owner = owners_.find({st.st_dev, st.st_ino});
  // A file of the same category gives nullptr, so a category may overwrite its own files.
  if (owner == owners_.end() || owner->second.category == target.category) return nullptr;
  return &owner->second;
}

// --- the save loop steps -------------------------------------------------------------------

DocumentSaver::BuildOutcome DocumentSaver::BuildCategoryPdf(const SaveTarget& target) {
  state_.ports.prompts.StepWaiting(1, "【" + target.name + "】处理中，请稍等……");
  // The result from before is kept so a skipped category can restore it. When SingleType is false,
  // the category's pages are loaded into the active document first.
  const bool resultBefore = state_.result.Ok();
  if (!strip_.SingleType()) strip_.LoadCategoryPages(target.category, -1);
  TVuZUVDoc* doc = state_.docs.ActiveDoc();
  bool anyPage = false;
  // A null document leaves anyPage false, so the build below is only reached with a document.
  for (int i = 0; doc != nullptr && i < doc->Count(); ++i) anyPage |= !doc->Pages(i)->Deleted;
  // A category whose every page is marked deleted gives no PDF and leaves
  // the session's result as the categories before it set it.
  if (!anyPage) {
    state_.result.SetOutcome(resultBefore);
    return BuildOutcome::kSkipped;
  }
  const bool built = doc->SavePDFBindScanner(state_.ports.scanner.CurrentName(),
                                             state_.session.cert, state_.ports.devices);
  state_.result.SetOutcome(built);
  // A failed build records kCodeSaveFailed, marks the session unsaved and makes RunSaveLoop stop.
  if (!built) {
    state_.result.Take({false, kCodeSaveFailed, StrToNative(kSaveFailed)});
    state_.result.SetSaved(false);
    return BuildOutcome::kFailed;
  }
  strip_.PackStrip();
  return BuildOutcome::kBuilt;
}

SaveResult DocumentSaver::DigestCategory(const SaveTarget& target, const std::string& bakPath) {
  // The active document is the one BuildCategoryPdf just built, so it is not null here. The digest
  // starts from the record's previous Digest and is written back to the record even when it fails.
  TScanFileInfo& record = state_.types[static_cast<std::size_t>(target.category)];
  TVuZUVDoc& doc = *state_.docs.ActiveDoc();
  const NativeString signTime = NativeFormatDateTime("yyyymmddhhnnss", state_.ports.clock.Now());
  NativeString digest = record.Digest;
  SaveResult result;
  result.ok = state_.signing.Signer().GetDigest(doc.Title(), state_.session.cert, signTime,
                                                record.FileTypeCode, record.FileType,
                                                doc.PDFStream(), digest, result.message, record);
  // "000" marks success. SetSaved(true) follows a failed digest too; SaveDigests then applies the
  // failure through anyFailed.
  result.code = result.ok ? "000" : kCodeDigestFailed;
  state_.result.Take(result);
  record.Digest = digest;
  state_.result.SetSaved(true);
  // A failed digest leaves no prepared PDF to keep a copy of.
  if (result.ok && !bakPath.empty()) {
    const fs::path backup = fs::path(bakPath) / BackupName(target);
    // Both checks raise before anything is written; RunSaveLoop catches them and ends the save.
    // The copy is recorded only after it exists, so Add can stat it.
    EnsureReplaceable(backup);
    RefuseOtherDocumentsFile(target, backup);
    WriteFileAtomic(backup, record.DocStream.View());
    written_.Add(backup, target);
  }
  return result;
}

void DocumentSaver::SignCategory(const SaveTarget& target, const NativeString& pin,
                                 const std::string& bakPath) {
  TScanFileInfo& record = state_.types[static_cast<std::size_t>(target.category)];
  const std::string name = SignedName(target);
  const fs::path file = state_.session.filePath / name;
  // These checks raise before the card is used; RunSaveLoop catches them.
  EnsureReplaceable(file);
  RefuseOtherDocumentsFile(target, file);
  // The card sets the code and message only when it fails.
  SaveResult result = state_.result.Current();
  try {
    result.ok =
        state_.ports.card.SignDocument(*state_.docs.ActiveDoc(), file, pin, record.FileTypeCode,
                                       StrToNative(target.name), result.code, result.message);
  } catch (...) {
    // On an exception the code and message as they stand are handed to Answer, then the exception
    // ends the save loop.
    state_.result.Answer(result.code, result.message);
    throw;
  }
  state_.result.Take(result);
  if (result.ok) {
    written_.Add(file, target);
    // A failed backup copy does not fail the save; one that would replace
    // another document's file is not made.
    const fs::path backup = fs::path(bakPath) / name;
    // The copy is skipped when bakPath is empty or the backup belongs to another category; a
    // failed copy is simply not recorded.
    if (!bakPath.empty() && written_.Owner(backup, target) == nullptr &&
        CopyFileReplacing(file, backup))
      written_.Add(backup, target);
    // A successful signature keeps the session's file name on the record; a failed one clears it.
    record.SaveFileName = state_.session.fileName;
  } else {
    record.SaveFileName.clear();
  }
  state_.result.SetSaved(true);
}

void DocumentSaver::BeginSave(int steps) {
  // busy is set first, so the strip's handlers ignore events while the save hides the pages and
  // reloads categories.
  state_.session.busy = true;
  state_.ports.prompts.ShowWaiting(kWaitingTitle, steps);
  state_.ports.view.SetPagesVisible(false);
}

void DocumentSaver::FinishSave() {
  state_.ports.prompts.CloseWaiting();
  // busy is cleared before the reload below, so the reload runs with the session idle again.
  state_.session.busy = false;
  // The bar's active category is shown again, with the pages that came
  // during the save; the session's result stays.
  HiddenPages shownAtEnd(state_.ports.view, /*hideNow=*/false);
  SessionResult::KeepOutcome kept(state_.result);
  strip_.ReloadActiveCategory(-1);
}

void DocumentSaver::RunSaveLoop(const std::string& bakPath,
                                const std::function<void(const SaveTarget&)>& afterBuild) {
  // Cleared on every save, so files written by an earlier save never count as another category's.
  written_.Clear();
  try {
    CheckOneFilePerDocument(bakPath);
    const std::vector<CategoryItem>& categories = strip_.Categories();
    for (int i = 0; i < static_cast<int>(categories.size()); ++i) {
      const int pages = categories[static_cast<std::size_t>(i)].count;
      // Categories with no pages are passed over, yet the pause below still follows every
      // category.
      if (pages > 0) {
        const SaveTarget target{i, strip_.CategoryName(i), pages};
        const BuildOutcome built = BuildCategoryPdf(target);
        // A failed build stops the loop; a skipped category goes on with the next one without
        // calling afterBuild.
        if (built == BuildOutcome::kFailed) break;
        if (built == BuildOutcome::kBuilt) afterBuild(target);
      }
      state_.ports.pump.Delay(kCategoryPauseMs);
    }
  } catch (const std::exception& e) {
    // The categories after the failing one are not saved: closing must ask.
    state_.result.SetSaved(false);
    FinishSave();
    state_.ports.prompts.ShowMsg(PromptKind::kError, SaveErrorText(e));
    return;
  }
  FinishSave();
}

// --- the two modes ---------------------------------------------------------------------------

void DocumentSaver::SaveCommand() {
  // busy, no categories or a running transfer stops both modes before any dialog.
  if (RefuseSaveNow()) return;
  if (state_.session.signMode == kSignModeLocal)
    SaveLocal();
  else
    SaveDigests();
}

void DocumentSaver::SaveDigests() {
  // The backup folder is read once and used both by the name check and by the loop; the check runs
  // only with a backup folder, since only backup files are named from FileType.
  const std::string bakPath = state_.ports.settings.LoadBakPath();
  const std::vector<SaveTarget> targets = CategoriesWithPages();
  if (!ConfirmSaveList(targets,
                       [&] { return bakPath.empty() || CheckFileNameParts(targets, false, true); }))
    return;

  BeginSave(static_cast<int>(targets.size()));
  bool anyFailed = false;
  SaveResult lastFailure;
  // BuildCategoryPdf calls this only for categories it built.
  RunSaveLoop(bakPath, [&](const SaveTarget& target) {
    const SaveResult result = DigestCategory(target, bakPath);
    if (!result.ok) {
      anyFailed = true;
      lastFailure = result;
    }
  });
  // Any failed digest fails the session, with the last failure's code.
  if (anyFailed && state_.result.Saved()) state_.result.Take(lastFailure);
  // The program keeps its window open for further scans and saves.
  if (state_.result.Saved() && state_.session.mode == WorkbenchMode::kLibrary)
    state_.ports.view.CloseWindow();
}

// Repeats the early checks of ConfirmSaveList itself, because its confirmation is the save-list
// dialog; unlike there, the all-deleted case leaves the session's result as it was.
void DocumentSaver::SaveLocal() {
  const std::vector<SaveTarget> targets = CategoriesWithPages();
  if (targets.empty()) {
    state_.ports.prompts.ShowMsg(PromptKind::kInformation, kNothingToSave);
    return;
  }
  // Nothing would be written: no save dialog, no PIN, no card.
  if (AllPagesDeleted(targets)) {
    state_.ports.prompts.ShowMsg(PromptKind::kInformation, kAllPagesDeleted);
    return;
  }
  if (CheckResolutions(targets)) return;
  SessionFacts& facts = state_.session;
  // The remembered folder is used only when the session has none yet.
  if (facts.filePath.empty()) facts.filePath = state_.ports.settings.LoadDefPath();

  SaveListRequest request;
  request.nameSuffix = kSignedSuffix;
  request.path = facts.filePath.string();
  for (const SaveTarget& t : targets) {
    request.rows.push_back({t.name, t.pages});
    for (std::string& w : GetSizeWarnings(t)) request.footer.push_back(std::move(w));
  }
  if (!request.footer.empty()) request.footer.insert(request.footer.begin(), kSizeWarningHeader);
  const std::optional<SaveListChoice> choice = state_.ports.prompts.SaveList(request);
  if (!choice) return;
  facts.filePath = choice->folder;
  facts.prefix = choice->prefix;
  // The folder is remembered before the names are checked, so even refused names keep the chosen
  // folder.
  const std::string folderNotKept = RememberOutputFolder();
  const bool namesOk = CheckFileNameParts(targets, true, false);
  if (namesOk) SignAndSaveAll(targets);
  // Remembering the folder is a convenience: its failure stops nothing and
  // is told once the save is over.
  if (!folderNotKept.empty()) state_.ports.prompts.ShowMsg(PromptKind::kWarning, folderNotKept);
  // The program keeps its window open for further scans and saves.
  if (namesOk && state_.result.Saved() && facts.mode == WorkbenchMode::kLibrary)
    state_.ports.view.CloseWindow();
}

std::string DocumentSaver::RememberOutputFolder() {
  try {
    state_.ports.settings.SaveDefPath(state_.session.filePath.string());
  } catch (const std::exception& e) {
    return kDefPathNotKept + FileErrorText(e);
  }
  return {};
}

void DocumentSaver::SignAndSaveAll(const std::vector<SaveTarget>& targets) {
  // An empty PIN cancels silently; a certificate that cannot be read is reported. Either way the
  // session is not yet busy.
  const std::string bakPath = state_.ports.settings.LoadBakPath();
  const NativeString pin = state_.ports.prompts.InputPin();
  if (pin.empty()) return;
  NativeString cert;
  if (!state_.ports.card.ReadCertificate(pin, cert)) {
    state_.ports.prompts.ShowMsg(PromptKind::kError, kCertFailed);
    return;
  }
  // BuildCategoryPdf passes the session's certificate to each PDF, so it is stored before the loop
  // starts.
  state_.session.cert = cert;
  BeginSave(static_cast<int>(targets.size()));
  RunSaveLoop(bakPath, [&](const SaveTarget& target) { SignCategory(target, pin, bakPath); });
}

}  // namespace pagrin::workbench
