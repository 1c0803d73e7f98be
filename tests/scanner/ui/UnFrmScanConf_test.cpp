// The scan-settings dialog over a session against the simulated manager:
// scanner entries, captions, preselection, the operator's picks with the
// sources they open, bars in step units, OK and Cancel; one modal run through
// ShowScanConf and a scan through the controller with the installed dialog.
#include "UnFrmScanConf.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include "UMyScaner.h"
#include "scanner/SettingsTestSupport.h"
#include "scanner/TwainTestSupport.h"
#include "scanner/ui/UiTestSupport.h"
#include "support/QtTestSupport.h"
#include "support/Screenshot.h"

namespace pagrin {
namespace {

using namespace twain;
using test::CountCalls;
using test::Descriptions;
using test::Pick;
using test::PumpAll;
using test::PumpUntil;
using test::Selected;
using test::TempSettings;

PAGRIN_QT_TEST_APP(QApplication);

[[maybe_unused]] ::testing::Environment* const kOwnHome =
    ::testing::AddGlobalTestEnvironment(new test::OwnHomeEnvironment);

// Each enumerator is its source's index in `kLineup`, which `SetUp` hands to the simulated manager
// in this order, so it is also the value `Finish()` returns for that source; `kWia` and
// `kUnsupported` are listed but never offered in the combo box.
enum Lineup { kD3570C, kGI3000, kWia, kUnsupported, kGI5000 };
const char* const kLineup[] = {"Founder D3570C", "Founder GI3000", "WIA-Founder GI5000",
                               "Virtual Scanner", "Founder GI5000"};
const std::string kParent = kScannerParametersKey;

class ScanConf : public ::testing::Test {
 protected:
  // Every test starts with these five sources; a test that needs another lineup calls
  // `simtw_reset` and `simtw_set_sources` itself before `Open`.
  void SetUp() override {
    simtw_reset();
    simtw_set_sources(kLineup, 5);
  }
  // The form goes first because it was prepared over the parameters and the session. `PumpAll`
  // then delivers pending events before the simulator is asked whether any call broke the protocol
  // and whether any handle is still open.
  void TearDown() override {
    form.reset();
    parameters.reset();
    session.reset();
    PumpAll();
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
    EXPECT_EQ(simtw_live_handles(), 0);
  }
  // The manager open with its sources listed, the parameters as the
  // controller makes them, the form prepared as ShowScanConf does.
  void Open(bool isSetup = false) {
    session = std::make_unique<TMarletTwain>();
    session->SetDsmCandidates({PAGRIN_SIM_DSM});
    ASSERT_TRUE(session->LoadLibrary());
    ASSERT_TRUE(session->LoadSourceManager());
    parameters = std::make_unique<TScanParameters>(settings.Store());
    for (const char* name : kSupportedScanners) parameters->AddSupportScaner(name);
    form = std::make_unique<TFrmScanConf>(nullptr, settings.Store());
    form->Prepare(*session, *parameters, isSetup);
  }
  // Returns the first combo entry whose item name equals `name`, or -1 when none does; the entry
  // index differs from the source index because of the leading placeholder entry and the sources
  // left out.
  int EntryOf(const char* name) const {
    for (int i = 0; i < form->cmbScanners->Count(); ++i) {
      if (form->cmbScanners->GetComboItems(i)->ItemName() == name) return i;
    }
    return -1;
  }
  // Gives the store a remembered scanner: `LastScanner` under the parent key, and under
  // `kParent\name` its resolution, colour type, a brightness range of -100..100 with value 40, and
  // the duplex flag set.
  void StoreScanner(const std::string& name, int dpi, int colorType) {
    settings.Store().WriteString(kParent, "LastScanner", name);
    const std::string key = kParent + "\\" + name;
    settings.Store().WriteInteger(key, "DPI", dpi);
    settings.Store().WriteInteger(key, "ColorType", colorType);
    settings.Store().WriteInteger(key, "MinBrightness", -100);
    settings.Store().WriteInteger(key, "MaxBrightness", 100);
    settings.Store().WriteInteger(key, "Brightness", 40);
    settings.Store().WriteInteger(key, "IsDbScan", 1);
  }

