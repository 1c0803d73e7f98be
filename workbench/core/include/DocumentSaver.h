// The save command: the checks before anything is written, then every
// category with pages built into a PDF in bar order, either prepared with a
// digest for the host (digest mode) or signed with the card into the output
// folder (local mode). Each step's SaveResult becomes the session's result.
//
// Guards against re-entry through the pump (the pauses of the save loop, the
// dialogs): while a save runs (SessionFacts::busy) operator commands are
// ignored and scanner pages wait for its end; no save starts while a batch of
// pages is arriving.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CategoryStrip.h"
#include "WorkbenchState.h"

namespace pagrin::workbench {

class DocumentSaver {
 public:
  // One category to save.
  struct SaveTarget {
    int category;
    std::string name;  // UTF-8
    int pages;
  };

  // The pause after each category, in which the window's events run.
  static constexpr uint32_t kCategoryPauseMs = 200;

  DocumentSaver(WorkbenchState& state, CategoryStrip& strip);
  DocumentSaver(const DocumentSaver&) = delete;
  DocumentSaver& operator=(const DocumentSaver&) = delete;

  // The save command in the session's sign mode.
  void SaveCommand();

  // Steps the second scan variant's save shares.
  // True when no save may start now (one runs, no categories, a batch of
  // pages is arriving; the last is told).
  bool RefuseSaveNow();
  std::vector<SaveTarget> CategoriesWithPages() const;
  // The digest-mode confirmation: the list of categories with their pages,
  // the resolution check, `extraCheck`, the size warnings; true for Yes.
  bool ConfirmSaveList(const std::vector<SaveTarget>& targets,
                       const std::function<bool()>& extraCheck);
  // The waiting window with `steps` steps; commands are ignored, pages hidden.
  void BeginSave(int steps);
  // The end of a save in every case: the active category shown again with
  // the session's result kept, then the pages that arrived meanwhile.
  void FinishSave();

 private:
  enum class BuildOutcome { kSkipped, kBuilt, kFailed };

  // True when every page of the targets is marked deleted: nothing would be written.
  bool AllPagesDeleted(const std::vector<SaveTarget>& targets) const;
  bool CheckResolutions(const std::vector<SaveTarget>& targets);
  std::vector<std::string> GetSizeWarnings(const SaveTarget& target) const;
  // File-name parts: the prefix, and the category names (local mode) or the
  // record type names (digest-mode backups).
  bool CheckFileNameParts(const std::vector<SaveTarget>& targets, bool withPrefix, bool withTypes);
  void SaveDigests();
  void SaveLocal();
  // Stores the output folder as the next save's default; the operator's
  // text of the failure, or empty when it was stored.
  std::string RememberOutputFolder();
  void SignAndSaveAll(const std::vector<SaveTarget>& targets);
  // Every category with pages in bar order: build its PDF, then `afterBuild`;
  // the pause after each item; the end of the save in every case. First the
  // check that no two documents go into one file.
  void RunSaveLoop(const std::string& bakPath,
                   const std::function<void(const SaveTarget&)>& afterBuild);
  BuildOutcome BuildCategoryPdf(const SaveTarget& target);
  SaveResult DigestCategory(const SaveTarget& target, const std::string& bakPath);
  void SignCategory(const SaveTarget& target, const NativeString& pin, const std::string& bakPath);

  // One file per document. The names of a category's files: its signed file
  // (and that file's backup copy) in local mode, the backup copy of its
  // prepared PDF in digest mode.
  std::string SignedName(const SaveTarget& target) const;
  std::string BackupName(const SaveTarget& target) const;
  // Every file the save in the session's mode writes for the category.
  std::vector<std::filesystem::path> FilesOf(const SaveTarget& target,
                                             const std::string& bakPath) const;
  // Before anything is written: raises when two categories' files are one
  // file (by the final names, as the file system finds them: names GBK
  // made equal, one type name twice, folders or links leading to one file).
  void CheckOneFilePerDocument(const std::string& bakPath) const;
  // Before each write: raises when the file is one this save wrote for
  // another category (names the file system takes for one, as a folder that
  // ignores letter case does, or a link made during the save).
  void RefuseOtherDocumentsFile(const SaveTarget& target,
                                const std::filesystem::path& file) const;

  // The files the running save wrote, by identity (device and inode), with
  // the category each was written for.
  class WrittenFiles {
   public:
    void Clear() { owners_.clear(); }
    void Add(const std::filesystem::path& file, const SaveTarget& target);
    // The other category the file was written for, or null.
    const SaveTarget* Owner(const std::filesystem::path& file, const SaveTarget& target) const;

   private:
    std::map<std::pair<dev_t, ino_t>, SaveTarget> owners_;
  };

  WorkbenchState& state_;
  CategoryStrip& strip_;
  WrittenFiles written_;
};

}  // namespace pagrin::workbench
