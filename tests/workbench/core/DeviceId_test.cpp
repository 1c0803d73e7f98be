// The device lookup behind the extra information: the sysfs USB lookup on a
// fake sysfs folder, its failures, the cache, and GetPnPDeviceID's answers.
#include "DeviceId.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "VuZUVExtraInfo.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One device folder with its attribute files (each written with a line end,
// as sysfs gives them).
void Device(const fs::path& root, const std::string& name,
            const std::map<std::string, std::string>& attributes) {
  fs::create_directories(root / name);
  for (const auto& [file, text] : attributes) test::WriteBytes(root / name / file, text + "\n");
}

// A bus with a root hub, a scanner with a serial number and its interface, two
// devices of the same name without serial numbers, and a device whose ids
// cannot be read.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = dir_.path();
    Device(root, "usb1",
           {{"idVendor", "1d6b"},
            {"idProduct", "0002"},
            {"manufacturer", "Linux 6.1.0 ehci_hcd"},
            {"product", "EHCI Host Controller"},
            {"serial", "0000:00:1a.0"}});
    Device(root, "1-1",
           {{"idVendor", "04a9"},
            {"idProduct", "1905"},
            {"manufacturer", "Canon"},
            {"product", "CanoScan LiDE 120"},
            {"serial", "A1B2c3"}});
    Device(root, "1-1:1.0", {{"bInterfaceClass", "ff"}});
    Device(root, "2-1.4",
           {{"idVendor", "abcd"},
            {"idProduct", "00f1"},
            {"manufacturer", "Acme"},
            {"product", "DocScan 9"}});
    Device(root, "3-2", {{"idVendor", "1234"}, {"idProduct", "5678"}, {"product", "DocScan 9"}});
    Device(root, "4-1", {{"idVendor", "zz"}, {"idProduct", "0001"}, {"product", "Broken ids"}});
    Device(root, "4-2", {{"idProduct", "0001"}, {"product", "No vendor"}});
  }
  TempDir dir_;
};

TEST_F(FakeSysfs, FindsTheFirstDeviceByProductOrMakerAndProduct) {
  SysfsUsbDeviceIdResolver resolver(dir_.path());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CanoScan LiDE 120", "USB\\VID_04A9&PID_1905\\A1B2c3"},
      {"Canon CanoScan LiDE 120", "USB\\VID_04A9&PID_1905\\A1B2c3"},
      // Two devices of that name: the first folder; no serial number: its folder name.
      {"DocScan 9", "USB\\VID_ABCD&PID_00F1\\2-1.4"},
      {"Acme DocScan 9", "USB\\VID_ABCD&PID_00F1\\2-1.4"},
      {"EHCI Host Controller", "USB\\VID_1D6B&PID_0002\\0000:00:1a.0"},
      {"canoscan lide 120", ""},
      {"CanoScan LiDE 120 ", ""},
      {"CanoScan", ""},
      {"Canon", ""},
      {"CanonCanoScan LiDE 120", ""},
      {"Virtual Scanner", ""},
  };
  for (const auto& [name, id] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolver.FindDeviceId(name), id);
  }
}

TEST_F(FakeSysfs, FailuresBecomeErrorInGetPnPDeviceID) {
  SysfsUsbDeviceIdResolver missing(dir_.path() / "no-such-folder");
  EXPECT_THROW(missing.FindDeviceId("DocScan 9"), std::exception);
  EXPECT_EQ(GetPnPDeviceID("DocScan 9", missing), "Error");

  // A matching device whose ids cannot be read is a failed lookup, not "none".
  SysfsUsbDeviceIdResolver resolver(dir_.path());
  EXPECT_EQ(GetPnPDeviceID("Broken ids", resolver), "Error");
  EXPECT_EQ(GetPnPDeviceID("No vendor", resolver), "Error");
  EXPECT_EQ(GetPnPDeviceID("DocScan 9", resolver), "USB\\VID_ABCD&PID_00F1\\2-1.4");
  EXPECT_EQ(GetPnPDeviceID("Nothing", resolver), "");
}

// Counts the lookups and answers from a table; throws while `failing`.
class CountingResolver : public IDeviceIdResolver {
 public:
  std::string FindDeviceId(const std::string& name) override {
    asked.push_back(name);
    if (failing) throw std::runtime_error("no device list");
    const auto it = ids.find(name);
    return it == ids.end() ? std::string() : it->second;
  }
  std::map<std::string, std::string> ids;
  std::vector<std::string> asked;
  bool failing = false;
};

TEST(CachedDeviceIdResolver, RemembersFoundIdsAndAsksAgainForTheRest) {
  auto inner = std::make_unique<CountingResolver>();
  CountingResolver& counting = *inner;
  counting.ids["Scanner A"] = "USB\\VID_0001&PID_0002\\S1";
  CachedDeviceIdResolver cached(std::move(inner));

  EXPECT_EQ(cached.FindDeviceId("Scanner A"), "USB\\VID_0001&PID_0002\\S1");
  EXPECT_EQ(cached.FindDeviceId("Scanner A"), "USB\\VID_0001&PID_0002\\S1");
  EXPECT_EQ(cached.FindDeviceId("Scanner B"), "");
  EXPECT_EQ(cached.FindDeviceId("Scanner B"), "");
  EXPECT_EQ(counting.asked, (std::vector<std::string>{"Scanner A", "Scanner B", "Scanner B"}));

  // A failure is not remembered: once the devices can be listed again, the
  // scanner plugged in meanwhile is found.
  counting.failing = true;
  EXPECT_EQ(GetPnPDeviceID("Scanner C", cached), "Error");
  EXPECT_EQ(GetPnPDeviceID("Scanner A", cached), "USB\\VID_0001&PID_0002\\S1");
  counting.failing = false;
  counting.ids["Scanner C"] = "USB\\VID_0003&PID_0004\\S3";
  EXPECT_EQ(GetPnPDeviceID("Scanner C", cached), "USB\\VID_0003&PID_0004\\S3");
  EXPECT_EQ(counting.asked.size(), 5u);
}

TEST(GetPnPDeviceID, NamesAndIdsCrossTheBoundaryAsGbk) {
  CountingResolver resolver;
  resolver.ids["扫描仪 一号"] = "USB\\VID_0001&PID_0002\\序列";
  EXPECT_EQ(GetPnPDeviceID(StrToNative("扫描仪 一号"), resolver),
            StrToNative("USB\\VID_0001&PID_0002\\序列"));
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"扫描仪 一号"}));
}

}  // namespace
}  // namespace pagrin