  // Declared first so the store outlives the parameters and form built over it.
  TempSettings settings;
  test::PromptRecorder prompter;
  // Installs `prompter` for the test's lifetime; declared after it so it is destroyed before the
  // recorder it refers to.
  ScopedPrompter scopedPrompter{prompter};
  std::unique_ptr<TMarletTwain> session;
  std::unique_ptr<TScanParameters> parameters;
  std::unique_ptr<TFrmScanConf> form;
};

// With no source at all the only entry reads "系统未安装扫描仪" with value "0". Otherwise a "请选择扫描仪" entry
// valued "-1" comes first, then each supported source valued by its index in the source list. For
// example, the WIA source at index 2 and the virtual one at 3 are skipped, so GI5000 keeps "4". A
// lower-case name is not offered.
TEST_F(ScanConf, OffersTheSupportedSourcesByListIndex) {
  struct Case {
    const char* name;
    std::vector<const char*> sources;
    std::vector<std::string> shown;
    std::vector<std::string> values;
  } cases[] = {
      {"no source", {}, {"系统未安装扫描仪"}, {"0"}},
      {"WIA and unsupported left out",
       {"Founder D3570C", "Founder GI3000", "WIA-Founder GI5000", "Virtual Scanner",
        "Founder GI5000"},
       {"请选择扫描仪", "Founder D3570C", "Founder GI3000", "Founder GI5000"},
       {"-1", "0", "1", "4"}},
      {"only a WIA source", {"WIA-Founder GI5000"}, {"请选择扫描仪"}, {"-1"}},
      {"names compare exactly", {"founder gi3000", "G7120", "GI5000+"},
       {"请选择扫描仪", "G7120", "GI5000+"}, {"-1", "1", "2"}},
  };
  // Each case starts from a fresh simulator and session; `Open` replaces the parameters and form.
  for (const auto& c : cases) {
    // The form is dropped before the session it was prepared over.
    form.reset();
    session.reset();
    simtw_reset();
    simtw_set_sources(c.sources.data(), static_cast<int>(c.sources.size()));
    Open();
    EXPECT_EQ(Descriptions(*form->cmbScanners), c.shown) << c.name;
    std::vector<std::string> values;
    for (int i = 0; i < form->cmbScanners->Count(); ++i) {
      values.push_back(form->cmbScanners->GetComboItems(i)->Value());
    }
    EXPECT_EQ(values, c.values) << c.name;
    // Without a stored scanner the first entry stays selected.
    EXPECT_EQ(form->cmbScanners->currentIndex(), 0) << c.name;
    EXPECT_FALSE(form->cmbScanners->isEditable());
  }
}

TEST_F(ScanConf, CaptionsBySetupMode) {
  // The loop ends on the non-setup form, which the checks after it examine.
  for (bool setup : {true, false}) {
    form.reset();
    session.reset();
    Open(setup);
    EXPECT_EQ(form->windowTitle().toStdString(), setup ? "扫描设置" : "准备扫描");
    EXPECT_EQ(form->btnOK->text().toStdString(), setup ? "确定&O" : "开始扫描&O");
    EXPECT_EQ(form->btnCancel->text().toStdString(), "取消&C");
  }
  EXPECT_EQ(Descriptions(*form->cmbTxlx), (std::vector<std::string>{"黑白", "灰度", "彩色"}));
  EXPECT_EQ(Descriptions(*form->cmbFbl),
            (std::vector<std::string>{"200 DPI", "250 DPI", "300 DPI"}));
  // The screenshot test relies on this width of 426.
  EXPECT_EQ(form->size(), QSize(426, 271));
  EXPECT_EQ(form->Label1->text().toStdString(),
            "注：高级设置需要特定扫描仪支持。\r\n    去网纹、滤镜需对[黑白]扫描模式有效。");
  // Widgets are found by their names.
  for (const char* name : {"cmbScanners", "cmbTxlx", "cmbFbl", "sbLd", "lblLd", "sbDbd", "lblDbd",
                           "GroupBox1", "Fram_GIConfig1", "chkDBScan", "Label1", "chkShowUI",
                           "btnOK", "btnCancel", "cmbDescreen", "cmbFilter", "chkThreshold",
                           "sbThreshold", "lblThreshold"}) {
    // `findChild` matches object names; the modal tests and `OkAtOnce` reach the widgets the same
    // way.
    EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
  }
}

// Stored colour type 1 selects the second entry, "灰度", and 250 selects "250 DPI". The stored range
// and value go to the brightness bar unchanged. Preselection never opens the source, so the config
// frame stays disabled.
TEST_F(ScanConf, LastScannerPreselectedWithoutOpeningIt) {
  StoreScanner("Founder GI5000", 250, 1);
  // Clearing the log makes `CountCalls` below count only what `Open` does.
  simtw_log_clear();
  Open();
  EXPECT_EQ(Selected(*form->cmbScanners), "Founder GI5000");
  EXPECT_EQ(Selected(*form->cmbTxlx), "灰度");
  EXPECT_EQ(Selected(*form->cmbFbl), "250 DPI");
  EXPECT_EQ(form->sbLd->minimum(), -100);
  EXPECT_EQ(form->sbLd->maximum(), 100);
  EXPECT_EQ(form->sbLd->value(), 40);
  EXPECT_EQ(form->lblLd->text().toStdString(), "40");
  EXPECT_TRUE(form->chkDBScan->isChecked());
  EXPECT_FALSE(form->FramConfig()->ConfigEnable());
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS), 0);
  // OK right away takes that scanner.
  form->btnOKClick();
  EXPECT_EQ(form->Finish(), kGI5000);
}

