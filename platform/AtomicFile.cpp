#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <tuple>

#include "FileOwnerCall.h"

namespace pagrin {
namespace fs = std::filesystem;
namespace {

// The process's file-creation mask, read once while loading (reading it means
// setting it, which is not safe once other threads create files).
mode_t ReadUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
const mode_t gUmask = ReadUmask();

// Marks a temporary file of ours: "." + target name + kTempMarker + 6 random
// letters or digits (mkostemp's alphabet).
constexpr std::string_view kTempMarker = ".pagrin-tmp.";
constexpr std::size_t kRandomPart = 6;
// Longest target name kept in a temporary name, so that it stays within the
// 255 bytes a file name may have.
constexpr std::size_t kMaxBaseInTempName = 200;
// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// How long a temporary file must have been left unchanged before a cleaner
// takes it for a dead writer's. A live writer keeps its file for one write
// only: every write call renews the file's time, and after the last one only
// the flush to disk and the rename follow, which take minutes at worst on a
// slow stick or network share. An hour leaves a wide margin for writers
// whose lock we cannot see (another machine on a shared folder) and for a
// process that has the file open without any lock, which cannot be seen
// without looking through every process's open files.
constexpr time_t kLeftoverAgeSeconds = 60 * 60;
// Folders remembered as cleaned; beyond that many the memory starts afresh
// (a folder then cleaned twice costs one more look through it, nothing else).
constexpr std::size_t kMaxCleanedFolders = 4096;

[[noreturn]] void ThrowErrno(const char* what, const fs::path& file, int err) {
  throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True for "." + something + kTempMarker + 6 letters or digits.
bool IsTempName(std::string_view name) {
  const std::size_t tail = kTempMarker.size() + kRandomPart;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandomPart);
  for (const char c : random)
    if (!IsAlnum(c)) return false;
  return name.substr(name.size() - tail, kTempMarker.size()) == kTempMarker;
}

// True when no process holds a record lock (fcntl or lockf) on any part of
// the open file. An open-file-description query sees the record locks of
// this process too, which a classic F_GETLK would not report.
bool NoRecordLock(int fd) {
  struct flock query {};
  query.l_type = F_WRLCK;  // conflicts with every lock, shared or not
  query.l_whence = SEEK_SET;
  query.l_start = 0;
  query.l_len = 0;  // to the end, however far the file grows
  return ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type == F_UNLCK;
}

// Removes one leftover temporary file of a dead writer: only a regular file
// left unchanged for kLeftoverAgeSeconds, whose flock nobody holds (a running
// writer of ours holds it until its rename; taking it also keeps another
// cleaner off), on which no process holds a record lock, and only while the
// name still names the file that was checked. A file that some process
// merely has open cannot be told apart; the age keeps the files of writes
// still going on. This process takes no record locks on such files, so
// closing the descriptor drops none.
void RemoveIfAbandoned(int dirFd, const char* name, time_t now) {
  struct stat before {};
  if (::fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
      now - before.st_mtim.tv_sec < kLeftoverAgeSeconds)
    return;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat after {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == before.st_ino &&
      opened.st_dev == before.st_dev && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NoRecordLock(fd) &&
      ::fstatat(dirFd, name, &after, AT_SYMLINK_NOFOLLOW) == 0 && after.st_ino == opened.st_ino &&
      after.st_dev == opened.st_dev) {
    ::unlinkat(dirFd, name, 0);
  }
  ::close(fd);
}

// Removes the temporary files that dead writers left in the folder. Nothing
// here fails a write: a folder or file that cannot be examined is left alone.
void RemoveAbandonedTempFiles(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = ::dirfd(dir);
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTempName(entry->d_name)) RemoveIfAbandoned(dirFd, entry->d_name, now);
  }
  ::closedir(dir);
}

// True for the first write of this process into the folder, which then looks
// for leftovers: later writes cost the same however many files the folder
// holds. A folder is known by its path and its identity, so that another
// folder made under the same path later is cleaned as well.
bool FirstWriteInto(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;  // the write itself fails then
  std::error_code ec;
  std::string path = fs::absolute(folder, ec).lexically_normal().string();
  if (ec) path = folder.string();
  static std::mutex mutex;
  static std::set<std::tuple<dev_t, ino_t, std::string>> cleaned;
  const std::lock_guard<std::mutex> guard(mutex);
  if (cleaned.size() >= kMaxCleanedFolders) cleaned.clear();
  return cleaned.emplace(st.st_dev, st.st_ino, std::move(path)).second;
}

// A write never makes a file of the temporary files' naming: the next write
// into its folder would take it for a leftover.
void RefuseTemporaryName(const fs::path& file, const fs::path& target) {
  if (IsTempName(file.filename().string())) {
    throw fs::filesystem_error("cannot write (the name of a temporary file)", target,
                               std::make_error_code(std::errc::invalid_argument));
  }
}

std::atomic<detail::FileOwnerCall> gFileOwnerCall{&::fchown};

