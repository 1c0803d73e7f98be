// The identity of the scanner that produced a document's pages: the device ID
// of the device with a given name, as the extra information of every PDF
// records it (VuZUVExtraInfo.h).
//
// The lookup sits behind a narrow interface so that the extra information can
// be built and tested without the machine's devices; the default looks the
// USB devices up in sysfs and remembers what it found.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace pagrin {

class IDeviceIdResolver {
 public:
  virtual ~IDeviceIdResolver() = default;
  // The ID of the first device whose name equals `name` (UTF-8, exact); ""
  // when no device has that name. Throws std::exception when the devices
  // cannot be listed.
  virtual std::string FindDeviceId(const std::string& name) = 0;
};

// The USB devices under a sysfs folder (`/sys/bus/usb/devices`), in the order
// of their folder names. A device's name is its "product" text, or its
// "manufacturer" and "product" texts joined by a blank; either may match. Its
// ID is "USB\VID_xxxx&PID_xxxx\<serial>": vendor and product ids as four
// upper-case hex digits and the device's serial number, or, for a device that
// has none, its sysfs name (bus and port path such as "1-1.2"), which stays
// the same while it is plugged into that port.
class SysfsUsbDeviceIdResolver : public IDeviceIdResolver {
 public:
  static constexpr const char* kDefaultRoot = "/sys/bus/usb/devices";

  explicit SysfsUsbDeviceIdResolver(std::filesystem::path root = kDefaultRoot)
      : root_(std::move(root)) {}
  // Throws std::filesystem::filesystem_error when the folder cannot be read,
  // and std::runtime_error when the matching device's ids cannot be read.
  std::string FindDeviceId(const std::string& name) override;

 private:
  std::filesystem::path root_;
};

// Remembers the ID found for each name, so the devices are listed once per
// scanner rather than once per PDF. A name that no device has, and a failed
// lookup, are asked again next time (the scanner may have been plugged in since).
class CachedDeviceIdResolver : public IDeviceIdResolver {
 public:
  explicit CachedDeviceIdResolver(std::unique_ptr<IDeviceIdResolver> inner)
      : inner_(std::move(inner)) {}
  std::string FindDeviceId(const std::string& name) override;

 private:
  std::unique_ptr<IDeviceIdResolver> inner_;
  std::mutex mutex_;
  std::map<std::string, std::string> found_;
};

// The process's resolver: the sysfs lookup behind the cache.
IDeviceIdResolver& DefaultDeviceIdResolver();

}  // namespace pagrin
