#include "Registry.h"

#include "AtomicFile.h"
#include "Hex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace pagrin {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Removes leading, trailing and doubled backslashes: "A\\B\" -> "A\B".
std::string NormalizeKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  if (out.empty()) throw std::invalid_argument("empty registry key");
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + '"';
}

// Reads a quoted string starting at s[pos] == '"'; advances pos past it.
std::optional<std::string> Unquote(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\' && pos + 1 < s.size()) {
      c = s[++pos];
      if (c == 'n') c = '\n';
      if (c == 'r') c = '\r';
    }
    out += c;
  }
  return std::nullopt;
}

// The lock file follows the settings file's rule: a regular file, or a new
// one, and never a link, so that taking the lock can neither create a file
// where a link points nor open a device or a pipe. Returns the open file, or
// -1 with `refused` set for a path that is no regular file, else with errno set.
int OpenLockFile(const std::filesystem::path& lockFile, bool& refused) {
  refused = true;
  // Examined before it is opened: opening a device may already do something.
  struct stat st {};
  if (::lstat(lockFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return -1;
  const int fd =
      ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    refused = errno == ELOOP;  // made a link meanwhile
    return -1;
  }
  // And again once open: the name may have been given to something else meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  refused = false;
  return fd;
}

class FileLock {
 public:
  FileLock(const std::filesystem::path& lockFile, bool exclusive) {
    bool refused = false;
    fd_ = OpenLockFile(lockFile, refused);
    if (fd_ < 0 && !exclusive) {
      // A reader in a folder it cannot write, or beside a refused lock path,
      // may go without the lock: writers replace the file by renaming, so a
      // read always sees one whole version.
      return;
    }
    if (fd_ < 0 && refused) throw NotRegularFileError("cannot lock settings", lockFile);
    if (fd_ < 0) {
      throw std::filesystem::filesystem_error(
          "cannot open settings lock", lockFile, std::error_code(errno, std::generic_category()));
    }
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        const int err = errno;
        ::close(fd_);
        throw std::filesystem::filesystem_error("cannot lock settings", lockFile,
                                                std::error_code(err, std::generic_category()));
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

std::filesystem::path LockFileOf(const std::filesystem::path& file) {
  return file.string() + ".lock";
}

// The value of that name (any case) in a key's values, or null.
template <typename Values>
auto FindValue(Values& values, std::string_view name) -> decltype(&values.front()) {
  const std::string folded = Fold(name);
  for (auto& v : values) {
    if (Fold(v.name) == folded) return &v;
  }
  return nullptr;
}

}  // namespace

std::string RegistryKeyComponent(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '%' || c == '\\' || b < 0x20 || b == 0x7F) {
      out += '%';
      AppendHex(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path RegistryStore::DefaultFile() {
  if (const char* explicitFile = std::getenv(kFileVariable); explicitFile && *explicitFile) {
    return explicitFile;
  }
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "pagrin" / "settings.reg";
}

RegistryStore& RegistryStore::CurrentUser() {
  static RegistryStore store(DefaultFile());
  return store;
}

RegistryStore::Tree RegistryStore::Load(const std::filesystem::path& file, FileStamp& stamp) {
  Tree tree;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
    stamp = FileStamp{};
    return tree;
  }
  stamp = {static_cast<uintmax_t>(st.st_ino), static_cast<intmax_t>(st.st_size),
           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  std::istringstream in(ReadRegularFile(file, kMaxSettingsFileBytes));
  std::string line;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line == kHeader) continue;
    if (line.front() == '[' && line.back() == ']') {
      try {
        const std::string key = NormalizeKey(std::string_view(line).substr(1, line.size() - 2));
        auto [it, inserted] = tree.try_emplace(Fold(key));
        if (inserted) it->second.spelling = key;
        current = &it->second;
      } catch (const std::invalid_argument&) {
        current = nullptr;
      }
      continue;
    }
    if (current == nullptr) continue;
    // "name"=value or @=value (the unnamed value). Malformed lines are skipped.
    std::size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
      pos = 1;
    } else if (auto n = Unquote(line, pos)) {
      name = *n;
    } else {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    RegistryValue value{name, std::string()};
    if (auto s = Unquote(line, pos)) {
      value.data = *s;
    } else if (line.compare(pos, 6, "dword:") == 0 && line.size() - pos == 14) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(line.c_str() + pos + 6, &end, 16);
      if (end != line.c_str() + line.size()) continue;
      value.data = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else {
      continue;
    }
    if (RegistryValue* existing = FindValue(current->values, name)) {
      existing->data = value.data;
    } else {
      current->values.push_back(std::move(value));
    }
  }
  return tree;
}

void RegistryStore::Save(const std::filesystem::path& file, const Tree& tree) {
  std::ostringstream out;
  out << kHeader << "\n";
  for (const auto& [folded, key] : tree) {
    out << "\n[" << key.spelling << "]\n";
    for (const auto& v : key.values) {
      out << (v.name.empty() ? std::string("@") : Quote(v.name)) << '=';
      if (const auto* s = std::get_if<std::string>(&v.data)) {
        out << Quote(*s) << '\n';
      } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x",
                      static_cast<uint32_t>(std::get<int32_t>(v.data)));
        out << "dword:" << hex << '\n';
      }
    }
  }
  WriteFileAtomic(file, out.str());
}

