// A settings store in a file of its own, removed with the object, so each test
// starts from an empty store.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Registry.h"

namespace pagrin::test {

class TempSettings {
 public:
  TempSettings()
      : dir_(std::filesystem::temp_directory_path() /
             ("pagrin-scan-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
              std::to_string(++Count()))),
        store_((std::filesystem::remove_all(dir_), dir_ / "settings.reg")) {}
  ~TempSettings() { std::filesystem::remove_all(dir_); }
  TempSettings(const TempSettings&) = delete;
  TempSettings& operator=(const TempSettings&) = delete;

  RegistryStore& Store() { return store_; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  static int& Count() {
    static int count = 0;
    return count;
  }
  std::filesystem::path dir_;
  RegistryStore store_;
};

}  // namespace pagrin::test
