/*
 * Answers questions about the running module. Its file and product versions stay empty until a
 * ModuleVersionRecord is constructed, and a later record overwrites them. Its own file path is
 * resolved once at load time. FileLastWriteLocal gives a file's last-write time as local calendar
 * time.
 */
#include "ModuleInfo.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace pagrin {
namespace {

// The slots are function-local statics, so a ModuleVersionRecord built during another file's
// static initialization still finds its slot already constructed.
std::optional<ModuleVersion>& FileVersionSlot() {
  static std::optional<ModuleVersion> v;
  return v;
}
std::optional<ModuleVersion>& ProductVersionSlot() {
  static std::optional<ModuleVersion> v;
  return v;
}

std::filesystem::path ResolveModulePath() {
  Dl_info info{};
  link_map* map = nullptr;
  // dladdr1 on this function's own address returns the link map of the object that contains it; a
  // shared library's name is then made absolute by realpath.
  if (dladdr1(reinterpret_cast<void*>(&ResolveModulePath), &info,
              reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
      map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    if (char* real = ::realpath(map->l_name, nullptr)) {
      std::filesystem::path p(real);
      std::free(real);
      return p;
    }
  }
  // The main program has no name in its link map.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Gives an empty path when neither lookup succeeds.
  return ec ? std::filesystem::path() : exe;
}

// Resolved during load, before the host can change the working folder.
const std::filesystem::path gModulePath = ResolveModulePath();

}  // namespace

std::string FormatModuleVersion(ModuleVersion v) {
  return std::to_string(v.ms >> 16) + "." + std::to_string(v.ms & 0xFFFF) + "." +
         std::to_string(v.ls >> 16) + "." + std::to_string(v.ls & 0xFFFF);
}

ModuleVersionRecord::ModuleVersionRecord(ModuleVersion file, ModuleVersion product) {
  FileVersionSlot() = file;
  ProductVersionSlot() = product;
}

std::optional<ModuleVersion> ModuleFileVersion() { return FileVersionSlot(); }
std::optional<ModuleVersion> ModuleProductVersion() { return ProductVersionSlot(); }

const std::filesystem::path& ModuleFilePath() { return gModulePath; }

std::optional<std::tm> FileLastWriteLocal(const std::filesystem::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return std::nullopt;
  std::tm local{};
  // Only whole seconds are used; the nanoseconds are dropped.
  const time_t t = st.st_mtim.tv_sec;
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  return local;
}

}  // namespace pagrin
