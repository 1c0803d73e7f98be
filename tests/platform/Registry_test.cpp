/*
 * Tests RegistryStore, which keeps registry-style keys and typed values in a text file in registry
 * export form. The tests cover defaults for missing or mistyped values and names that ignore case.
 * They also check deletion, parsing of export text and replacing the file under a lock file shared
 * across processes. Paths that are not regular files, including the lock path, are refused, as is
 * an oversized file. The file's location comes from the environment, and outside text is escaped
 * into one key component. Each test works in a temporary folder of its own, set up by the fixture.
 */
#include "Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "AtomicFile.h"

namespace pagrin {
namespace {

// Most tests use this key; the case-insensitivity and parent-key tests write other spellings of
// it.
constexpr const char* kKey = "HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScanCtrl";

// The folder name joins the process id and the test name, so concurrent runs and separate tests
// never share a file.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A case of a parameterised test is named "Test/Case": one folder all the same.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = std::filesystem::temp_directory_path() /
           ("pagrin-reg-" + std::to_string(::getpid()) + "-" + name);
    // Clears anything left by an earlier run with the same process id and test name.
    std::filesystem::remove_all(dir_);
    // The "sub" folder is never made here, so the first write has to create the folders on the way
    // to the file.
    file_ = dir_ / "sub" / "settings.reg";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::filesystem::path file_;
};

TEST_F(RegistryTest, TypedValuesWithDefaults) {
  RegistryStore store(file_);
  // Before any write there is no file at all; reads still answer with their defaults.
  EXPECT_EQ(store.ReadString(kKey, "DefPath", "none"), "none");
  EXPECT_EQ(store.ReadInteger(kKey, "Count", 7), 7);
  EXPECT_FALSE(store.KeyExists(kKey));

  // Non-ASCII text, quotes, a backslash and a newline must all survive being written to the file
  // and parsed back.
  store.WriteString(kKey, "DefPath", "/home/op/扫描 \"a\\b\"\nnext");
  store.WriteInteger(kKey, "Count", -2);
  EXPECT_EQ(store.ReadString(kKey, "DefPath"), "/home/op/扫描 \"a\\b\"\nnext");
  EXPECT_EQ(store.ReadInteger(kKey, "Count"), -2);
  // A value of the other type reads as the default.
  EXPECT_EQ(store.ReadInteger(kKey, "DefPath", 5), 5);
  EXPECT_EQ(store.ReadString(kKey, "Count", "x"), "x");

  // A second store on the same file sees the same values.
  RegistryStore again(file_);
  EXPECT_EQ(again.ReadString(kKey, "DefPath"), "/home/op/扫描 \"a\\b\"\nnext");
  EXPECT_EQ(again.ReadInteger(kKey, "Count"), -2);
  // Value names come back in the order they were first written, not sorted.
  EXPECT_EQ(again.ValueNames(kKey), (std::vector<std::string>{"DefPath", "Count"}));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
  RegistryStore store(file_);
  store.WriteString(kKey, "BackupPath", "one");
  // A lowercase root, an uppercase last component and a trailing backslash still name kKey. The
  // value keeps its first spelling, "BackupPath", and only its data changes.
  store.WriteString("hkey_current_user\\software\\pagrinservice\\SCANCTRL\\", "BACKUPPATH", "two");
  EXPECT_EQ(store.ReadString(kKey, "backuppath"), "two");
  EXPECT_EQ(store.ValueNames(kKey), std::vector<std::string>{"BackupPath"});
  EXPECT_TRUE(store.KeyExists("HKEY_CURRENT_USER\\Software"));  // a parent key
  // A key exists only when it is a prefix on whole components; "Soft" is only part of "SOFTWARE".
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\Soft"));

  const std::string text = ReadWholeFile(file_);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScanCtrl]"), std::string::npos);
  EXPECT_NE(text.find("\"BackupPath\"=\"two\""), std::string::npos);
}