// Of two sources with the stored scanner's name, the later one in the list.
TEST_F(ScanConf, LastSourceOfTheStoredNameIsPreselected) {
  // Two sources share the stored name; value "2" is the index of the second one.
  const char* sources[] = {"Founder GI5000", "Founder GI3000", "Founder GI5000"};
  simtw_reset();
  simtw_set_sources(sources, 3);
  StoreScanner("Founder GI5000", 300, 1);
  Open();
  ASSERT_NE(form->cmbScanners->SelectedItem(), nullptr);
  EXPECT_EQ(form->cmbScanners->SelectedItem()->Value(), "2");
}

// The duplex box is enabled for GI5000 and D3570C but not GI3000, and the config frame for GI3000
// and GI5000 but not D3570C. The box is checked first so the case without duplex shows that
// picking such a source unchecks it.
TEST_F(ScanConf, EachPickOpensAndClosesItsSourceOnce) {
  struct Case {
    int source;
    bool duplex;
    bool frame;
  } cases[] = {
      {kGI3000, false, true},
      {kGI5000, true, true},
      {kD3570C, true, false},
  };
  Open();
  form->chkDBScan->setChecked(true);
  // The log is never cleared, so open and close counts grow by one per pick; `Open` itself opens
  // none.
  int opens = 0;
  for (const auto& c : cases) {
    Pick(form->cmbScanners, EntryOf(kLineup[c.source]));
    ++opens;
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS), opens) << kLineup[c.source];
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), opens) << kLineup[c.source];
    // TWAIN state 3: the source manager is open and the source has been closed again.
    EXPECT_EQ(simtw_source_state(c.source), 3) << kLineup[c.source];
    EXPECT_EQ(parameters->ScannerName(), kLineup[c.source]);
    EXPECT_EQ(form->chkDBScan->isEnabled(), c.duplex) << kLineup[c.source];
    if (!c.duplex) {
      EXPECT_FALSE(form->chkDBScan->isChecked()) << kLineup[c.source];
    }
    EXPECT_EQ(form->FramConfig()->ConfigEnable(), c.frame) << kLineup[c.source];
    EXPECT_TRUE(form->btnOK->isEnabled());
  }
  EXPECT_TRUE(prompter.messages.empty());
}

// Picking GI3000 first shows the box disabled, so the GI7000 pick is what enables it.
TEST_F(ScanConf, DuplexOfferedForFounderGI7000) {
  const char* sources[] = {"Founder GI3000", "Founder GI7000"};
  simtw_reset();
  simtw_set_sources(sources, 2);
  Open();
  Pick(form->cmbScanners, EntryOf("Founder GI3000"));
  ASSERT_FALSE(form->chkDBScan->isEnabled());
  Pick(form->cmbScanners, EntryOf("Founder GI7000"));
  EXPECT_TRUE(form->chkDBScan->isEnabled());
}

