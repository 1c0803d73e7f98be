// The workbench settings kept in memory, for the controller and window tests.
#pragma once

#include <optional>
#include <string>

#include "WorkbenchPorts.h"

namespace pagrin::test {

class FakeSettings : public workbench::IWorkbenchSettings {
 public:
  int barWidth = 241;
  std::optional<int> savedBarWidth;
  std::string defPath, bakPath;
  int LoadBarWidth() override { return barWidth; }
  void SaveBarWidth(int width) override { savedBarWidth = width; }
  std::string LoadDefPath() override { return defPath; }
  void SaveDefPath(const std::string& path) override { defPath = path; }
  std::string LoadBakPath() override { return bakPath; }
};

}  // namespace pagrin::test
