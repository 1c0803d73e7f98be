// The prompter of the GUI: every message and question is a modal QMessageBox.
#pragma once

#include "Prompt.h"

namespace pagrin {

class QtPrompter final : public Prompter {
 public:
  bool Show(PromptKind kind, const std::string& caption, const std::string& text) override;
};

}  // namespace pagrin
