#include "AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileOwnerCall.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A character device node like /dev/null, made inside the test's own folder
// (so that nothing outside it could ever be replaced); false when this process
// may not make device nodes.
bool MakeNullDevice(const fs::path& file) {
  return ::mknod(file.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

// Dates a file (a link itself, not its file) back by a day: far older than
// any write still going on.
void MakeOld(const fs::path& file) {
  const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
  const timespec times[2] = {{dayAgo, 0}, {dayAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

enum class LockKind { kFlock, kRecordWrite, kRecordReadOfOneByte, kLockf };

// Another process that holds a lock of one kind on a file from construction
// (it has taken the lock when the constructor returns) until destruction.
class LockHolder {
 public:
  LockHolder(const fs::path& file, LockKind kind) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int fd = ::open(file.c_str(), O_RDWR);
      if (fd < 0 || !Take(fd, kind)) ::_exit(1);
      const char byte = 'L';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      char ignored;
      while (::read(release_[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char byte = 0;
    locked_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    ::close(release_[1]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Locked() const { return locked_; }

 private:
  static bool Take(int fd, LockKind kind) {
    struct flock record {};
    record.l_whence = SEEK_SET;
    switch (kind) {
      case LockKind::kFlock: return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      case LockKind::kRecordWrite:
        record.l_type = F_WRLCK;
        return ::fcntl(fd, F_SETLK, &record) == 0;
      case LockKind::kRecordReadOfOneByte:
        record.l_type = F_RDLCK;
        record.l_start = 3;
        record.l_len = 1;
        return ::fcntl(fd, F_SETLK, &record) == 0;
      case LockKind::kLockf: return ::lockf(fd, F_TLOCK, 0) == 0;
    }
    return false;
  }

  pid_t child_ = -1;
  int release_[2] = {-1, -1};
  bool locked_ = false;
};

mode_t Umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

TEST(AtomicFileTest, FileNamesUpToTheSystemLimitCanBeWritten) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("pagrin-atomic-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // 255 bytes is the longest name the file system takes; the temporary file
  // beside it must not need a longer one.
  for (std::size_t length : {1u, 200u, 248u, 255u}) {
    const auto target = dir / std::string(length, 'n');
    EXPECT_NO_THROW(WriteFileAtomic(target, "content")) << length;
    EXPECT_EQ(ReadWholeFile(target), "content") << length;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            4);
  std::filesystem::remove_all(dir);
}

TEST(AtomicFileTest, OnlyRegularFilesAreReplacedAndNothingElseIsTouched) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path& target, const fs::path& dir)> make;  // false: skip
    fs::file_type typeAfter;
  };
  const Case cases[] = {
      {"a pipe", [](const fs::path& t, const fs::path&) { return ::mkfifo(t.c_str(), 0600) == 0; },
       fs::file_type::fifo},
      {"an empty folder",
       [](const fs::path& t, const fs::path&) { return fs::create_directory(t); },
       fs::file_type::directory},
      {"a folder with a file",
       [](const fs::path& t, const fs::path&) {
         fs::create_directory(t);
         WriteBytes(t / "keep", "k");
         return true;
       },
       fs::file_type::directory},
      {"a device", [](const fs::path& t, const fs::path&) { return MakeNullDevice(t); },
       fs::file_type::character},
      {"a link to a pipe",
       [](const fs::path& t, const fs::path& dir) {
         fs::create_symlink("pipe", t);
         return ::mkfifo((dir / "pipe").c_str(), 0600) == 0;
       },
       fs::file_type::symlink},
  };
  std::string notMade;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir / "target";
    if (!c.make(target, dir.path())) {
      notMade += notMade.empty() ? c.what : std::string(", ") + c.what;
      continue;
    }
    const std::vector<std::string> before = Names(dir.path());
    EXPECT_THROW(WriteFileAtomic(target, "new"), NotRegularFileError);
    EXPECT_EQ(fs::symlink_status(target).type(), c.typeAfter);
    EXPECT_EQ(Names(dir.path()), before);  // no temporary file either
  }
  // The cases that could be made have run; the skip shows which could not.
  if (!notMade.empty()) GTEST_SKIP() << "cannot be made here: " << notMade;
}

TEST(AtomicFileTest, ALinkIsWrittenThroughToItsFileAndStaysALink) {
  struct Case {
    const char* what;
    const char* linkText;  // relative to the folder of the link
    const char* file;      // the file that gets the content, relative to the test folder
  };
  const Case cases[] = {
      {"link to an existing file", "../real/settings.reg", "real/settings.reg"},
      {"link to a missing file", "../real/new.reg", "real/new.reg"},
      {"link to a link", "second", "real/settings.reg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "links");
    fs::create_directories(dir / "real");
    WriteBytes(dir / "real" / "settings.reg", "old");
    fs::create_symlink("../real/settings.reg", dir / "links" / "second");
    const fs::path link = dir / "links" / "settings.reg";
    fs::create_symlink(c.linkText, link);
    WriteFileAtomic(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.linkText);
    EXPECT_EQ(ReadWholeFile(dir / c.file), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.file)));
  }
}

TEST(AtomicFileTest, AWriteRemovesTheTemporaryFilesThatDeadWritesLeftInItsFolder) {
  TempDir dir;
  const fs::path other = dir / "other";
  fs::create_directories(other);
  // Leftovers of dead writes: ours by name, regular files, nobody holds their lock.
  const std::vector<std::string> abandoned = {".BGD100_发票.pdf.pagrin-tmp.Ab12Cd",
                                              ".settings.reg.pagrin-tmp.000000"};
  for (const std::string& name : abandoned) WriteBytes(dir / name, std::string(72 * 1024, 'x'));
  WriteBytes(other / abandoned[0], "elsewhere");
  // Not ours, or not abandoned: all stay.
  const std::vector<std::string> kept = {
      ".a.pdf.Ab12Cd",                // no marker (a user's file may look like that)
      ".a.pdf.pagrin-tmp.Ab12C",      // too short
      ".a.pdf.pagrin-tmp.Ab12C-",     // not a letter or digit
      "a.pdf.pagrin-tmp.Ab12Cd",      // not hidden
      ".dir.pagrin-tmp.Ab12Cd",       // a folder
      ".pipe.pagrin-tmp.Ab12Cd",      // a pipe
      ".link.pagrin-tmp.Ab12Cd",      // a link (to a file that stays as well)
      ".busy.pdf.pagrin-tmp.Ab12Cd",  // a write in progress holds its lock
      ".young.pdf.pagrin-tmp.Ab12Cd", // changed within the hour: a write may still use it
      "linked.pdf",
  };
  WriteBytes(dir / kept[0], "user");
  WriteBytes(dir / kept[1], "x");
  WriteBytes(dir / kept[2], "x");
  WriteBytes(dir / kept[3], "x");
  fs::create_directory(dir / kept[4]);
  ASSERT_EQ(::mkfifo((dir / kept[5]).c_str(), 0600), 0);
  WriteBytes(dir / "linked.pdf", "linked");
  fs::create_symlink("linked.pdf", dir / kept[6]);
  WriteBytes(dir / kept[7], "partial");
  WriteBytes(dir / kept[8], "partial");
  // Everything but the young one is old: kept or removed for what it is.
  for (const std::string& name : abandoned) MakeOld(dir / name);
  MakeOld(other / abandoned[0]);
  for (const std::string& name : kept)
    if (name != kept[8]) MakeOld(dir / name);
  // A lock of another open file description conflicts as another process's would.
  const int busy = ::open((dir / kept[7]).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  WriteFileAtomic(dir / "BGD100_发票.pdf", "pdf");

  std::vector<std::string> expected = kept;
  expected.push_back("BGD100_发票.pdf");
  expected.push_back("other");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
  EXPECT_EQ(ReadWholeFile(dir / "linked.pdf"), "linked");
  EXPECT_EQ(ReadWholeFile(dir / kept[7]), "partial");
  // Only the folder written into is cleaned.
  EXPECT_EQ(Names(other), std::vector<std::string>{abandoned[0]});
  ::close(busy);
}

TEST(AtomicFileTest, ALeftoverLockedByAnyProcessIsKept) {
  struct Case {
    const char* what;
    std::optional<LockKind> lock;
    bool kept;
  };
  const Case cases[] = {
      {"no lock", std::nullopt, false},
      {"flock", LockKind::kFlock, true},
      {"fcntl write lock", LockKind::kRecordWrite, true},
      {"fcntl read lock of one byte", LockKind::kRecordReadOfOneByte, true},
      {"lockf", LockKind::kLockf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path leftover = dir / ".a.pdf.pagrin-tmp.Ab12Cd";
    WriteBytes(leftover, "partial content");
    MakeOld(leftover);
    std::optional<LockHolder> holder;
    if (c.lock) {
      holder.emplace(leftover, *c.lock);
      ASSERT_TRUE(holder->Locked());
    }
    WriteFileAtomic(dir / "a.pdf", "pdf");
    EXPECT_EQ(fs::exists(leftover), c.kept);
    EXPECT_EQ(ReadWholeFile(dir / "a.pdf"), "pdf");
  }
}

TEST(AtomicFileTest, AFolderIsLookedThroughForLeftoversAtTheFirstWriteIntoItOnly) {
  TempDir dir;
  const fs::path before = dir / ".a.pdf.pagrin-tmp.Ab12Cd";
  WriteBytes(before, "x");
  MakeOld(before);
  WriteFileAtomic(dir / "a.pdf", "1");
  EXPECT_FALSE(fs::exists(before));
  // Left after the first write: later writes into the folder, of any name,
  // cost the same however many files it holds, and leave it there.
  const fs::path after = dir / ".b.pdf.pagrin-tmp.Ab12Cd";
  WriteBytes(after, "x");
  MakeOld(after);
  WriteFileAtomic(dir / "a.pdf", "2");
  WriteFileAtomic(dir / "b.pdf", "3");
  EXPECT_TRUE(fs::exists(after));
  EXPECT_EQ(ReadWholeFile(dir / "b.pdf"), "3");
}

TEST(AtomicFileTest, AWriteKeepsTheModeOfTheFileItReplaces) {
  struct Case {
    const char* what;
    std::optional<mode_t> mode;  // none: no file yet
    bool throughLink;
    mode_t modeAfter;
  };
  const mode_t usual = 0666 & ~Umask();
  const Case cases[] = {
      {"no file yet", std::nullopt, false, usual},
      {"private file", 0600, false, 0600},
      {"read-only file", 0444, false, 0444},
      {"private file behind a link", 0600, true, 0600},
      {"set-id bits are not carried over", 06755, false, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir / "settings.reg";
    if (c.mode) {
      WriteBytes(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), *c.mode), 0);
    }
    const fs::path target = c.throughLink ? dir / "link.reg" : file;
    if (c.throughLink) fs::create_symlink("settings.reg", target);
    WriteFileAtomic(target, "new");
    EXPECT_EQ(ReadWholeFile(file), "new");
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_gid, ::getegid());
    if (c.throughLink) {
      EXPECT_TRUE(fs::is_symlink(target));
    }
  }
}

// A file of another user and group, made in the test's folder (only root
// may give one away).
void WriteForeignFile(const fs::path& file, mode_t mode) {
  WriteBytes(file, "old");
  ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

TEST(AtomicFileTest, AWriteKeepsTheOwnerAndGroupOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user and group";
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "behind a link" : "the file itself");
    TempDir dir;
    const fs::path file = dir / "settings.reg";
    WriteForeignFile(file, 0640);
    const fs::path target = throughLink ? dir / "link.reg" : file;
    if (throughLink) fs::create_symlink("settings.reg", target);
    WriteFileAtomic(target, "new");
    EXPECT_EQ(ReadWholeFile(file), "new");
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(fs::is_symlink(target), throughLink);
  }
}

// Stands in for the system's owner call while it lives: records every call
// and answers as told (0, or -1 with an errno).
class OwnerCalls {
 public:
  struct Call {
    uid_t owner;
    gid_t group;
  };
  explicit OwnerCalls(int err) {
    err_ = err;
    calls_.clear();
    previous_ = detail::ReplaceFileOwnerCall(&Answer);
  }
  ~OwnerCalls() { detail::ReplaceFileOwnerCall(previous_); }
  OwnerCalls(const OwnerCalls&) = delete;
  OwnerCalls& operator=(const OwnerCalls&) = delete;
  const std::vector<Call>& Made() const { return calls_; }

 private:
  static int Answer(int, uid_t owner, gid_t group) {
    calls_.push_back({owner, group});
    if (err_ == 0) return 0;
    errno = err_;
    return -1;
  }
  static inline int err_ = 0;
  static inline std::vector<Call> calls_;
  detail::FileOwnerCall previous_ = nullptr;
};

TEST(AtomicFileTest, AFileOfTheProcesssOwnOwnerAndGroupIsNotGivenThemAgain) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "replacing its own file" : "a new file");
    TempDir dir;
    const fs::path file = dir / "a.pdf";
    if (exists) WriteBytes(file, "old");
    const OwnerCalls calls(ENOSYS);
    WriteFileAtomic(file, "new");
    EXPECT_EQ(ReadWholeFile(file), "new");
    EXPECT_TRUE(calls.Made().empty());
  }
}

