// Message boxes and questions to the operator go through one interface: the
// window layer installs a dialog-based prompter, tests install scripted fakes,
// and core code never opens a widget itself.
#pragma once

#include <string>

namespace pagrin {

enum class PromptKind { kInformation = 1, kError = 2, kWarning = 3, kQuestion = 4 };

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows a modal message (UTF-8 caption and text). For kQuestion the buttons
  // are Yes and No with No as the default; returns true only for Yes.
  virtual bool Show(PromptKind kind, const std::string& caption, const std::string& text) = 0;
};

// The caption of each kind: "提示", "错误", "警告", "选择".
const char* PromptCaption(PromptKind kind);
// Shows a UTF-8 text with the caption of its kind through the current
// prompter; true only when a question was answered Yes. The one way to a
// message box: the window's prompts port and the GBK ShowMsg come here, and
// the text reaches the prompter unchanged.
bool ShowPrompt(PromptKind kind, const std::string& text);

// The process-wide prompter. Without one installed, messages go to standard
// error and every question is answered No.
Prompter& CurrentPrompter();
// Installs a prompter (not owned); nullptr restores the default.
void SetPrompter(Prompter* prompter);

// Installs a prompter for the lifetime of this object, then restores the previous one.
class ScopedPrompter {
 public:
  explicit ScopedPrompter(Prompter& prompter);
  ~ScopedPrompter();
  ScopedPrompter(const ScopedPrompter&) = delete;
  ScopedPrompter& operator=(const ScopedPrompter&) = delete;

 private:
  Prompter* previous_;
};

}  // namespace pagrin