// The separator '\\' is byte 0x5C, while '2' is 0x32 and ' ' is 0x20. So in sorted order both
// sibling keys fall between the parent and "PagrinService\\ScanCtrl", and the parent must still be
// found even though its child is not the next key after it.
TEST_F(RegistryTest, ParentKeyFoundBesideAKeyThatSortsBeforeItsChildren) {
  RegistryStore store(file_);
  // "PagrinService2" and "PagrinService 2" sort between "PagrinService" and its subkeys.
  store.WriteInteger("HKEY_CURRENT_USER\\SOFTWARE\\PagrinService2", "A", 1);
  store.WriteInteger("HKEY_CURRENT_USER\\SOFTWARE\\PagrinService 2", "A", 1);
  store.WriteInteger(kKey, "B", 2);
  EXPECT_TRUE(store.KeyExists("HKEY_CURRENT_USER\\SOFTWARE\\PagrinService"));
  // "Pagrin" is a prefix of "PagrinService" but not a whole component, so it is no parent.
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\SOFTWARE\\Pagrin"));
}

TEST_F(RegistryTest, AFileNameWithoutAFolderIsWrittenInTheWorkingFolder) {
  std::filesystem::create_directories(dir_);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  {
    // The name's parent path is empty, and the write must still succeed, using the working folder.
    RegistryStore store("settings.reg");
    EXPECT_NO_THROW(store.WriteInteger(kKey, "A", 1));
    EXPECT_EQ(store.ReadInteger(kKey, "A"), 1);
  }
  // The working folder is restored before the check so that later tests run from the usual place.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "settings.reg"));
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
  RegistryStore store(file_);
  store.WriteInteger(kKey, "A", 1);
  store.WriteInteger(std::string(kKey) + "\\Sub", "B", 2);
  store.WriteInteger("HKEY_CURRENT_USER\\SOFTWARE\\Other", "C", 3);
  // Value names are matched ignoring case; once the value is gone, a second delete reports false.
  EXPECT_TRUE(store.DeleteValue(kKey, "a"));
  EXPECT_FALSE(store.DeleteValue(kKey, "a"));
  // Deleting a key also removes its subkeys, and the sibling key "Other" keeps its value.
  EXPECT_TRUE(store.DeleteKey(kKey));
  EXPECT_FALSE(store.KeyExists(std::string(kKey) + "\\Sub"));
  EXPECT_EQ(store.ReadInteger("HKEY_CURRENT_USER\\SOFTWARE\\Other", "C"), 3);
}

TEST_F(RegistryTest, ReadsRegistryExportTextAndSkipsBrokenLines) {
  std::filesystem::create_directories(file_.parent_path());
  // This is export text with CRLF line ends. "dword:0000012c" is hex 0x12c, which is 300. The
  // dword "zz" is not hex, so that value is dropped. The bare line is skipped, and "@" is the
  // unnamed value, read with an empty name.
  std::ofstream(file_) << "Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScannerParameters]\r\n"
                          "\"Dpi\"=dword:0000012c\r\n"
                          "\"Broken\"=dword:zz\r\n"
                          "garbage line\r\n"
                          "@=\"unnamed\"\r\n";
  RegistryStore store(file_);
  const std::string key = "HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScannerParameters";
  EXPECT_EQ(store.ReadInteger(key, "Dpi"), 300);
  EXPECT_FALSE(store.ValueExists(key, "Broken"));
  EXPECT_EQ(store.ReadString(key, ""), "unnamed");
}

TEST_F(RegistryTest, WritesReplaceTheFileAtomically) {
  RegistryStore store(file_);
  store.WriteString(kKey, "A", "1");
  // The permissions are taken after the first write and compared after the second. A replacement
  // must keep the existing file's mode.
  const auto permissionsBefore = std::filesystem::status(file_).permissions();
  store.WriteString(kKey, "B", "2");
  // Only the settings file and its lock file are left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.reg", "settings.reg.lock"}));
  EXPECT_EQ(std::filesystem::status(file_).permissions(), permissionsBefore);
}

