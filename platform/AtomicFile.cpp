#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>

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

// Removes one leftover temporary file of a dead writer: only a regular file
// whose lock nobody holds (a running writer holds it until its rename), and
// only while the name still names the file that was checked.
void RemoveIfAbandoned(int dirFd, const char* name) {
  struct stat before {};
  if (::fstatat(dirFd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
    return;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  struct stat now {};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == before.st_ino &&
      opened.st_dev == before.st_dev && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == opened.st_ino &&
      now.st_dev == opened.st_dev) {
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
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTempName(entry->d_name)) RemoveIfAbandoned(dirFd, entry->d_name);
  }
  ::closedir(dir);
}

struct LockedTemp {
  int fd = -1;
  std::string name;
};

// A new temporary file in the folder, locked. A cleaner may have taken the
// file between its creation and the lock (it then unlinked it): the lock is
// taken once the cleaner let go, the file found unlinked, and another made.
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
  const fs::path file = ReplaceableTarget(target);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  RemoveAbandonedTempFiles(folder);
  std::string base = "." + file.filename().string();
  if (base.size() > kMaxBaseInTempName) base.resize(kMaxBaseInTempName);
  const LockedTemp temp = CreateLockedTemp(folder, base, target);
  int err = WriteAll(temp.fd, bytes);
  // New files get the usual permissions (0666 less the umask), not mkstemp's 0600.
  if (err == 0 && ::fchmod(temp.fd, 0666 & ~gUmask) != 0) err = errno;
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
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool CopyFileReplacing(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  if (!ec && fs::exists(st)) {
    if (fs::equivalent(source, target, ec)) return true;
    if (!fs::is_regular_file(st)) return false;
  }
  try {
    WriteFileAtomic(target, ReadWholeFile(source));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace pagrin
