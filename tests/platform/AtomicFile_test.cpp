#include "AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A character device node like /dev/null, made inside the test's own folder
// (so that nothing outside it could ever be replaced); false when this process
// may not make device nodes.
bool MakeNullDevice(const fs::path& file) {
  return ::mknod(file.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

TEST(AtomicFileTest, FileNamesUpToTheSystemLimitCanBeWritten) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("pagrin-atomic-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // 255 bytes is the longest name the file system takes; the temporary file
  // beside it must not need a longer one.
  for (std::size_t length : {1u, 200u, 248u, 255u}) {
    const auto target = dir / std::string(length, 'n');
    EXPECT_NO_THROW(WriteFileAtomic(target, "content")) << length;
    EXPECT_EQ(ReadWholeFile(target), "content") << length;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            4);
  std::filesystem::remove_all(dir);
}

TEST(AtomicFileTest, OnlyRegularFilesAreReplacedAndNothingElseIsTouched) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path& target, const fs::path& dir)> make;  // false: skip
    fs::file_type typeAfter;
  };
  const Case cases[] = {
      {"a pipe", [](const fs::path& t, const fs::path&) { return ::mkfifo(t.c_str(), 0600) == 0; },
       fs::file_type::fifo},
      {"an empty folder",
       [](const fs::path& t, const fs::path&) { return fs::create_directory(t); },
       fs::file_type::directory},
      {"a folder with a file",
       [](const fs::path& t, const fs::path&) {
         fs::create_directory(t);
         WriteBytes(t / "keep", "k");
         return true;
       },
       fs::file_type::directory},
      {"a device", [](const fs::path& t, const fs::path&) { return MakeNullDevice(t); },
       fs::file_type::character},
      {"a link to a pipe",
       [](const fs::path& t, const fs::path& dir) {
         fs::create_symlink("pipe", t);
         return ::mkfifo((dir / "pipe").c_str(), 0600) == 0;
       },
       fs::file_type::symlink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir / "target";
    if (!c.make(target, dir.path())) {
      std::cout << "skipped (cannot be made here): " << c.what << "\n";
      continue;
    }
    const std::vector<std::string> before = Names(dir.path());
    EXPECT_THROW(WriteFileAtomic(target, "new"), NotRegularFileError);
    EXPECT_EQ(fs::symlink_status(target).type(), c.typeAfter);
    EXPECT_EQ(Names(dir.path()), before);  // no temporary file either
  }
}

