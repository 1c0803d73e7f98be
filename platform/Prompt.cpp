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

Prompter& CurrentPrompter() { return gCurrent ? *gCurrent : gDefault; }

void SetPrompter(Prompter* prompter) { gCurrent = prompter; }

ScopedPrompter::ScopedPrompter(Prompter& prompter) : previous_(gCurrent) { gCurrent = &prompter; }

ScopedPrompter::~ScopedPrompter() { gCurrent = previous_; }

}  // namespace pagrin
