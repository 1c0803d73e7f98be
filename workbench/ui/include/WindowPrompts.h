// The operator's dialogs of the workbench window: message boxes, the
// confirmation list, the local-mode save dialog, the card PIN, the open dialog
// for bitmap files and the waiting window.
#pragma once

#include "WorkbenchPorts.h"

class QWidget;

namespace pagrin {

class WindowPrompts final : public workbench::IWorkbenchPrompts {
 public:
  // The dialogs open over `window` (not owned).
  explicit WindowPrompts(QWidget& window) : window_(window) {}

  bool ShowMsg(PromptKind kind, const std::string& text) override;
  bool ConfirmList(const std::vector<std::string>& lines) override;
  std::optional<workbench::SaveListChoice> SaveList(
      const workbench::SaveListRequest& request) override;
  NativeString InputPin() override;
  std::vector<std::filesystem::path> OpenBitmapFiles() override;
  void ShowWaiting(const std::string& title, int steps) override;
  void StepWaiting(int step, const std::string& text) override;
  void CloseWaiting() override;

 private:
  QWidget& window_;
};

}  // namespace pagrin