// File systems without owners (some FUSE and network mounts) and owners
// that cannot be given: the file is written with the process's own owner,
// and with the permissions of the file it replaces.
TEST(AtomicFileTest, AnOwnerThatCannotBeGivenNeverFailsAWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user and group";
  for (const int err : {ENOSYS, EOPNOTSUPP, EPERM, EINVAL, EROFS, EIO}) {
    SCOPED_TRACE(std::strerror(err));
    TempDir dir;
    const fs::path file = dir / "a.pdf";
    WriteForeignFile(file, 0640);
    const OwnerCalls calls(err);
    EXPECT_NO_THROW(WriteFileAtomic(file, "new"));
    EXPECT_EQ(ReadWholeFile(file), "new");
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_FALSE(calls.Made().empty());
    EXPECT_EQ(calls.Made().front().owner, 1234u);
    EXPECT_EQ(calls.Made().front().group, 5678u);
  }
}

TEST(AtomicFileTest, AReplacedHardLinkIsNotKept) {
  TempDir dir;
  WriteBytes(dir / "a.pdf", "old");
  fs::create_hard_link(dir / "a.pdf", dir / "b.pdf");
  WriteFileAtomic(dir / "a.pdf", "new");
  // The file is a new one: the other name still names the old file.
  EXPECT_EQ(ReadWholeFile(dir / "a.pdf"), "new");
  EXPECT_EQ(ReadWholeFile(dir / "b.pdf"), "old");
  EXPECT_EQ(fs::hard_link_count(dir / "b.pdf"), 1u);
}

