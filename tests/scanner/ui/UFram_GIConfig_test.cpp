// The driver settings frame of the Founder GI models: its keys per model,
// the enabling rules, reading and writing the driver's values.
#include "UFram_GIConfig.h"

#include "scanner/SettingsTestSupport.h"
#include "scanner/ui/UiTestSupport.h"

namespace pagrin {
namespace {

using test::Descriptions;
using test::Pick;
using test::Selected;
using test::TempSettings;

// GIConfigKey returns paths without the hive, so the tests put this prefix in front before reading
// or writing the store.
const std::string kHkcu = "HKEY_CURRENT_USER\\";

// Each of the four supported models maps to its own driver key ending in the front-side part. Any
// other name gets an empty string, a lower-case spelling and the empty name included. GIDuplexKey
// gives the duplex key for side 1 or 2 under the same model path.
TEST(GIConfigKeys, OneKeyPerModelAndItsDuplexForms) {
  struct Case {
    const char* model;
    const char* front;
  } cases[] = {
      {"Founder GI3000", "Software\\Founder\\J21U\\TWAIN\\Last Settings\\ADF Front\\1"},
      {"Founder GI5000", "Software\\Founder\\K52U\\TWAIN\\Last Settings\\ADF Front\\1"},
      {"Founder GI3100", "Software\\Founder\\J52U\\TWAIN\\Last Settings\\ADF Front\\1"},
      {"Founder GI7000", "Software\\Founder\\K13U\\TWAIN\\Last Settings\\ADF Front\\1"},
      {"Founder D3570C", ""},
      {"founder gi3000", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GIConfigKey(c.model), c.front) << c.model;
  const std::string front = GIConfigKey("Founder GI3100");
  EXPECT_EQ(GIDuplexKey(front, 1), "Software\\Founder\\J52U\\TWAIN\\Last Settings\\ADF Duplex\\1");
  EXPECT_EQ(GIDuplexKey(front, 2), "Software\\Founder\\J52U\\TWAIN\\Last Settings\\ADF Duplex\\2");
}

class GIFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame has no parent widget and works on the fixture's store. Tests that need an empty
    // store build their own frame on a local TempSettings.
    frame = std::make_unique<TFram_GIConfig>(nullptr, settings.Store());
  }
  // The driver's keys with every value it keeps, as a driver that has run.
  void StoreDriverValues(const std::string& model, int descreen, int filter, int method,
                         int threshold) {
    // Scan mode, descreen and filter live only on the front key. Threshold method and threshold go
    // to the front key and to both duplex sides.
    const std::string front = kHkcu + GIConfigKey(model);
    RegistryStore& s = settings.Store();
    s.WriteInteger(front, "Scan Mode", 0);
    s.WriteInteger(front, "Descreen", descreen);
    s.WriteInteger(front, "Filter", filter);
    for (int side : {0, 1, 2}) {
      // Side 0 is the front key. Sides 1 and 2 are built from the front path without the hive and
      // then get the hive prefix.
      const std::string key = side == 0 ? front : kHkcu + GIDuplexKey(GIConfigKey(model), side);
      s.WriteInteger(key, "Threshold Method", method);
      s.WriteInteger(key, "Threshold", threshold);
    }
  }
  // The order is model, colour type, then ReadValue: reading uses the key of the model chosen
  // first.
  void Choose(const std::string& model, int colorType) {
    frame->SetScanerName(model);
    frame->SetColorType(colorType);
    frame->ReadValue();
  }

