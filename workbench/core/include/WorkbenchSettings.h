// The workbench's per-user settings in the settings store, under the key
// kScanCtrlKey: the width of the category panel (BarWidth), the default output
// folder of local signing (DefPath) and the backup folder (BakPath; empty means
// no backup copies, otherwise a folder ending in "/"). Missing values read as
// their defaults; so do values stored with the other type.
#pragma once

#include <cstdint>
#include <string>

#include "Registry.h"

namespace pagrin {

inline constexpr const char* kScanCtrlKey = "HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScanCtrl";
inline constexpr const char* kBarWidthValue = "BarWidth";
inline constexpr const char* kDefPathValue = "DefPath";
inline constexpr const char* kBakPathValue = "BakPath";

inline constexpr int32_t kDefaultBarWidth = 241;
// The panel's splitter minimum and the widest panel the window shows.
inline constexpr int32_t kMinBarWidth = 118;
inline constexpr int32_t kMaxBarWidth = 800;

void SaveBarWidth(int32_t value, RegistryStore& store = RegistryStore::CurrentUser());
// BarWidth (241 when missing), clamped to 118..800.
int32_t LoadBarWidth(const RegistryStore& store = RegistryStore::CurrentUser());
// Folders are UTF-8 paths.
void SaveDefPath(const std::string& value, RegistryStore& store = RegistryStore::CurrentUser());
std::string LoadDefPath(const RegistryStore& store = RegistryStore::CurrentUser());
std::string LoadBakPathScan(const RegistryStore& store = RegistryStore::CurrentUser());
// Written by the options dialog: a folder ending in "/", or empty for no backups.
void SaveBakPath(const std::string& value, RegistryStore& store = RegistryStore::CurrentUser());

}  // namespace pagrin