TEST(AtomicFileTest, NamesOfTheTemporaryFilesAreNeverWritten) {
  TempDir dir;
  WriteBytes(dir / "source.pdf", "source");
  fs::create_symlink(".x.pdf.pagrin-tmp.Ab12Cd", dir / "link.pdf");
  const std::vector<std::string> before = Names(dir.path());
  for (const char* name : {".notes.pagrin-tmp.abc123", "link.pdf"}) {
    SCOPED_TRACE(name);
    try {
      WriteFileAtomic(dir / name, "new");
      ADD_FAILURE() << "written";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.code(), std::errc::invalid_argument);
    }
    EXPECT_FALSE(CopyFileReplacing(dir / "source.pdf", dir / name));
    EXPECT_EQ(Names(dir.path()), before);
  }
}

TEST(AtomicFileTest, ABackupCopyIsWrittenLikeEveryOtherWrite) {
  struct Case {
    const char* what;
    const char* linkText;  // the target is a link with that text; null: a plain name
    bool copied;
    const char* file;  // the file that gets the source's content
  };
  const Case cases[] = {
      {"a new file", nullptr, true, "backup.pdf"},
      {"a link to an existing file", "real/old.pdf", true, "real/old.pdf"},
      {"a link to a missing file", "real/new.pdf", true, "real/new.pdf"},
      {"a link to the source itself", "source.pdf", true, "source.pdf"},
      {"a link to a pipe", "pipe", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "real");
    WriteBytes(dir / "real" / "old.pdf", "old");
    WriteBytes(dir / "source.pdf", "signed");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const fs::path target = dir / "backup.pdf";
    if (c.linkText) fs::create_symlink(c.linkText, target);
    EXPECT_EQ(CopyFileReplacing(dir / "source.pdf", target), c.copied);
    if (c.linkText) {
      EXPECT_EQ(fs::read_symlink(target), c.linkText);
    }
    if (c.file) {
      EXPECT_EQ(ReadWholeFile(dir / c.file), "signed");
    }
    EXPECT_EQ(ReadWholeFile(dir / "source.pdf"), "signed");
    EXPECT_EQ(fs::symlink_status(dir / "pipe").type(), fs::file_type::fifo);
  }
}

