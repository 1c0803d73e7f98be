// A registry-like settings store kept in a text file.
//
// Keys are paths such as "HKEY_CURRENT_USER\SOFTWARE\PagrinService\ScanCtrl";
// values are strings (UTF-8) or 32-bit integers. Key and value names compare
// without regard to ASCII case and keep the spelling they were first written
// with. The file uses the registry export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\SOFTWARE\PagrinService\ScanCtrl]
//   "DefPath"="/home/op/scans"
//   "ScanCount"=dword:0000000a
//
// Every change re-reads the file, applies itself and replaces the file
// atomically (temporary file in the same folder, then rename) while holding an
// exclusive lock on "<file>.lock", so two processes never lose each other's
// changes. Reads take a shared lock and reuse the parsed file while it is unchanged.
//
// The file is read only when it is a regular file of at most
// kMaxSettingsFileBytes; otherwise every value reads as its default. Changes
// replace only a regular file or create a missing one; a symbolic link is
// written through to the file it names (the link stays) and that file's lock
// is taken. A path naming anything else (a device, a pipe, a folder) makes
// every change throw NotRegularFileError (AtomicFile.h) before anything is
// created or replaced; so does a file that exists but cannot be read. The
// lock file is a regular file or made new, never a link (not even to a
// regular file) nor anything else: otherwise every change throws
// NotRegularFileError for it, and reads go on without the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pagrin {

struct RegistryValue {
  enum class Type { kString, kInteger };
  std::string name;
  std::variant<std::string, int32_t> data;
  Type type() const { return data.index() == 0 ? Type::kString : Type::kInteger; }
};

// One key component made of outside text (a device's product name): "%", "\\"
// and control characters become "%XX", so the text can neither name a subkey
// nor break the file's lines. Other text is kept as it is.
std::string RegistryKeyComponent(std::string_view text);

inline constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

class RegistryStore {
 public:
  // Environment variable that names the settings file (tests set it per test).
  static constexpr const char* kFileVariable = "PAGRIN_SETTINGS_FILE";

  explicit RegistryStore(std::filesystem::path file);
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // $PAGRIN_SETTINGS_FILE, else $XDG_CONFIG_HOME/pagrin/settings.reg, else
  // ~/.config/pagrin/settings.reg.
  static std::filesystem::path DefaultFile();
  // The store of the current user at DefaultFile(), resolved at first use.
  static RegistryStore& CurrentUser();

  const std::filesystem::path& File() const { return file_; }

  std::optional<RegistryValue> Read(const std::string& key, const std::string& name) const;
  // The value, or the default when it is missing or of the other type.
  std::string ReadString(const std::string& key, const std::string& name,
                         const std::string& defaultValue = {}) const;
  int32_t ReadInteger(const std::string& key, const std::string& name,
                      int32_t defaultValue = 0) const;
  bool ValueExists(const std::string& key, const std::string& name) const;
  // True when the key, or any key below it, holds values or was created.
  bool KeyExists(const std::string& key) const;
  std::vector<std::string> ValueNames(const std::string& key) const;

  void CreateKey(const std::string& key);
  void WriteString(const std::string& key, const std::string& name, const std::string& value);
  void WriteInteger(const std::string& key, const std::string& name, int32_t value);
  // Returns false when there was nothing to delete.
  bool DeleteValue(const std::string& key, const std::string& name);
  // Deletes the key and every key below it.
  bool DeleteKey(const std::string& key);

 private:
  struct Key {
    std::string spelling;
    std::vector<RegistryValue> values;
  };
  using Tree = std::map<std::string, Key>;  // folded key path -> key
  struct FileStamp {
    uintmax_t inode = 0;
    intmax_t size = -1;
    int64_t mtimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };

  template <typename Fn>
  auto WithTree(Fn&& fn) const;  // shared lock, cached parse
  template <typename Fn>
  bool Modify(Fn&& fn);  // exclusive lock, parse, change, write

  void WriteValue(const std::string& key, RegistryValue value);
  // The parsed file (links followed); empty when it is missing. Throws when
  // it exists and cannot be read (see ReadRegularFile).
  static Tree Load(const std::filesystem::path& file, FileStamp& stamp);
  static void Save(const std::filesystem::path& file, const Tree& tree);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  mutable Tree cache_;
  mutable std::optional<FileStamp> cacheStamp_;
};

}  // namespace pagrin
