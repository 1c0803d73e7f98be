/*
 * Reads and writes the workbench's persisted values, each under kScanCtrlKey in the given
 * RegistryStore: the bar width, the default save path and the backup path. The bar width is read
 * with kDefaultBarWidth as the default and clamped to kMinBarWidth..kMaxBarWidth; the paths come
 * back as stored.
 */
#include "WorkbenchSettings.h"

#include <algorithm>

namespace pagrin {

void SaveBarWidth(int32_t value, RegistryStore& store) {
  store.WriteInteger(kScanCtrlKey, kBarWidthValue, value);
}

int32_t LoadBarWidth(const RegistryStore& store) {
  return std::clamp(store.ReadInteger(kScanCtrlKey, kBarWidthValue, kDefaultBarWidth), kMinBarWidth,
                    kMaxBarWidth);
}

void SaveDefPath(const std::string& value, RegistryStore& store) {
  store.WriteString(kScanCtrlKey, kDefPathValue, value);
}

std::string LoadDefPath(const RegistryStore& store) {
  return store.ReadString(kScanCtrlKey, kDefPathValue);
}

std::string LoadBakPathScan(const RegistryStore& store) {
  return store.ReadString(kScanCtrlKey, kBakPathValue);
}

void SaveBakPath(const std::string& value, RegistryStore& store) {
  store.WriteString(kScanCtrlKey, kBakPathValue, value);
}

}  // namespace pagrin