  // The store is declared before the frame, so the frame is destroyed first and never outlives the
  // store it uses.
  TempSettings settings;
  std::unique_ptr<TFram_GIConfig> frame;
};

TEST_F(GIFrame, EnablingFollowsModelColourAndChoices) {
  struct Case {
    const char* name;
    const char* model;
    int colorType;
    int storedDescreen;
    int storedMethod;
    bool descreen, filter, threshold, bar;
    const char* shownDescreen;
    const char* shownFilter;
  } cases[] = {
      {"other model", "Founder D3570C", 1, 65535, 0, false, false, false, false, "无", "无"},
      {"bilevel, automatic threshold", "Founder GI3000", 0, 65535, 1, false, false, true, false,
       "无", "更模糊"},
      {"bilevel, fixed threshold", "Founder GI3000", 0, 65535, 0, false, false, true, true, "无",
       "更模糊"},
      {"bilevel shows the stored descreen mode, disabled", "Founder GI3000", 0, 1, 0, false, false,
       true, true, "杂志", "更模糊"},
      {"grey without descreen", "Founder GI5000", 1, 65535, 0, true, true, false, false, "无",
       "更模糊"},
      {"colour with a descreen mode", "Founder GI7000", 2, 0, 1, true, false, false, false, "报纸",
       "更模糊"},
  };
  for (const auto& c : cases) {
    frame = std::make_unique<TFram_GIConfig>(nullptr, settings.Store());
    // Only supported models get driver values; any other model has no key to write to.
    if (GIConfigKey(c.model) != "") StoreDriverValues(c.model, c.storedDescreen, 3, c.storedMethod, 90);
    Choose(c.model, c.colorType);
    // The frame is active exactly when the model has a driver key.
    EXPECT_EQ(frame->ConfigEnable(), GIConfigKey(c.model) != "") << c.name;
    EXPECT_EQ(frame->cmbDescreen->isEnabled(), c.descreen) << c.name;
    // The filter is enabled only outside bilevel and only while the descreen value is 65535, the
    // no-descreen entry. A stored descreen mode, 0 here, disables it.
    EXPECT_EQ(frame->cmbFilter->isEnabled(), c.filter) << c.name;
    EXPECT_EQ(frame->chkThreshold->isEnabled(), c.threshold) << c.name;
    // The threshold box is enabled only for bilevel. Its bar is enabled only when stored method 0
    // ticked the box; method 1 leaves the box unticked and the bar disabled.
    EXPECT_EQ(frame->sbThreshold->isEnabled(), c.bar) << c.name;
    // The stored choices are shown as they are, also where the rules disable them.
    EXPECT_EQ(Selected(*frame->cmbDescreen), c.shownDescreen) << c.name;
    EXPECT_EQ(Selected(*frame->cmbFilter), c.shownFilter) << c.name;
  }
}

TEST_F(GIFrame, OperatorChoicesFollowTheRules) {
  StoreDriverValues("Founder GI5000", 65535, 2, 1, 128);
  Choose("Founder GI5000", 1);
  EXPECT_EQ(Selected(*frame->cmbFilter), "模糊");
  // Picking a descreen mode disables the filter and sets it back to entry 0; picking entry 0 of
  // the descreen list enables the filter again.
  Pick(frame->cmbDescreen, 2);  // 杂志
  EXPECT_FALSE(frame->cmbFilter->isEnabled());
  EXPECT_EQ(Selected(*frame->cmbFilter), "无");
  Pick(frame->cmbDescreen, 0);
  EXPECT_TRUE(frame->cmbFilter->isEnabled());

  // A colour type change applies the rules at once, without a new ReadValue.
  frame->SetColorType(0);
  EXPECT_FALSE(frame->cmbDescreen->isEnabled());
  EXPECT_TRUE(frame->chkThreshold->isEnabled());
  // Stored method 1 left the box unticked, so the first click ticks it and enables the bar, and
  // the second disables the bar again.
  frame->chkThreshold->click();
  EXPECT_TRUE(frame->sbThreshold->isEnabled());
  // The label shows the bar's position.
  frame->sbThreshold->setValue(77);
  EXPECT_EQ(frame->lblThreshold->text().toStdString(), "77");
  frame->chkThreshold->click();
  EXPECT_FALSE(frame->sbThreshold->isEnabled());

  // Another model: inactive, the key of the last GI model kept.
  frame->SetScanerName("G7120");
  // A model without a key makes the frame inactive and disables its controls, but KeyItem keeps
  // the key of the last supported model.
  EXPECT_FALSE(frame->ConfigEnable());
  EXPECT_EQ(frame->KeyItem(), GIConfigKey("Founder GI5000"));
  EXPECT_FALSE(frame->cmbDescreen->isEnabled());
  EXPECT_FALSE(frame->chkThreshold->isEnabled());
}

TEST_F(GIFrame, ReadsTheDriverValuesWithDefaults) {
  struct Case {
    const char* name;
    bool stored;
    int descreen, filter, method, threshold;
    const char* shownDescreen;
    const char* shownFilter;
    bool ticked;
    int position;
  } cases[] = {
      {"nothing stored", false, 0, 0, 0, 0, "无", "无", false, 128},
      {"stored values", true, 65535, 6, 0, 200, "无", "反锐利", true, 200},
      {"descreen outside the list", true, 7, 4, 1, 20, "无", "锐利", false, 20},
      {"threshold outside the bar", true, 65535, 0, 1, 900, "无", "无", false, 255},
  };
  for (const auto& c : cases) {
    // Each case has its own store, so values written for one case cannot reach another.
    TempSettings own;
    frame = std::make_unique<TFram_GIConfig>(nullptr, own.Store());
    if (c.stored) {
      own.Store().WriteInteger(kHkcu + GIConfigKey("Founder GI3000"), "Descreen", c.descreen);
      own.Store().WriteInteger(kHkcu + GIConfigKey("Founder GI3000"), "Filter", c.filter);
      own.Store().WriteInteger(kHkcu + GIConfigKey("Founder GI3000"), "Threshold Method", c.method);
      own.Store().WriteInteger(kHkcu + GIConfigKey("Founder GI3000"), "Threshold", c.threshold);
    }
    // Grey is chosen so that the stored choices are shown with every control enabled.
    Choose("Founder GI3000", 1);
    EXPECT_EQ(Selected(*frame->cmbDescreen), c.shownDescreen) << c.name;
    EXPECT_EQ(Selected(*frame->cmbFilter), c.shownFilter) << c.name;
    EXPECT_EQ(frame->chkThreshold->isChecked(), c.ticked) << c.name;
    // With nothing stored the bar sits at 128, and 900 is limited to 255, the bar's upper end. A
    // descreen of 7 matches no entry and shows entry 0.
    EXPECT_EQ(frame->sbThreshold->value(), c.position) << c.name;
    EXPECT_EQ(frame->lblThreshold->text().toStdString(), std::to_string(c.position)) << c.name;
    // Reading never creates the driver's keys.
    if (!c.stored) {
      // ReadValue only reads, so a model without stored values still has no driver key afterwards.
      EXPECT_FALSE(own.Store().KeyExists(kHkcu + "Software\\Founder")) << c.name;
    }
    frame.reset();  // before its store goes
  }
  // A second scanner choice fills the lists anew.
  frame = std::make_unique<TFram_GIConfig>(nullptr, settings.Store());
  // Choosing a second model refills both lists instead of adding to them, so each entry appears
  // once.
  Choose("Founder GI3000", 1);
  Choose("Founder GI7000", 2);
  EXPECT_EQ(Descriptions(*frame->cmbDescreen),
            (std::vector<std::string>{"无", "报纸", "杂志", "精致杂志"}));
  EXPECT_EQ(Descriptions(*frame->cmbFilter),
            (std::vector<std::string>{"无", "均化", "模糊", "更模糊", "锐利", "更锐利", "反锐利"}));
}

// OK right after a scanner choice writes back what the driver stored, also
// the choices that the colour type disables.
TEST_F(GIFrame, ValuesReadAreWrittenBackUnchanged) {
  struct Case {
    const char* name;
    int colorType;
    int descreen, filter;
  } cases[] = {
      {"bilevel with a stored descreen mode", 0, 1, 0},
      {"grey with a descreen mode and a stored filter", 1, 1, 3},
      {"colour without descreen", 2, 65535, 5},
  };
  for (const auto& c : cases) {
    TempSettings own;
    frame = std::make_unique<TFram_GIConfig>(nullptr, own.Store());
    const std::string model = "Founder GI7000";
    const std::string front = kHkcu + GIConfigKey(model);
    RegistryStore& s = own.Store();
    s.WriteInteger(front, "Scan Mode", c.colorType);
    s.WriteInteger(front, "Descreen", c.descreen);
    s.WriteInteger(front, "Filter", c.filter);
    Choose(model, c.colorType);
    // UpdateValue writes back the values exactly as read, even those the colour type disables.
    EXPECT_TRUE(frame->UpdateValue()) << c.name;
    EXPECT_EQ(s.ReadInteger(front, "Descreen"), c.descreen) << c.name;
    EXPECT_EQ(s.ReadInteger(front, "Filter"), c.filter) << c.name;
    frame.reset();  // before its store goes
  }
}

TEST_F(GIFrame, WritesOnlyTheValuesTheDriverKeeps) {
  struct Case {
    const char* name;
    int colorType;
    bool tick;
    int position;
    int method;
    int threshold;
  } cases[] = {
      {"grey: threshold off", 1, false, 0, 1, 128},
      {"bilevel with the box ticked", 0, true, 60, 0, 60},
      {"bilevel, box not ticked", 0, false, 0, 1, 128},
  };
  for (const auto& c : cases) {
    TempSettings own;
    frame = std::make_unique<TFram_GIConfig>(nullptr, own.Store());
    const std::string model = "Founder GI3100";
    const std::string front = kHkcu + GIConfigKey(model);
    RegistryStore& s = own.Store();
    // The driver keeps no "Filter" yet: it is not created.
    s.WriteInteger(front, "Scan Mode", 5);
    s.WriteInteger(front, "Descreen", 65535);
    for (int side : {0, 1, 2}) {
      const std::string key = side == 0 ? front : kHkcu + GIDuplexKey(GIConfigKey(model), side);
      s.WriteInteger(key, "Threshold Method", 9);
      s.WriteInteger(key, "Threshold", 9);
    }
    Choose(model, c.colorType);
    if (c.tick) {
      // setChecked and setValue change the controls directly instead of through an operator click.
      frame->chkThreshold->setChecked(true);
      frame->sbThreshold->setValue(c.position);
    }
    // Outside bilevel, the operator picks descreen entry 1, which is stored as 0; for bilevel the
    // descreen list is disabled and 65535 stays.
    if (c.colorType != 0) Pick(frame->cmbDescreen, 1);  // 报纸
    EXPECT_TRUE(frame->UpdateValue()) << c.name;
    // Scan mode is written as the chosen colour type, replacing the stored 5.
    EXPECT_EQ(s.ReadInteger(front, "Scan Mode"), c.colorType) << c.name;
    EXPECT_EQ(s.ReadInteger(front, "Descreen"), c.colorType != 0 ? 0 : 65535) << c.name;
    // Filter was absent from the driver key, so the update does not create it.
    EXPECT_FALSE(s.ValueExists(front, "Filter")) << c.name;
    for (int side : {0, 1, 2}) {
      const std::string key = side == 0 ? front : kHkcu + GIDuplexKey(GIConfigKey(model), side);
      // All three keys get the same pair. An unticked box gives method 1 with threshold 128, grey
      // included; a ticked box gives method 0 with the bar's position.
      EXPECT_EQ(s.ReadInteger(key, "Threshold Method"), c.method) << c.name << " " << key;
      EXPECT_EQ(s.ReadInteger(key, "Threshold"), c.threshold) << c.name << " " << key;
    }
    frame.reset();  // before its store goes
  }
}

}  // namespace
}  // namespace pagrin
