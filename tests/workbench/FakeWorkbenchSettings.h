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
  std::exception_ptr defPathError;  // raised by SaveDefPath when set, as the store raises
  int LoadBarWidth() override { return barWidth; }
  void SaveBarWidth(int width) override { savedBarWidth = width; }
  std::string LoadDefPath() override { return defPath; }
  void SaveDefPath(const std::string& path) override {
    if (defPathError) std::rethrow_exception(defPathError);
    defPath = path;
  }
  std::string LoadBakPath() override { return bakPath; }
};

}  // namespace pagrin::test