template <typename Fn>
auto RegistryStore::WithTree(Fn&& fn) const {
  std::lock_guard guard(mutex_);
  const Tree empty;
  // Settings that cannot be read (no file, a refused path, an unreadable or
  // oversized file) read as their defaults. A refused path gets no lock file
  // beside it either.
  std::filesystem::path file;
  try {
    file = ReplaceableTarget(file_);
  } catch (const std::exception&) {
    cacheStamp_.reset();
    return fn(empty);
  }
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    cacheStamp_.reset();
    return fn(empty);
  }
  FileLock lock(LockFileOf(file), /*exclusive=*/false);
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && cacheStamp_ &&
      *cacheStamp_ == FileStamp{static_cast<uintmax_t>(st.st_ino),
                                static_cast<intmax_t>(st.st_size),
                                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                    st.st_mtim.tv_nsec}) {
    return fn(std::as_const(cache_));
  }
  FileStamp stamp;
  try {
    cache_ = Load(file, stamp);
  } catch (const std::exception&) {
    cacheStamp_.reset();
    return fn(empty);
  }
  cacheStamp_ = stamp;
  return fn(std::as_const(cache_));
}

template <typename Fn>
bool RegistryStore::Modify(Fn&& fn) {
  std::lock_guard guard(mutex_);
  // Refused (not a regular file) before anything is created: no folder, no
  // lock file, no temporary file beside a device or a folder. A link is
  // written through, and its file is locked, wherever the link is.
  const std::filesystem::path file = ReplaceableTarget(file_);
  // A bare file name lives in the working folder, which exists.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  FileLock lock(LockFileOf(file), /*exclusive=*/true);
  // A file that exists but cannot be read is not replaced by one that lacks
  // its values: the change fails instead.
  FileStamp stamp;
  Tree tree = Load(file, stamp);
  const bool changed = fn(tree);
  if (changed) Save(file, tree);
  cacheStamp_.reset();
  return changed;
}

std::optional<RegistryValue> RegistryStore::Read(const std::string& key,
                                                 const std::string& name) const {
  const std::string folded = Fold(NormalizeKey(key));
  return WithTree([&](const Tree& tree) -> std::optional<RegistryValue> {
    auto it = tree.find(folded);
    if (it == tree.end()) return std::nullopt;
    if (const RegistryValue* v = FindValue(it->second.values, name)) return *v;
    return std::nullopt;
  });
}

std::string RegistryStore::ReadString(const std::string& key, const std::string& name,
                                      const std::string& defaultValue) const {
  auto v = Read(key, name);
  if (v && v->type() == RegistryValue::Type::kString) return std::get<std::string>(v->data);
  return defaultValue;
}

int32_t RegistryStore::ReadInteger(const std::string& key, const std::string& name,
                                   int32_t defaultValue) const {
  auto v = Read(key, name);
  if (v && v->type() == RegistryValue::Type::kInteger) return std::get<int32_t>(v->data);
  return defaultValue;
}

bool RegistryStore::ValueExists(const std::string& key, const std::string& name) const {
  return Read(key, name).has_value();
}

bool RegistryStore::KeyExists(const std::string& key) const {
  const std::string folded = Fold(NormalizeKey(key));
  return WithTree([&](const Tree& tree) {
    if (tree.contains(folded)) return true;
    // Keys such as "a b" or "a2" sort between "a" and "a\\...": look for the subkeys directly.
    const std::string prefix = folded + "\\";
    auto it = tree.lower_bound(prefix);
    return it != tree.end() && it->first.starts_with(prefix);
  });
}

std::vector<std::string> RegistryStore::ValueNames(const std::string& key) const {
  const std::string folded = Fold(NormalizeKey(key));
  return WithTree([&](const Tree& tree) {
    std::vector<std::string> names;
    if (auto it = tree.find(folded); it != tree.end()) {
      for (const auto& v : it->second.values) names.push_back(v.name);
    }
    return names;
  });
}

void RegistryStore::CreateKey(const std::string& key) {
  const std::string normal = NormalizeKey(key);
  Modify([&](Tree& tree) {
    auto [it, inserted] = tree.try_emplace(Fold(normal));
    if (inserted) it->second.spelling = normal;
    return inserted;
  });
}

void RegistryStore::WriteValue(const std::string& key, RegistryValue value) {
  const std::string normal = NormalizeKey(key);
  Modify([&](Tree& tree) {
    auto [it, inserted] = tree.try_emplace(Fold(normal));
    if (inserted) it->second.spelling = normal;
    if (RegistryValue* v = FindValue(it->second.values, value.name)) {
      v->data = std::move(value.data);
    } else {
      it->second.values.push_back(std::move(value));
    }
    return true;
  });
}

void RegistryStore::WriteString(const std::string& key, const std::string& name,
                                const std::string& value) {
  WriteValue(key, {name, value});
}

void RegistryStore::WriteInteger(const std::string& key, const std::string& name, int32_t value) {
  WriteValue(key, {name, value});
}

bool RegistryStore::DeleteValue(const std::string& key, const std::string& name) {
  const std::string folded = Fold(NormalizeKey(key));
  const std::string foldedName = Fold(name);
  return Modify([&](Tree& tree) {
    auto it = tree.find(folded);
    if (it == tree.end()) return false;
    auto& values = it->second.values;
    const auto before = values.size();
    std::erase_if(values, [&](const RegistryValue& v) { return Fold(v.name) == foldedName; });
    return values.size() != before;
  });
}

bool RegistryStore::DeleteKey(const std::string& key) {
  const std::string folded = Fold(NormalizeKey(key));
  return Modify([&](Tree& tree) {
    return std::erase_if(tree, [&](const auto& entry) {
             return entry.first == folded || entry.first.starts_with(folded + "\\");
           }) > 0;
  });
}

}  // namespace pagrin