// Stored colour type 0 is bilevel, so the contrast bar and its label start disabled. Picking entry
// 2, colour, enables them, and the frame's colour type follows the combo index both ways.
TEST_F(ScanConf, BilevelDisablesContrast) {
  StoreScanner("Founder GI3000", 300, 0);
  Open();
  Pick(form->cmbScanners, EntryOf("Founder GI3000"));
  EXPECT_FALSE(form->sbDbd->isEnabled());
  EXPECT_FALSE(form->lblDbd->isEnabled());
  Pick(form->cmbTxlx, 2);
  EXPECT_TRUE(form->sbDbd->isEnabled());
  EXPECT_TRUE(form->lblDbd->isEnabled());
  EXPECT_EQ(form->FramConfig()->ColorType(), 2);
  Pick(form->cmbTxlx, 0);
  EXPECT_FALSE(form->sbDbd->isEnabled());
  EXPECT_FALSE(form->lblDbd->isEnabled());
  EXPECT_EQ(form->FramConfig()->ColorType(), 0);
}

// 240 DPI matches no entry, so the resolution combo keeps the "300 DPI" it already showed.
TEST_F(ScanConf, ResolutionOutsideTheListKeepsTheEntry) {
  StoreScanner("Founder GI3000", 240, 0);
  Open();
  EXPECT_EQ(Selected(*form->cmbFbl), "300 DPI");
}

TEST_F(ScanConf, SourceThatDoesNotOpenReturnsToNoScanner) {
  Open();
  // Makes one `MSG_OPENDS` fail; the second pick below opens normally, as the test shows.
  simtw_fail(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWRC_FAILURE, TWCC_BUMMER);
  Pick(form->cmbScanners, EntryOf("Founder GI5000"));
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].kind, PromptKind::kInformation);
  EXPECT_EQ(prompter.messages[0].caption, "提示");
  EXPECT_EQ(prompter.messages[0].text, "未连接扫描仪");
  EXPECT_EQ(form->cmbScanners->currentIndex(), 0);
  EXPECT_FALSE(form->btnOK->isEnabled());
  EXPECT_FALSE(form->cmbTxlx->isEnabled());
  EXPECT_FALSE(form->FramConfig()->ConfigEnable());
  // The next pick that opens enables them again.
  Pick(form->cmbScanners, EntryOf("Founder GI5000"));
  EXPECT_TRUE(form->btnOK->isEnabled());
  EXPECT_EQ(prompter.messages.size(), 1u);
}

// Going back to the placeholder entry clears the scanner name in the parameters.
TEST_F(ScanConf, ChoosingNoScannerDisablesTheScanControls) {
  Open();
  Pick(form->cmbScanners, EntryOf("Founder GI3000"));
  Pick(form->cmbScanners, 0);
  EXPECT_EQ(parameters->ScannerName(), "");
  // The casts give the braced list one element type so the range-for can deduce it.
  for (QWidget* w : {static_cast<QWidget*>(form->cmbTxlx), static_cast<QWidget*>(form->cmbFbl),
                     static_cast<QWidget*>(form->sbLd), static_cast<QWidget*>(form->sbDbd),
                     static_cast<QWidget*>(form->btnOK), static_cast<QWidget*>(form->chkDBScan)}) {
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  }
  EXPECT_FALSE(form->FramConfig()->ConfigEnable());
}

// Only the contrast range is set; the brightness range read back, -1000..1000, is what the
// simulator reports for a source without a set range. The values are saved on pick, so Cancel
// (`Finish` -1) does not undo them.
TEST_F(ScanConf, NewScannerGetsItsDeviceRangesSavedEvenWhenCancelled) {
  simtw_set_cap_range(kGI3000, ICAP_CONTRAST, -50, 50, 1, 0, 0);
  Open();
  Pick(form->cmbScanners, EntryOf("Founder GI3000"));
  form->btnCancelClick();
  EXPECT_EQ(form->Finish(), -1);
  const std::string key = kParent + "\\Founder GI3000";
  EXPECT_EQ(settings.Store().ReadInteger(key, "MinBrightness"), -1000);
  EXPECT_EQ(settings.Store().ReadInteger(key, "MaxBrightness"), 1000);
  EXPECT_EQ(settings.Store().ReadInteger(key, "MinContrast"), -50);
  EXPECT_EQ(settings.Store().ReadInteger(key, "MaxContrast"), 50);
  EXPECT_EQ(form->sbDbd->minimum(), -50);
}

