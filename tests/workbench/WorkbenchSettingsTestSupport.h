// The workbench settings kept in memory, for the controller and window tests.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "WorkbenchPorts.h"

namespace pagrin::test {

class FakeSettings : public workbench::IWorkbenchSettings {
 public:
  int barWidth = 241;
  std::optional<int> savedBarWidth;
  std::string defPath, bakPath;
  std::exception_ptr writeError;  // raised by every write when set, as the store raises
  int LoadBarWidth() override { return barWidth; }
  void SaveBarWidth(int width) override {
    if (writeError) std::rethrow_exception(writeError);
    savedBarWidth = width;
  }
  std::string LoadDefPath() override { return defPath; }
  void SaveDefPath(const std::string& path) override {
    if (writeError) std::rethrow_exception(writeError);
    defPath = path;
  }
  std::string LoadBakPath() override { return bakPath; }
};

}  // namespace pagrin::test
