// The workbench settings: defaults, the round trip through the settings file,
// the BarWidth clamp, and values stored with the wrong type.
#include "WorkbenchSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtomicFile.h"
#include "CoreTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;

// Each test gets its own settings file in a fresh temporary folder, so a store opened on File()
// starts empty.
class WorkbenchSettingsTest : public ::testing::Test {
 protected:
  fs::path File() const { return dir_.path() / "settings.reg"; }
  test::TempDir dir_;
};

TEST_F(WorkbenchSettingsTest, MissingValuesReadAsDefaults) {
  RegistryStore store(File());
  // A file without the values gives 241 for BarWidth and empty strings for both paths.
  EXPECT_EQ(LoadBarWidth(store), 241);
  EXPECT_EQ(LoadDefPath(store), "");
  EXPECT_EQ(LoadBakPathScan(store), "");
}

TEST_F(WorkbenchSettingsTest, ValuesRoundTripThroughTheSettingsFile) {
  {
    RegistryStore store(File());
    SaveBarWidth(300, store);
    SaveDefPath("/home/操作员/扫描件/", store);
    // The options dialog writes the backup folder under the same key.
    SaveBakPath("/srv/backup/", store);
  }
  // The file is read after the inner block's store is gone, so this checks the text on disk and
  // not a store's memory.
  const std::string text = ReadWholeFile(File());
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScanCtrl]"), std::string::npos)
      << text;
  // 300 is written as dword 0000012c in the exported registry text format.
  EXPECT_NE(text.find("\"BarWidth\"=dword:0000012c"), std::string::npos) << text;

  RegistryStore reopened(File());
  EXPECT_EQ(LoadBarWidth(reopened), 300);
  EXPECT_EQ(LoadDefPath(reopened), "/home/操作员/扫描件/");
  // LoadBakPathScan reads back what SaveBakPath wrote.
  EXPECT_EQ(LoadBakPathScan(reopened), "/srv/backup/");

  // An empty path is saved as well and reads back empty in a freshly opened store.
  SaveDefPath("", reopened);
  EXPECT_EQ(LoadDefPath(RegistryStore(File())), "");
}

TEST_F(WorkbenchSettingsTest, BarWidthIsClampedWhenRead) {
  RegistryStore store(File());
  // Reading clamps to 118 through 800: 1000 and 801 read as 800, 117, 0 and -5 read as 118, and
  // values in range read as saved.
  for (const auto& [stored, read] : std::vector<std::pair<int32_t, int32_t>>{{1000, 800},
                                                                             {801, 800},
                                                                             {800, 800},
                                                                             {241, 241},
                                                                             {118, 118},
                                                                             {117, 118},
                                                                             {0, 118},
                                                                             {-5, 118}}) {
    SCOPED_TRACE(stored);
    SaveBarWidth(stored, store);
    EXPECT_EQ(LoadBarWidth(store), read);
  }
}

TEST_F(WorkbenchSettingsTest, ValuesOfTheWrongTypeReadAsDefaults) {
  RegistryStore store(File());
  // Each value is stored with the other type, a string for BarWidth and integers for the paths;
  // the loaders return their defaults instead of converting "500".
  store.WriteString(kScanCtrlKey, kBarWidthValue, "500");
  store.WriteInteger(kScanCtrlKey, kDefPathValue, 5);
  store.WriteInteger(kScanCtrlKey, kBakPathValue, 6);
  EXPECT_EQ(LoadBarWidth(store), 241);
  EXPECT_EQ(LoadDefPath(store), "");
  EXPECT_EQ(LoadBakPathScan(store), "");
}

// Without a store argument the routines use the current user's settings file
// (this test process's own, set up by the test support).
TEST(WorkbenchSettings, DefaultStoreIsTheCurrentUsersFile) {
  // These writes go to test::SettingsFile(), which is read below both directly and through the
  // loaders without a store argument.
  SaveBarWidth(555);
  SaveDefPath("/tmp/out/");
  RegistryStore file(test::SettingsFile());
  EXPECT_EQ(LoadBarWidth(file), 555);
  EXPECT_EQ(LoadDefPath(file), "/tmp/out/");
  EXPECT_EQ(LoadBarWidth(), 555);
  EXPECT_EQ(LoadDefPath(), "/tmp/out/");
}

}  // namespace
}  // namespace pagrin