// Gives the new file the owner and group of the file it replaces, where the
// system allows it: a process that may not give the owner may still give a
// group it belongs to, and one that may give neither keeps its own. Nothing
// is asked when both are the new file's already (the usual case: a process
// replacing its own files). Ownership never fails a write: a file system
// without owners (some FUSE and network mounts answer ENOSYS or EOPNOTSUPP)
// or an owner this process's user namespace cannot name (EINVAL) leaves the
// new file with its own.
void TakeOwnerOf(const struct stat& replaced, int fd) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) return;
  const bool otherOwner = own.st_uid != replaced.st_uid;
  const bool otherGroup = own.st_gid != replaced.st_gid;
  const detail::FileOwnerCall giveOwner = gFileOwnerCall.load();
  if (otherOwner && giveOwner(fd, replaced.st_uid, replaced.st_gid) == 0) return;
  if (otherGroup && (!otherOwner || errno == EPERM))
    giveOwner(fd, static_cast<uid_t>(-1), replaced.st_gid);
}

// The new file takes the permissions, owner and group of the file it
// replaces (a link's file: `replaced` has its links followed); a new file
// gets the usual 0666 less the umask rather than mkstemp's 0600. Set-id and
// sticky bits are not carried over: a written file is data. The permissions
// are set after the owner, which may clear them. Returns an errno, or 0.
int TakeModeOf(const fs::path& replaced, int fd) {
  struct stat st {};
  if (::stat(replaced.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return ::fchmod(fd, 0666 & ~gUmask) == 0 ? 0 : errno;
  }
  TakeOwnerOf(st, fd);
  return ::fchmod(fd, st.st_mode & 0777) == 0 ? 0 : errno;
}

struct LockedTemp {
  int fd = -1;
  std::string name;
};

// A new temporary file in the folder, locked. A cleaner that misjudged its
// age (another machine's clock on a shared folder) may have taken the file
// between its creation and the lock: the lock is taken once the cleaner let
// go, the file found unlinked, and another made.
LockedTemp CreateLockedTemp(const fs::path& folder, const std::string& base,
                            const fs::path& target) {
  for (;;) {
    LockedTemp temp{-1, (folder / (base + std::string(kTempMarker) + "XXXXXX")).string()};
    temp.fd = ::mkostemp(temp.name.data(), O_CLOEXEC);
    if (temp.fd < 0) ThrowErrno("cannot write", target, errno);
    int err = 0;
    while (::flock(temp.fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        err = errno;
        break;
      }
    }
    struct stat st {};
    if (err == 0 && ::fstat(temp.fd, &st) != 0) err = errno;
    if (err != 0) {
      ::unlink(temp.name.c_str());
      ::close(temp.fd);
      ThrowErrno("cannot write", target, err);
    }
    if (st.st_nlink > 0) return temp;
    ::close(temp.fd);
  }
}

int WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

detail::FileOwnerCall detail::ReplaceFileOwnerCall(FileOwnerCall call) {
  return gFileOwnerCall.exchange(call);
}

NotRegularFileError::NotRegularFileError(const std::string& what, const fs::path& file)
    : fs::filesystem_error(what + " (not a regular file)", file,
                           std::make_error_code(std::errc::invalid_argument)) {}

fs::path ReplaceableTarget(const fs::path& target) {
  fs::path file = target;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT) return file;  // created by the write
      ThrowErrno("cannot examine", file, errno);
    }
    if (S_ISREG(st.st_mode)) return file;
    if (!S_ISLNK(st.st_mode)) throw NotRegularFileError("cannot replace", file);
    if (links == kMaxLinks) ThrowErrno("cannot follow links of", target, ELOOP);
    const fs::path link = fs::read_symlink(file);
    file = link.is_absolute() ? link : file.parent_path() / link;
  }
}

void WriteFileAtomic(const fs::path& target, std::string_view bytes) {
  RefuseTemporaryName(target, target);
  const fs::path file = ReplaceableTarget(target);
  RefuseTemporaryName(file, target);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (FirstWriteInto(folder)) RemoveAbandonedTempFiles(folder);
  std::string base = "." + file.filename().string();
  if (base.size() > kMaxBaseInTempName) base.resize(kMaxBaseInTempName);
  const LockedTemp temp = CreateLockedTemp(folder, base, target);
  int err = WriteAll(temp.fd, bytes);
  if (err == 0) err = TakeModeOf(file, temp.fd);
  if (err == 0 && ::fsync(temp.fd) != 0) err = errno;
  // Renamed while still locked, so that no cleaner takes it for abandoned.
  if (err == 0 && ::rename(temp.name.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.name.c_str());
  if (::close(temp.fd) != 0 && err == 0) err = errno;
  if (err != 0) ThrowErrno("cannot write", target, err);
}

std::string ReadWholeFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "cannot read " + file.string());
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string ReadRegularFile(const fs::path& file, std::size_t maxBytes) {
  // Examined before it is opened: opening a device may already do something.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) ThrowErrno("cannot read", file, errno);
  if (!S_ISREG(st.st_mode)) throw NotRegularFileError("cannot read", file);
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot read", file, errno);
  // And again once open: the name may have been given to something else meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotRegularFileError("cannot read", file);
  }
  // The file may grow while it is read: one byte beyond the bound at most.
  std::string out;
  char buffer[65536];
  while (out.size() <= maxBytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      ThrowErrno("cannot read", file, err);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (out.size() > maxBytes) ThrowErrno("cannot read", file, EFBIG);
  return out;
}

bool IsFileNameComponent(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || IsTempName(name)) return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool CopyFileReplacing(const fs::path& source, const fs::path& target) {
  try {
    // The file the copy replaces, as for every write: a link's file.
    const fs::path file = ReplaceableTarget(target);
    std::error_code ec;
    if (fs::exists(file, ec) && fs::equivalent(source, file, ec)) return true;
    WriteFileAtomic(target, ReadWholeFile(source));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace pagrin