// With the placeholder entry, OK still returns true but `Finish` reports no scanner. Nothing is
// written under the parent key, not even `LastScanner`.
TEST_F(ScanConf, OkWithoutScannerSavesNothing) {
  Open();
  form->btnOKClick();
  EXPECT_TRUE(form->Result());
  EXPECT_EQ(form->Finish(), kScanConfNoScanner);
  EXPECT_TRUE(settings.Store().ValueNames(kParent).empty());
  EXPECT_FALSE(settings.Store().KeyExists(kParent + "\\Founder GI3000"));
}

// The bar runs over the source range divided by its step, and the saved value is multiplied back.
// With step 10 the range -1000..1000 becomes -100..100, and bar value 25 is saved as brightness
// 250. A step of 0.5 counts as 1, so bar value 7 is saved as 7. The label shows bar units, and the
// saved range stays in source units.
TEST_F(ScanConf, BarsCountInStepsAndWriteBackInSourceUnits) {
  struct Case {
    double step;
    int barMin, barMax;
    int moveTo;
    int brightness;
  } cases[] = {
      {1, -1000, 1000, 250, 250},
      {10, -100, 100, 25, 250},
      {0.5, -1000, 1000, 7, 7},  // a step below 1 counts as 1
  };
  for (const auto& c : cases) {
    const std::string what = "step " + std::to_string(c.step);
    form.reset();
    parameters.reset();
    session.reset();
    // Each case gets its own store so values saved by one case cannot preselect in the next.
    TempSettings own;
    simtw_reset();
    simtw_set_sources(kLineup, 5);
    // Only GI5000's brightness gets a step; the other sources keep the simulator's defaults.
    simtw_set_cap_range(kGI5000, ICAP_BRIGHTNESS, -1000, 1000, c.step, 0, 0);
    session = std::make_unique<TMarletTwain>();
    session->SetDsmCandidates({PAGRIN_SIM_DSM});
    ASSERT_TRUE(session->LoadLibrary());
    ASSERT_TRUE(session->LoadSourceManager());
    parameters = std::make_unique<TScanParameters>(own.Store());
    for (const char* name : kSupportedScanners) parameters->AddSupportScaner(name);
    form = std::make_unique<TFrmScanConf>(nullptr, own.Store());
    form->Prepare(*session, *parameters, false);
    Pick(form->cmbScanners, EntryOf("Founder GI5000"));
    EXPECT_EQ(form->sbLd->minimum(), c.barMin) << what;
    EXPECT_EQ(form->sbLd->maximum(), c.barMax) << what;
    form->sbLd->setValue(c.moveTo);
    EXPECT_EQ(form->lblLd->text().toStdString(), std::to_string(c.moveTo)) << what;
    // Entry 0 is "200 DPI", hence the stored DPI of 200.
    Pick(form->cmbFbl, 0);
    form->btnOKClick();
    EXPECT_EQ(form->Finish(), kGI5000) << what;
    const std::string key = kParent + "\\Founder GI5000";
    EXPECT_EQ(own.Store().ReadInteger(key, "Brightness"), c.brightness) << what;
    EXPECT_EQ(own.Store().ReadInteger(key, "MinBrightness"), -1000) << what;
    EXPECT_EQ(own.Store().ReadInteger(key, "MaxBrightness"), 1000) << what;
    EXPECT_EQ(own.Store().ReadInteger(key, "DPI"), 200) << what;
    EXPECT_EQ(own.Store().ReadString(kParent, "LastScanner"), "Founder GI5000") << what;
    form.reset();  // before their store goes
    parameters.reset();
  }
}

// Stored steps of 0 and -3 fall back to a divisor of 1, so the stored bar range and value appear
// unscaled and OK keeps brightness 40; the test asserts only on brightness.
TEST_F(ScanConf, StoredStepOfZeroDividesByOne) {
  StoreScanner("Founder GI3000", 200, 1);
  settings.Store().WriteInteger(kParent + "\\Founder GI3000", "BrightnessStep", 0);
  settings.Store().WriteInteger(kParent + "\\Founder GI3000", "ContrastStep", -3);
  Open();
  EXPECT_EQ(form->sbLd->minimum(), -100);
  EXPECT_EQ(form->sbLd->value(), 40);
  form->btnOKClick();
  EXPECT_EQ(form->Finish(), kGI3000);
  EXPECT_EQ(parameters->Brightness(), 40);
}

