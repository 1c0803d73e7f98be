// The prompter of the GUI: every message and question is a modal QMessageBox.
#pragma once

#include "Prompt.h"

namespace pagrin {

class QtPrompter final : public Prompter {
 public:
  bool Show(PromptKind kind, const std::string& caption, const std::string& text) override;
};

// Makes message boxes the process's prompter (without it, messages go to
// standard error and every question is answered No). The program and the
// library call it with their Qt services once their QApplication exists.
void InstallQtPrompter();

}  // namespace pagrin
