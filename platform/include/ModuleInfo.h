// Facts about the module (program or shared library) this code is linked into:
// its file, its compiled-in version and its file date.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace pagrin {

// A version as the two 32-bit words of a version resource: ms = major << 16 | minor,
// ls = release << 16 | build.
struct ModuleVersion {
  uint32_t ms = 0;
  uint32_t ls = 0;
  static constexpr ModuleVersion Of(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return {static_cast<uint32_t>(a) << 16 | b, static_cast<uint32_t>(c) << 16 | d};
  }
};

// "a.b.c.d" from the high and low halves of ms, then of ls, in decimal.
std::string FormatModuleVersion(ModuleVersion v);

// Each final module (the program, the shared library) records its versions once,
// at load, through a `ModuleVersionRecord` object; a module that records none has
// no version information.
struct ModuleVersionRecord {
  ModuleVersionRecord(ModuleVersion file, ModuleVersion product);
};
std::optional<ModuleVersion> ModuleFileVersion();
std::optional<ModuleVersion> ModuleProductVersion();

// Absolute path of this module's file, resolved when the module was loaded (so a
// later change of the working folder does not matter). Empty if it cannot be found.
const std::filesystem::path& ModuleFilePath();

// Last-write time of a file as local broken-down time; nothing when it cannot be read.
std::optional<std::tm> FileLastWriteLocal(const std::filesystem::path& file);

}  // namespace pagrin