TEST(AtomicFileTest, WritesIntoOneFolderFromSeveralProcessesNeverTakeEachOthersFiles) {
  TempDir dir;
  constexpr int kWriters = 3;
  constexpr int kWrites = 150;
  std::vector<pid_t> children;
  for (int c = 0; c < kWriters; ++c) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each write cleans the folder while the others write: a file of a
      // running write must never be taken for a leftover.
      const std::string content(8192, static_cast<char>('a' + c));
      for (int i = 0; i < kWrites; ++i) {
        try {
          WriteFileAtomic(dir / ("w" + std::to_string(c) + ".pdf"), content);
        } catch (...) {
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"w0.pdf", "w1.pdf", "w2.pdf"}));
}

TEST(AtomicFileTest, RegularFileReadsAreBoundedAndOpenNothingElse) {
  TempDir dir;
  WriteBytes(dir / "small", "12345");
  EXPECT_EQ(ReadRegularFile(dir / "small", 5), "12345");
  EXPECT_THROW(ReadRegularFile(dir / "small", 4), std::filesystem::filesystem_error);
  // A pipe without a writer would block an ordinary read for ever.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_THROW(ReadRegularFile(dir / "pipe", 100), NotRegularFileError);
  fs::create_directory(dir / "folder");
  EXPECT_THROW(ReadRegularFile(dir / "folder", 100), NotRegularFileError);
  if (MakeNullDevice(dir / "null")) {
    EXPECT_THROW(ReadRegularFile(dir / "null", 100), NotRegularFileError);
  }
  try {
    ReadRegularFile(dir / "missing", 100);
    ADD_FAILURE() << "a missing file was read";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

TEST(FileNames, ComponentsAreChecked) {
  // Only "." and ".." as a whole are no file names; dots elsewhere are.
  for (const char* ok : {"发票", "A_", "其它1", "a.b", "x y", "a..b.pdf", "..x", "x..", "...",
                         ".notes", ".notes.pagrin-tmp.abc12", "notes.pagrin-tmp.abc123"})
    EXPECT_TRUE(IsFileNameComponent(ok)) << ok;
  // Nor are the names of the temporary files that writes remove as leftovers.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x", "a\tb", "\x7f",
                          ".notes.pagrin-tmp.abc123", ".BGD_发票.pdf.pagrin-tmp.Ab12Cd"})
    EXPECT_FALSE(IsFileNameComponent(bad)) << bad;
  EXPECT_FALSE(IsFileNameComponent(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace pagrin
