/*
 * Tests the module information helpers. Two 32-bit version words format as four dotted numbers.
 * The test program has no version record but knows its own absolute path. A file's last write time
 * comes back as local calendar fields, or as nothing once the file is gone.
 */
#include "ModuleInfo.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

namespace pagrin {
namespace {

TEST(ModuleInfo, VersionWordsFormatAsFourNumbers) {
  EXPECT_EQ(FormatModuleVersion({0x00020000, 0x00010007}), "2.0.1.7");
  EXPECT_EQ(FormatModuleVersion(ModuleVersion::Of(65535, 1, 0, 12)), "65535.1.0.12");
}

TEST(ModuleInfo, ThisProgramHasNoVersionRecordAndKnowsItsFile) {
  EXPECT_FALSE(ModuleFileVersion());
  const auto path = ModuleFilePath();
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "platform_tests");
}

TEST(ModuleInfo, FileDateIsTheLastWriteInLocalTime) {
  const auto file = std::filesystem::temp_directory_path() / "pagrin-module-date";
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so this is noon on the sixth of May 2023; the
  // checks below expect 123 and 4.
  when.tm_year = 2023 - 1900, when.tm_mon = 4, when.tm_mday = 6, when.tm_hour = 12;
  // A value of -1 lets mktime decide whether daylight saving applies, so the local fields read
  // back are the ones set here.
  when.tm_isdst = -1;
  // Access and modification times are both set to the same instant.
  const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  const auto local = FileLastWriteLocal(file);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->tm_year, 123);
  EXPECT_EQ(local->tm_mon, 4);
  EXPECT_EQ(local->tm_mday, 6);
  std::filesystem::remove(file);
  EXPECT_FALSE(FileLastWriteLocal(file));
}

}  // namespace
}  // namespace pagrin