// The driver frame's settings live under the `HKEY_CURRENT_USER` key that `GIConfigKey` gives for
// the scanner. OK overwrites the pre-stored values: colour writes "Scan Mode" 2, and descreen
// entry 3 is stored as 2.
TEST_F(ScanConf, DriverFrameSettingsWrittenOnOk) {
  const std::string front = "HKEY_CURRENT_USER\\" + GIConfigKey("Founder GI5000");
  settings.Store().WriteInteger(front, "Scan Mode", 0);
  settings.Store().WriteInteger(front, "Descreen", 65535);
  Open();
  Pick(form->cmbScanners, EntryOf("Founder GI5000"));
  Pick(form->cmbTxlx, 2);
  Pick(form->Fram_GIConfig1->cmbDescreen, 3);  // 精致杂志
  form->btnOKClick();
  EXPECT_EQ(form->Finish(), kGI5000);
  EXPECT_EQ(settings.Store().ReadInteger(front, "Scan Mode"), 2);
  EXPECT_EQ(settings.Store().ReadInteger(front, "Descreen"), 2);
  EXPECT_EQ(parameters->ColorType(), TColorType::ctCOLOR);
}

// `ShowScanConf` builds and runs its own dialog modally, so the zero-delay timer fires inside that
// modal loop. A failed ASSERT there only leaves the lambda, which `clicked` reveals afterwards.
TEST_F(ScanConf, ModalRunThroughShowScanConf) {
  session = std::make_unique<TMarletTwain>();
  session->SetDsmCandidates({PAGRIN_SIM_DSM});
  ASSERT_TRUE(session->LoadLibrary());
  ASSERT_TRUE(session->LoadSourceManager());
  parameters = std::make_unique<TScanParameters>(settings.Store());
  for (const char* name : kSupportedScanners) parameters->AddSupportScaner(name);
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* scanners = dialog->findChild<TMyComboBox*>("cmbScanners");
    auto* ok = dialog->findChild<QPushButton*>("btnOK");
    ASSERT_NE(scanners, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "扫描设置");
    // Entry 2 follows the placeholder and D3570C.
    Pick(scanners, 2);  // Founder GI3000
    clicked = true;
    ok->click();
  });
  EXPECT_EQ(ShowScanConf(*session, *parameters, true), kGI3000);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(settings.Store().ReadString(kParent, "LastScanner"), "Founder GI3000");
  EXPECT_EQ(simtw_source_state(kGI3000), 3);  // no source open when the dialog ends
}

// After `InstallScanConfDialog` the controller shows the scan-settings dialog in non-setup mode,
// titled "准备扫描". Entry 3 is GI5000, after the two sources left out. Pages arrive only after
// `DoScan` returns, so none are counted until the events are pumped and the library unloads.
TEST_F(ScanConf, ControllerScansThroughTheInstalledDialog) {
  InstallScanConfDialog();
  TMyScaner scanner({}, settings.Store());
  scanner.TwainMain().SetDsmCandidates({PAGRIN_SIM_DSM});
  int pages = 0;
  scanner.OnAcquire = [&](TMarletTwain&, int, Bitmap&, bool&, int dpi) {
    ++pages;
    EXPECT_EQ(dpi, 200);
  };
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "准备扫描");
    Pick(dialog->findChild<TMyComboBox*>("cmbScanners"), 3);  // Founder GI5000
    dialog->findChild<QPushButton*>("btnOK")->click();
  });
  ASSERT_TRUE(scanner.DoScan());
  EXPECT_EQ(scanner.CurrentScanerName(), "Founder GI5000");
  EXPECT_EQ(pages, 0);
  ASSERT_TRUE(PumpUntil([&] { return !scanner.TwainMain().LibraryLoaded(); }));
  EXPECT_EQ(pages, 1);
  // Restores the default dialog so later tests do not use the one installed here.
  SetDefaultScanConfDialog({});
}

