// The item combo box: entries with name, value and description, owned items,
// selection by name without change handlers.
#include "UMyComboBox.h"

#include "scanner/ui/UiTestSupport.h"

namespace pagrin {
namespace {

using test::Descriptions;
using test::Selected;

class ComboBox : public ::testing::Test {
 protected:
  void SetUp() override {
    box.Add("65535", "65535", "无");
    box.Add("0", "0", "报纸");
    box.Add("1", "1", "杂志");
    box.Add("1", "x", "again");
    QObject::connect(&box, &QComboBox::activated, [this] { ++activated; });
  }
  TMyComboBox box;
  int activated = 0;
};

TEST_F(ComboBox, EntriesCarryTheirItems) {
  EXPECT_FALSE(box.isEditable());
  EXPECT_EQ(box.Count(), 4);
  EXPECT_EQ(box.count(), 4);
  EXPECT_EQ(box.itemText(1).toStdString(), "报纸");
  EXPECT_EQ(box.GetComboItems(2)->ItemName(), "1");
  EXPECT_EQ(box.GetComboItems(-1), nullptr);
  EXPECT_EQ(box.GetComboItems(4), nullptr);

  // Only an item whose description is the entry's text is added.
  box.AddItem("精致杂志", std::make_unique<TMyComboItem>("2", "2", "other"));
  box.AddItem("精致杂志", nullptr);
  EXPECT_EQ(box.Count(), 4);
  box.AddItem("精致杂志", std::make_unique<TMyComboItem>("2", "2", "精致杂志"));
  EXPECT_EQ(box.Count(), 5);

  // The first entry of that name gets the value.
  box.SetItemValue("1", "9");
  EXPECT_EQ(box.GetComboItems(2)->Value(), "9");
  EXPECT_EQ(box.GetComboItems(3)->Value(), "x");
  box.SetItemValue("missing", "9");

  box.setCurrentIndex(1);
  EXPECT_EQ(box.SelectedItem()->Description(), "报纸");
  box.DeleteSelected();
  box.Delete(7);
  box.Delete(-1);
  EXPECT_EQ(Descriptions(box), (std::vector<std::string>{"无", "杂志", "again", "精致杂志"}));
  box.Delete(0);
  EXPECT_EQ(Descriptions(box), (std::vector<std::string>{"杂志", "again", "精致杂志"}));
  EXPECT_EQ(box.count(), 3);
  box.Clear();
  EXPECT_EQ(box.Count(), 0);
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(box.SelectedItem(), nullptr);
  EXPECT_EQ(activated, 0);
}

TEST_F(ComboBox, SelectsByNameWithoutChangeHandler) {
  struct Case {
    int number;
    const char* selected;
  } cases[] = {{1, "杂志"}, {0, "报纸"}, {65535, "无"}, {7, "无"}, {-1, "无"}};
  for (const auto& c : cases) {
    box.setCurrentIndex(2);
    SelectComboItemByInt(box, c.number);
    EXPECT_EQ(Selected(box), c.selected) << c.number;
  }
  SelectComboItemByName(box, "1");  // the first of two entries named "1"
  EXPECT_EQ(box.currentIndex(), 2);
  EXPECT_EQ(activated, 0);
}

}  // namespace
}  // namespace pagrin