TEST(AtomicFileTest, ALinkIsWrittenThroughToItsFileAndStaysALink) {
  struct Case {
    const char* what;
    const char* linkText;  // relative to the folder of the link
    const char* file;      // the file that gets the content, relative to the test folder
  };
  const Case cases[] = {
      {"link to an existing file", "../real/settings.reg", "real/settings.reg"},
      {"link to a missing file", "../real/new.reg", "real/new.reg"},
      {"link to a link", "second", "real/settings.reg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "links");
    fs::create_directories(dir / "real");
    WriteBytes(dir / "real" / "settings.reg", "old");
    fs::create_symlink("../real/settings.reg", dir / "links" / "second");
    const fs::path link = dir / "links" / "settings.reg";
    fs::create_symlink(c.linkText, link);
    WriteFileAtomic(link, "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.linkText);
    EXPECT_EQ(ReadWholeFile(dir / c.file), "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.file)));
  }
}

TEST(AtomicFileTest, AWriteRemovesTheTemporaryFilesThatDeadWritesLeftInItsFolder) {
  TempDir dir;
  const fs::path other = dir / "other";
  fs::create_directories(other);
  // Leftovers of dead writes: ours by name, regular files, nobody holds their lock.
  const std::vector<std::string> abandoned = {".BGD100_发票.pdf.pagrin-tmp.Ab12Cd",
                                              ".settings.reg.pagrin-tmp.000000"};
  for (const std::string& name : abandoned) WriteBytes(dir / name, std::string(72 * 1024, 'x'));
  WriteBytes(other / abandoned[0], "elsewhere");
  // Not ours, or not abandoned: all stay.
  const std::vector<std::string> kept = {
      ".a.pdf.Ab12Cd",                // no marker (a user's file may look like that)
      ".a.pdf.pagrin-tmp.Ab12C",      // too short
      ".a.pdf.pagrin-tmp.Ab12C-",     // not a letter or digit
      "a.pdf.pagrin-tmp.Ab12Cd",      // not hidden
      ".dir.pagrin-tmp.Ab12Cd",       // a folder
      ".pipe.pagrin-tmp.Ab12Cd",      // a pipe
      ".link.pagrin-tmp.Ab12Cd",      // a link (to a file that stays as well)
      ".busy.pdf.pagrin-tmp.Ab12Cd",  // a write in progress holds its lock
      "linked.pdf",
  };
  WriteBytes(dir / kept[0], "user");
  WriteBytes(dir / kept[1], "x");
  WriteBytes(dir / kept[2], "x");
  WriteBytes(dir / kept[3], "x");
  fs::create_directory(dir / kept[4]);
  ASSERT_EQ(::mkfifo((dir / kept[5]).c_str(), 0600), 0);
  WriteBytes(dir / "linked.pdf", "linked");
  fs::create_symlink("linked.pdf", dir / kept[6]);
  WriteBytes(dir / kept[7], "partial");
  // A lock of another open file description conflicts as another process's would.
  const int busy = ::open((dir / kept[7]).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  WriteFileAtomic(dir / "BGD100_发票.pdf", "pdf");

  std::vector<std::string> expected = kept;
  expected.push_back("BGD100_发票.pdf");
  expected.push_back("other");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
  EXPECT_EQ(ReadWholeFile(dir / "linked.pdf"), "linked");
  EXPECT_EQ(ReadWholeFile(dir / kept[7]), "partial");
  // Only the folder written into is cleaned.
  EXPECT_EQ(Names(other), std::vector<std::string>{abandoned[0]});
  ::close(busy);
}

TEST(AtomicFileTest, WritesIntoOneFolderFromSeveralProcessesNeverTakeEachOthersFiles) {
  TempDir dir;
  constexpr int kWriters = 3;
  constexpr int kWrites = 150;
  std::vector<pid_t> children;
  for (int c = 0; c < kWriters; ++c) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each write cleans the folder while the others write: a file of a
      // running write must never be taken for a leftover.
      const std::string content(8192, static_cast<char>('a' + c));
      for (int i = 0; i < kWrites; ++i) {
        try {
          WriteFileAtomic(dir / ("w" + std::to_string(c) + ".pdf"), content);
        } catch (...) {
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"w0.pdf", "w1.pdf", "w2.pdf"}));
}

TEST(AtomicFileTest, RegularFileReadsAreBoundedAndOpenNothingElse) {
  TempDir dir;
  WriteBytes(dir / "small", "12345");
  EXPECT_EQ(ReadRegularFile(dir / "small", 5), "12345");
  EXPECT_THROW(ReadRegularFile(dir / "small", 4), std::filesystem::filesystem_error);
  // A pipe without a writer would block an ordinary read for ever.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_THROW(ReadRegularFile(dir / "pipe", 100), NotRegularFileError);
  fs::create_directory(dir / "folder");
  EXPECT_THROW(ReadRegularFile(dir / "folder", 100), NotRegularFileError);
  if (MakeNullDevice(dir / "null")) {
    EXPECT_THROW(ReadRegularFile(dir / "null", 100), NotRegularFileError);
  }
  try {
    ReadRegularFile(dir / "missing", 100);
    ADD_FAILURE() << "a missing file was read";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

TEST(FileNames, ComponentsAreChecked) {
  for (const char* ok : {"发票", "A_", "其它1", "a.b", "x y"})
    EXPECT_TRUE(IsFileNameComponent(ok)) << ok;
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "..x", "a\tb", "\x7f"})
    EXPECT_FALSE(IsFileNameComponent(bad)) << bad;
  EXPECT_FALSE(IsFileNameComponent(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace pagrin
