#include "AtomicFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace pagrin {
namespace {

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

}  // namespace
}  // namespace pagrin