// Each of two forked children writes 150 distinct names and reads each one back. If a replace
// built from a stale copy lost the other child's values, the final count would fall short of 300.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 150;
  // The key is created before forking, so both children start from a file that already exists.
  RegistryStore(file_).CreateKey(kKey);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    // The child ends with _exit, so it never returns into the test framework's copy of the run or
    // runs the process's exit handlers.
    if (children[c] == 0) {
      RegistryStore store(file_);
      for (int i = 0; i < kWrites; ++i) {
        store.WriteInteger(kKey, "P" + std::to_string(c) + "_" + std::to_string(i), i);
        if (store.ReadInteger(kKey, "P" + std::to_string(c) + "_" + std::to_string(i), -1) != i) {
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore store(file_);
  EXPECT_EQ(store.ValueNames(kKey).size(), 2u * kWrites);
  // P1_149 is the last value written by the second child.
  EXPECT_EQ(store.ReadInteger(kKey, "P1_149"), 149);
}

// A path that is no regular file, made by `make` (false: it cannot be made
// here, with errno saying why).
struct NotRegularCase {
  // The case name becomes the suffix of the parameterised test name, as in ".../Pipe".
  const char* name;
  // Returns false, with errno set, when the path cannot be made here.
  std::function<bool(const std::filesystem::path&)> make;
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Makes the case's path at `path`; why it cannot be made here (a device node
// needs the right to make one), empty when it was made.
std::string CannotMake(const NotRegularCase& c, const std::filesystem::path& path) {
  if (c.make(path)) return {};
  // errno is saved at once, before the string building below has any chance to change it.
  const int error = errno;
  return std::string("cannot make ") + c.name + " here: " + std::strerror(error);
}

struct SettingsPathCase : NotRegularCase {
  // After the test, symlink_status of the path must still report this type, which shows the path
  // was never replaced by a regular file.
  std::filesystem::file_type type;
};

class RegistrySettingsPathTest : public RegistryTest,
                                 public ::testing::WithParamInterface<SettingsPathCase> {};

TEST_P(RegistrySettingsPathTest, ThatIsNoRegularFileIsReadAsEmptyAndNeverReplaced) {
  const SettingsPathCase& c = GetParam();
  std::filesystem::create_directories(dir_);
  const auto file = dir_ / "settings.reg";
  // For example, mknod fails without the right to make device nodes; the case is then skipped
  // rather than failed.
  if (const std::string why = CannotMake(c, file); !why.empty()) GTEST_SKIP() << why;
  RegistryStore store(file);
  // Reading must return the default instead of blocking on a pipe or failing on a folder.
  EXPECT_EQ(store.ReadString(kKey, "DefPath", "none"), "none");
  EXPECT_FALSE(store.KeyExists(kKey));
  try {
    store.WriteString(kKey, "DefPath", "/x");
    ADD_FAILURE() << "written";
  } catch (const NotRegularFileError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
  // Deleting is a change too, so it is refused like the write.
  EXPECT_THROW(store.DeleteKey(kKey), NotRegularFileError);
  EXPECT_EQ(std::filesystem::symlink_status(file).type(), c.type);
  // No lock file and no temporary file beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // In the link case the folder also holds the pipe the link points at. In every case no lock file
  // and no temporary file may appear.
  EXPECT_EQ(names, c.type == std::filesystem::file_type::symlink
                       ? (std::vector<std::string>{"pipe", "settings.reg"})
                       : std::vector<std::string>{"settings.reg"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistrySettingsPathTest,
    ::testing::Values(
        // A pipe without a writer blocks an ordinary read for ever.
        SettingsPathCase{{"Pipe", [](const auto& f) { return ::mkfifo(f.c_str(), 0600) == 0; }},
                         std::filesystem::file_type::fifo},
        SettingsPathCase{
            {"Folder", [](const auto& f) { return std::filesystem::create_directory(f); }},
            std::filesystem::file_type::directory},
        // A device node like /dev/zero, made in the test's folder so that
        // nothing outside it could be replaced.
        SettingsPathCase{{"Device",
                          [](const auto& f) {
                            return ::mknod(f.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
                          }},
                         std::filesystem::file_type::character},
        SettingsPathCase{{"LinkToAPipe",
                          [](const auto& f) {
                            // The link is made before its target exists. Its relative target
                            // "pipe" resolves in the link's own folder.
                            std::filesystem::create_symlink("pipe", f);
                            return ::mkfifo((f.parent_path() / "pipe").c_str(), 0600) == 0;
                          }},
                         std::filesystem::file_type::symlink}),
    CaseName<SettingsPathCase>);

// The settings path is a relative link into dir_/dotfiles. Writes must go to the linked file and
// leave the link itself in place.
TEST_F(RegistryTest, ALinkedFileIsWrittenThroughAndTheLinkStays) {
  const auto real = dir_ / "dotfiles" / "settings.reg";
  std::filesystem::create_directories(real.parent_path());
  std::filesystem::create_directories(file_.parent_path());
  std::filesystem::create_symlink("../dotfiles/settings.reg", file_);
  RegistryStore store(file_);
  store.WriteString(kKey, "DefPath", "/out");  // the linked file does not exist yet
  store.WriteInteger(kKey, "BarWidth", 300);
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(std::filesystem::read_symlink(file_), "../dotfiles/settings.reg");
  // A store opened on the real path reads what was written through the link.
  EXPECT_EQ(RegistryStore(real).ReadString(kKey, "DefPath"), "/out");
  EXPECT_EQ(store.ReadInteger(kKey, "BarWidth"), 300);
  // The lock is the linked file's, shared by every path that leads to it.
  EXPECT_TRUE(std::filesystem::exists(real.string() + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".lock"));
}

struct LockPathCase : NotRegularCase {
  const char* untouched;  // the missing file the lock's link names, which must stay missing
};

class RegistryLockPathTest : public RegistryTest,
                             public ::testing::WithParamInterface<LockPathCase> {};

// The settings file is regular, but its lock path is not. Reads still work, changes throw, and the
// settings file, the lock path's type and any missing link target all stay as they were.
TEST_P(RegistryLockPathTest, ThatIsNoRegularFileIsNeverOpened) {
  const LockPathCase& c = GetParam();
  // This first write runs with a normal lock and leaves "/kept" in the file. The lock is then
  // removed and replaced by the case's path.
  RegistryStore(file_).WriteString(kKey, "DefPath", "/kept");
  const auto lock = std::filesystem::path(file_.string() + ".lock");
  std::filesystem::remove(lock);
  if (const std::string why = CannotMake(c, lock); !why.empty()) GTEST_SKIP() << why;
  const auto type = std::filesystem::symlink_status(lock).type();
  RegistryStore store(file_);
  // Reads go on without the lock; changes fail as for a refused settings path.
  EXPECT_EQ(store.ReadString(kKey, "DefPath"), "/kept");
  try {
    store.WriteString(kKey, "DefPath", "/changed");
    ADD_FAILURE() << "written";
  } catch (const NotRegularFileError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
  // A fresh store reads the file again, confirming the refused write changed nothing.
  EXPECT_EQ(RegistryStore(file_).ReadString(kKey, "DefPath"), "/kept");
  EXPECT_EQ(std::filesystem::symlink_status(lock).type(), type);
  if (c.untouched) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / c.untouched)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistryLockPathTest,
    ::testing::Values(
        LockPathCase{{"LinkToAMissingFile",
                      [](const auto& l) {
                        // The lock is dir_/sub/settings.reg.lock, so this folder is
                        // dir_/elsewhere. The link target "../elsewhere/made-by-lock" is therefore
                        // the path that the field "elsewhere/made-by-lock" names relative to dir_.
                        std::filesystem::create_directories(l.parent_path().parent_path() /
                                                            "elsewhere");
                        std::filesystem::create_symlink("../elsewhere/made-by-lock", l);
                        return true;
                      }},
                     "elsewhere/made-by-lock"},
        LockPathCase{{"LinkToARegularFile",
                      [](const auto& l) {
                        std::ofstream(l.parent_path() / "regular") << "r";
                        // Even a link to a regular file is refused, so the lock path is judged by
                        // its own type and not by the file a link leads to.
                        std::filesystem::create_symlink("regular", l);
                        return true;
                      }},
                     nullptr},
        // Opening a pipe for writing without a reader would block.
        LockPathCase{{"Pipe", [](const auto& l) { return ::mkfifo(l.c_str(), 0600) == 0; }},
                     nullptr},
        LockPathCase{{"LinkToAPipe",
                      [](const auto& l) {
                        std::filesystem::create_symlink("pipe", l);
                        return ::mkfifo((l.parent_path() / "pipe").c_str(), 0600) == 0;
                      }},
                     nullptr},
        // A device node like /dev/zero, made in the test's folder.
        LockPathCase{{"LinkToADevice",
                      [](const auto& l) {
                        std::filesystem::create_symlink("zero", l);
                        return ::mknod((l.parent_path() / "zero").c_str(), S_IFCHR | 0666,
                                       ::makedev(1, 5)) == 0;
                      }},
                     nullptr},
        LockPathCase{
            {"Folder", [](const auto& l) { return std::filesystem::create_directory(l); }},
            nullptr}),
    CaseName<LockPathCase>);

TEST_F(RegistryTest, AFileTooLargeToReadIsNeitherReadNorReplaced) {
  std::filesystem::create_directories(file_.parent_path());
  std::string text = "Windows Registry Editor Version 5.00\n\n[" + std::string(kKey) +
                     "]\n\"DefPath\"=\"/kept\"\n";
  // Padding makes the file exactly one byte over the limit. The valid key and value at its start
  // must therefore not be read either.
  text.resize(kMaxSettingsFileBytes + 1, ';');
  std::ofstream(file_, std::ios::binary) << text;
  RegistryStore store(file_);
  EXPECT_EQ(store.ReadString(kKey, "DefPath", "none"), "none");
  EXPECT_THROW(store.WriteString(kKey, "BarWidth", "1"), std::filesystem::filesystem_error);
  // The refused write leaves the oversized file byte for byte as it was.
  EXPECT_EQ(ReadWholeFile(file_), text);
}

TEST_F(RegistryTest, LocationComesFromTheEnvironment) {
  ::setenv(RegistryStore::kFileVariable, file_.c_str(), 1);
  // When the variable is set, it names the file directly.
  EXPECT_EQ(RegistryStore::DefaultFile(), file_);
  ::unsetenv(RegistryStore::kFileVariable);
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  // Without the variable, the file is pagrin/settings.reg under XDG_CONFIG_HOME.
  EXPECT_EQ(RegistryStore::DefaultFile(), dir_ / "pagrin" / "settings.reg");
}

// RegistryKeyComponent percent-encodes the backslash (%5C), the percent sign (%25), LF (%0A) and
// CR (%0D). Slashes, quotes, ']' and non-ASCII text stay as they are, so no text can add key
// levels or break a line of the file.
TEST_F(RegistryTest, OutsideTextIsOneKeyComponent) {
  struct Case {
    const char* text;
    const char* component;
  } cases[] = {
      {"Founder GI3000", "Founder GI3000"},
      {"..\\..\\ScanCtrl", "..%5C..%5CScanCtrl"},
      {"a/b", "a/b"},
      {"50% \"x\"", "50%25 \"x\""},
      {"line\nbreak]\r", "line%0Abreak]%0D"},
      {"扫描仪", "扫描仪"},
  };
  RegistryStore store(file_);
  for (const auto& c : cases) {
    const std::string component = RegistryKeyComponent(c.text);
    EXPECT_EQ(component, c.component) << c.text;
    const std::string key = std::string(kKey) + "\\" + component;
    store.WriteString(key, "Name", c.text);
    // The value sits in a key directly below kKey, whatever the text holds,
    // and survives the file being read again.
    EXPECT_EQ(RegistryStore(file_).ReadString(key, "Name"), c.text) << c.text;
  }
  // The escaped ".." components are plain names, so the raw path with real backslashes was never
  // created.
  EXPECT_FALSE(store.KeyExists(std::string(kKey) + "\\..\\..\\ScanCtrl"));
  // kKey itself holds no values, because each one sits in a subkey directly below it.
  EXPECT_TRUE(store.ValueNames(kKey).empty());
}

}  // namespace
}  // namespace pagrin
