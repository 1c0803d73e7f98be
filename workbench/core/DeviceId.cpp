/*
 * Finds a USB device under a sysfs-style directory whose product name, or manufacturer and product
 * joined by one space, equals a given name, and builds an id shaped like
 * USB\VID_xxxx&PID_xxxx\serial. SysfsUsbDeviceIdResolver walks the entries of root_ in sorted
 * order and reads each attribute file through ReadAttribute. CachedDeviceIdResolver wraps another
 * resolver behind a mutex and remembers only non-empty answers, so a name that was not found is
 * searched for again on the next call. DefaultDeviceIdResolver hands out one process-wide cached
 * sysfs resolver, built on its first use.
 */
#include "DeviceId.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pagrin {
namespace {

// sysfs attributes are one short line; anything longer is not one of them.
constexpr std::size_t kMaxAttributeBytes = 4096;

// The attribute's text without its line end; nothing when the file is missing
// or unreadable (hubs, interfaces and many devices lack some attributes).
std::optional<std::string> ReadAttribute(const std::filesystem::path& device, const char* name) {
  // A missing or unopenable file gives nullopt rather than an error, so a device without the
  // attribute simply does not match.
  std::ifstream in(device / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxAttributeBytes, '\0');
  // Reads up to kMaxAttributeBytes in one call. Reaching end of file sets failbit but not badbit,
  // so a short file still counts, and gcount then trims the buffer to the bytes that arrived.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The product alone is tried first. Otherwise manufacturer plus a space plus product must match:
// product "P" and manufacturer "M" match the name "M P". A device without a product attribute
// never matches.
bool NameMatches(const std::filesystem::path& device, const std::string& name) {
  const std::optional<std::string> product = ReadAttribute(device, "product");
  if (!product) return false;
  if (*product == name) return true;
  const std::optional<std::string> maker = ReadAttribute(device, "manufacturer");
  return maker && *maker + " " + *product == name;
}

// A four-digit id as upper-case hex ("04a9" -> "04A9").
std::string UsbId(const std::filesystem::path& device, const char* attribute) {
  const std::optional<std::string> id = ReadAttribute(device, attribute);
  // Exactly four hex digits are required; anything else throws, so a matching device without
  // usable ids ends the whole search with an exception instead of moving on to the next device.
  const bool valid =
      id && id->size() == 4 && std::all_of(id->begin(), id->end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      });
  if (!valid) {
    throw std::runtime_error("no " + std::string(attribute) + " for " + device.string());
  }
  std::string out = *id;
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

std::string SysfsUsbDeviceIdResolver::FindDeviceId(const std::string& name) {
  std::vector<std::filesystem::path> devices;
  // directory_iterator yields entries in an unspecified order and throws when root_ cannot be
  // opened.
  for (const auto& entry : std::filesystem::directory_iterator(root_)) {
    devices.push_back(entry.path());
  }
  // Sorting the paths makes the first match, and so the returned id, the same on every run when
  // several devices share the name.
  std::sort(devices.begin(), devices.end());
  for (const auto& device : devices) {
    if (!NameMatches(device, name)) continue;
    std::string id = "USB\\VID_" + UsbId(device, "idVendor") + "&PID_" + UsbId(device, "idProduct");
    const std::optional<std::string> serial = ReadAttribute(device, "serial");
    // A non-empty serial is used; otherwise the device's directory name stands in its place. No
    // match at all returns an empty string.
    id += "\\" + (serial && !serial->empty() ? *serial : device.filename().string());
    return id;
  }
  return {};
}

std::string CachedDeviceIdResolver::FindDeviceId(const std::string& name) {
  // The lock is held across the inner lookup, so concurrent callers wait for each other and the
  // same name is never searched twice at once.
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto it = found_.find(name); it != found_.end()) return it->second;
  std::string id = inner_->FindDeviceId(name);
  // Empty results, and lookups that throw, are not stored, so they are retried on the next call.
  if (!id.empty()) found_.emplace(name, id);
  return id;
}

IDeviceIdResolver& DefaultDeviceIdResolver() {
  // A function-local static is built once, on first call, and its initialisation is thread-safe
  // under C++11 and later.
  static CachedDeviceIdResolver resolver(std::make_unique<SysfsUsbDeviceIdResolver>());
  return resolver;
}

}  // namespace pagrin
