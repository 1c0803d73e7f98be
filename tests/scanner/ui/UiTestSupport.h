// The widgets' tests: the operator's pick in a combo box and a prompter that
// records what it was asked to show. (The program's QApplication is
// registered once, in UnFrmScanConf_test.cpp.)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Prompt.h"
#include "UMyComboBox.h"

namespace pagrin::test {

// As the operator picks entry `index` from the list.
inline void Pick(TMyComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

inline std::vector<std::string> Descriptions(const TMyComboBox& box) {
  std::vector<std::string> out;
  for (int i = 0; i < box.Count(); ++i) out.push_back(box.GetComboItems(i)->Description());
  return out;
}

inline std::string Selected(const TMyComboBox& box) {
  const TMyComboItem* item = box.SelectedItem();
  return item != nullptr ? item->Description() : std::string("<none>");
}

class PromptRecorder final : public Prompter {
 public:
  struct Message {
    PromptKind kind;
    std::string caption;
    std::string text;
  };
  bool Show(PromptKind kind, const std::string& caption, const std::string& text) override {
    messages.push_back({kind, caption, text});
    return false;
  }
  std::vector<Message> messages;
};

}  // namespace pagrin::test
