/*
 * Routes user prompts to a replaceable Prompter. ShowPrompt picks the caption for the kind and
 * calls the current prompter: the one set by SetPrompter or the innermost ScopedPrompter, or else
 * a default that prints to stderr and answers no.
 */
#include "Prompt.h"

#include <cstdio>

namespace pagrin {
namespace {

class StderrPrompter final : public Prompter {
 public:
  bool Show(PromptKind, const std::string& caption, const std::string& text) override {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return false;
  }
};

StderrPrompter gDefault;
Prompter* gCurrent = nullptr;

}  // namespace

const char* PromptCaption(PromptKind kind) {
  switch (kind) {
    case PromptKind::kInformation: return "提示";
    case PromptKind::kError: return "错误";
    case PromptKind::kWarning: return "警告";
    case PromptKind::kQuestion: return "选择";
  }
  return "";
}

bool ShowPrompt(PromptKind kind, const std::string& text) {
  const bool yes = CurrentPrompter().Show(kind, PromptCaption(kind), text);
  // Only a question can yield true; other kinds return false whatever the prompter answered.
  return kind == PromptKind::kQuestion && yes;
}

Prompter& CurrentPrompter() { return gCurrent ? *gCurrent : gDefault; }

void SetPrompter(Prompter* prompter) { gCurrent = prompter; }

ScopedPrompter::ScopedPrompter(Prompter& prompter) : previous_(gCurrent) { gCurrent = &prompter; }

ScopedPrompter::~ScopedPrompter() { gCurrent = previous_; }

}  // namespace pagrin