// Presses OK on the scan-settings dialog as soon as it is shown: the click is
// the first event the dialog's modal loop handles. Records what the dialog
// showed at that moment.
class OkAtOnce : public QObject {
 public:
  // Filters events for the whole application, because the dialog is created inside `DoScan`; the
  // destructor removes the filter.
  OkAtOnce() { qApp->installEventFilter(this); }
  ~OkAtOnce() override { qApp->removeEventFilter(this); }
  std::string scannerShown;
  std::string okEnabled;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the show event go on to the dialog unchanged.
    if (event->type() != QEvent::Show || watched->objectName() != "FrmScanConf") return false;
    auto* scanners = watched->findChild<TMyComboBox*>("cmbScanners");
    auto* ok = watched->findChild<QPushButton*>("btnOK");
    if (scanners == nullptr || ok == nullptr) return false;
    // Queued, the call runs only once the dialog's modal loop takes posted events, after the show
    // has finished. With `ok` as context the call is dropped if the button is gone by then.
    QMetaObject::invokeMethod(
        ok,
        [this, scanners, ok] {
          scannerShown = Selected(*scanners);
          okEnabled = ok->isEnabled() ? "enabled" : "disabled";
          ok->click();
        },
        Qt::QueuedConnection);
    return false;
  }
};

// However soon the operator (or a driver) presses OK, the dialog has listed
// the sources and selected the remembered scanner before: the scan runs.
TEST_F(ScanConf, OkAtTheMomentTheDialogShowsScansTheRememberedScanner) {
  // The dialog already shows the stored GI3000 with OK enabled when `OkAtOnce` clicks, and
  // `ScannerIndex` is its list index, 1.
  StoreScanner("Founder GI3000", 200, 0);
  InstallScanConfDialog();
  TMyScaner scanner({}, settings.Store());
  scanner.TwainMain().SetDsmCandidates({PAGRIN_SIM_DSM});
  int pages = 0;
  scanner.OnAcquire = [&](TMarletTwain&, int, Bitmap&, bool&, int) { ++pages; };
  OkAtOnce operatorAtOnce;
  ASSERT_TRUE(scanner.DoScan()) << scanner.ScannerErrorMessage();
  EXPECT_EQ(operatorAtOnce.scannerShown, "Founder GI3000");
  EXPECT_EQ(operatorAtOnce.okEnabled, "enabled");
  EXPECT_EQ(scanner.ScannerIndex(), kGI3000);
  ASSERT_TRUE(PumpUntil([&] { return !scanner.TwainMain().LibraryLoaded(); }));
  EXPECT_EQ(pages, 1);
  SetDefaultScanConfDialog({});
}

// Without a remembered scanner, OK at once chooses none: the operator is told
// and no session stays loaded waiting for pages.
TEST_F(ScanConf, OkWithoutAScannerTellsTheOperatorAndLeavesNothingLoaded) {
  // With no stored scanner the placeholder is shown, so `DoScan` fails with its message and leaves
  // the source manager and library unloaded, and nothing is written under the parent key.
  InstallScanConfDialog();
  TMyScaner scanner({}, settings.Store());
  scanner.TwainMain().SetDsmCandidates({PAGRIN_SIM_DSM});
  OkAtOnce operatorAtOnce;
  EXPECT_FALSE(scanner.DoScan());
  EXPECT_EQ(operatorAtOnce.scannerShown, "请选择扫描仪");
  EXPECT_EQ(scanner.ScannerErrorMessage(), "系统未连接任何扫描设备!");
  EXPECT_FALSE(scanner.TwainMain().SourceManagerLoaded());
  EXPECT_FALSE(scanner.TwainMain().LibraryLoaded());
  EXPECT_TRUE(settings.Store().ValueNames(kParent).empty());
  SetDefaultScanConfDialog({});
}

TEST_F(ScanConf, ScreenshotForAPerson) {
  StoreScanner("Founder GI5000", 300, 1);
  Open();
  Pick(form->cmbScanners, EntryOf("Founder GI5000"));
  const QImage shot = form->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // `grab` renders at the device pixel ratio, so the image width is the form's 426 pixels scaled
  // by it.
  EXPECT_EQ(shot.width(), 426 * shot.devicePixelRatio());
  ASSERT_TRUE(test::SaveScreenshot(*form, QStringLiteral("ScanConf")));
  std::printf("scan-settings dialog: %s\n", PAGRIN_SCREENSHOTS "/ScanConf.png");
}

}  // namespace
}  // namespace pagrin
