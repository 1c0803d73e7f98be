// The scanner controller against the simulated manager (TWAIN 2 behaviour):
// failure steps, the capability sequence, transfer paths, pages through the
// event loop, teardown, and the operations no command reaches yet. The
// scan-settings dialog is replaced by a function that picks a source.
#include "UMyScaner.h"

#include <cstring>
#include <functional>
#include <vector>

#include "MarletTwainUtils.h"
#include "scanner/SettingsTestSupport.h"
#include "scanner/TwainTestSupport.h"

namespace pagrin {
namespace {

using namespace twain;
using test::CountCalls;
using test::PumpAll;
using test::PumpUntil;
using test::SimLog;

// The global environment is registered during static initialisation, before any test runs; the
// variable only holds the returned pointer.
[[maybe_unused]] ::testing::Environment* const kOwnHome =
    ::testing::AddGlobalTestEnvironment(new test::OwnHomeEnvironment);

// The sources the manager lists by default in these tests.
enum Lineup { kD3570C, kGI3000, kWia, kUnsupported, kGI5000 };
// The names are indexed by Lineup, so their order must match the enum. Tests use the enum values
// both as simulator source indices and as the dialog's choice.
const char* const kLineup[] = {"Founder D3570C", "Founder GI3000", "WIA-Founder GI5000",
                               "Virtual Scanner", "Founder GI5000"};

// Page holds one page as recorded by OnAcquire.
struct Page {
  int index;
  int dpi;
  int width;
  int height;
};

class Controller : public ::testing::Test {
 protected:
  // The simulator is reset and given its sources before the controller is built, so the controller
  // starts against a fresh manager.
  void SetUp() override {
    test::App();
    simtw_reset();
    simtw_set_sources(kLineup, 5);
    MakeController();
  }
  // The controller is destroyed first and then the event loop is drained, so its teardown events
  // run. After that, the simulator must report no protocol violation and no live handles.
  void TearDown() override {
    scanner.reset();
    PumpAll();
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
    EXPECT_EQ(simtw_live_handles(), 0);
  }
  // The dialog callback stands in for the settings dialog. It counts its calls, records the setup
  // flag and the number of visible sources, and returns choice. For a real choice it also saves
  // the scanner name to the settings store, which a later controller reads.
  void MakeController() {
    scanner = std::make_unique<TMyScaner>(
        [this](TMarletTwain& twain, TScanParameters& p, bool isSetup) {
          ++dialogCalls;
          lastSetup = isSetup;
          sourcesSeen = twain.SourceCount();
          // As the dialog's OK does: the choice is saved.
          if (choice >= 0) {
            // Only a non-negative choice names a source; -1 and kScanConfNoScanner save nothing.
            p.SetScannerName(twain.GetSource(choice)->ProductName());
            p.SaveParameters();
          }
          return choice;
        },
        settings.Store());
    // This points the loader at the simulated manager. It has to be repeated for every new
    // controller, which is why it lives here.
    scanner->TwainMain().SetDsmCandidates({PAGRIN_SIM_DSM});
    // Each delivered page is recorded, and then the optional onPage hook lets a test act from
    // inside page delivery.
    scanner->OnAcquire = [this](TMarletTwain&, int index, Bitmap& image, bool&, int dpi) {
      pages.push_back({index, dpi, image.Width(), image.Height()});
      if (onPage) onPage();
    };
  }
  // Manager calls (not to a source) from the log, by message.
  static std::vector<uint16_t> ManagerMessages(const std::vector<SimLogEntry>& log) {
    // Entries with dest 0 went to the manager rather than a source, and DAT_PARENT messages are
    // its open and close calls.
    std::vector<uint16_t> out;
    for (const auto& e : log) {
      if (e.dest == 0 && e.dat == DAT_PARENT) out.push_back(e.msg);
    }
    return out;
  }
  // The controller unloads the library at the end of a batch, so an unloaded library marks the
  // batch as over.
  bool BatchOver() { return !scanner->TwainMain().LibraryLoaded(); }

  test::TempSettings settings;
  std::unique_ptr<TMyScaner> scanner;
  int choice = kGI3000;
  int dialogCalls = 0;
  // lastSetup starts true so that a scan passing false is visible.
  bool lastSetup = true;
  // sourcesSeen stays -1 until the dialog has run.
  int sourcesSeen = -1;
  std::vector<Page> pages;
  std::function<void()> onPage;
};

// Each case injects one failure and expects its message. The dialog runs only after sources are
// listed: the first three failures come before it (0 calls) and the last two after it (1 call).
TEST_F(Controller, EachFailingStepEndsWithItsMessageAndUnloads) {
  struct Case {
    const char* name;
    std::function<void(TMyScaner&)> inject;
    const char* message;
    int dialogCalls;
  } cases[] = {
      {"no manager file",
       [](TMyScaner& s) { s.TwainMain().SetDsmCandidates({"/nonexistent/libtwaindsm.so"}); },
       "TWAIN加载失败!", 0},
      {"manager does not open",
       [](TMyScaner&) { simtw_fail(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, 1, TWRC_FAILURE, TWCC_BUMMER); },
       "SOURCE管理器加载失败!", 0},
      {"no source", [](TMyScaner&) { simtw_set_source_count(0); }, "系统未安装任何扫描设备!", 0},
      {"source does not open",
       [](TMyScaner&) { simtw_fail(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, 1, TWRC_FAILURE, TWCC_BUMMER); },
       "初始化扫描设备失败!可能是系统未连接扫描设备或驱动程序错误。", 1},
      {"source does not enable",
       [](TMyScaner&) {
         // The fourth argument is how many matching calls fail, so only the next enable fails
         // here.
         simtw_fail(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, 1, TWRC_FAILURE, TWCC_BUMMER);
       },
       "扫描操作不能正常进行，可能是系统未连接任何扫描设备!", 1},
  };
  // The controller is destroyed before the simulator reset, so its teardown runs against the old
  // state. The rebuild keeps one case's failure from leaking into the next.
  for (const auto& c : cases) {
    scanner.reset();
    simtw_reset();
    simtw_set_sources(kLineup, 5);
    dialogCalls = 0;
    MakeController();
    c.inject(*scanner);
    EXPECT_FALSE(scanner->DoScan()) << c.name;
    EXPECT_EQ(scanner->ScannerErrorMessage(), c.message) << c.name;
    EXPECT_EQ(dialogCalls, c.dialogCalls) << c.name;
    EXPECT_FALSE(scanner->TwainMain().LibraryLoaded()) << c.name;
    EXPECT_FALSE(scanner->TwainMain().SourceManagerLoaded()) << c.name;
    // The manager was closed properly: no source open, the application gone.
    EXPECT_EQ(simtw_app_state(), 2) << c.name;
    EXPECT_EQ(simtw_violations(), 0) << c.name << ": " << simtw_last_violation();
  }
}

// The eleven capabilities with their exact containers: TW_ONEVALUE of
// ItemType and a 4-byte item.
struct CapSet {
  uint16_t cap;
  uint16_t itemType;
  uint32_t item;
};

// The 6 bytes hold a 2-byte ItemType followed by a 4-byte Item in host byte order, the packed
// TW_ONEVALUE layout whose length the check demands.
std::vector<uint8_t> OneValueBytes(uint16_t itemType, uint32_t item) {
  std::vector<uint8_t> b(6);
  std::memcpy(b.data(), &itemType, 2);
  std::memcpy(b.data() + 2, &item, 4);
  return b;
}

// The whole part goes into the low 16 bits and the fraction stays zero. For example, -5 becomes
// 0xFFFB and so the item 0x0000FFFB, which on a little-endian host is Whole 0xFFFB followed by
// Frac 0.
uint32_t Fix32Item(int16_t whole) { return static_cast<uint16_t>(whole); }

// This keeps the capability MSG_SET calls sent to one source, in log order.
std::vector<SimLogEntry> CapabilitySets(const std::vector<SimLogEntry>& log, uint32_t source) {
  std::vector<SimLogEntry> out;
  for (const auto& e : log) {
    if (e.dest == source && e.dat == DAT_CAPABILITY && e.msg == MSG_SET) out.push_back(e);
  }
  return out;
}

// Only the first want.size() sets are compared, and the ASSERT keeps the loop from indexing past
// the end. Callers check the exact count themselves.
void ExpectSequence(const std::vector<SimLogEntry>& sets, const std::vector<CapSet>& want,
                    const std::string& what) {
  ASSERT_GE(sets.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& e = sets[i];
    EXPECT_EQ(e.cap, want[i].cap) << what << " #" << i + 1;
    EXPECT_EQ(e.conType, TWON_ONEVALUE) << what << " #" << i + 1;
    // The length is asserted before the bytes are copied, so the copy never reads past the raw
    // data.
    ASSERT_EQ(e.rawLength, 6u) << what << " #" << i + 1;
    EXPECT_EQ(std::vector<uint8_t>(e.raw, e.raw + e.rawLength),
              OneValueBytes(want[i].itemType, want[i].item))
        << what << " #" << i + 1;
  }
}

// Each colour type is scanned once simplex and once duplex, and the case gives the pixel type it
// must map to.
TEST_F(Controller, AppliesTheParametersInTheFixedOrder) {
  struct Case {
    TColorType colorType;
    bool duplex;
    uint16_t pixelType;
  } cases[] = {
      {TColorType::ctMon, false, TWPT_BW},    {TColorType::ctMon, true, TWPT_BW},
      {TColorType::ctGRAY, false, TWPT_GRAY}, {TColorType::ctGRAY, true, TWPT_GRAY},
      {TColorType::ctCOLOR, false, TWPT_RGB}, {TColorType::ctCOLOR, true, TWPT_RGB},
  };
  for (const auto& c : cases) {
    const std::string what = "colour " + std::to_string(static_cast<int>(c.colorType)) +
                             (c.duplex ? " duplex" : " simplex");
    scanner.reset();
    simtw_reset();
    simtw_set_sources(kLineup, 5);
    MakeController();
    // The lambda reads choice when the dialog runs, so setting it after MakeController still takes
    // effect.
    choice = kGI5000;
    TScanParameters& p = scanner->ScanParameters();
    p.SetScannerName("Founder GI5000");
    p.SetColorType(c.colorType);
    p.SetDPI(300);
    p.SetBrightness(-5);
    // Only the low 16 bits are sent: 0x12345 becomes 0x2345, and that is then sent as a TW_FIX32.
    p.SetContrast(0x12345);  // only the low 16 bits travel
    p.SetIsDbScan(c.duplex);
    ASSERT_TRUE(scanner->DoScan()) << what;
    const auto sets = CapabilitySets(SimLog(), simtw_source_id(kGI5000));
    // Rotation 0, threshold 128, deskew off and the 0x9211 flag off are not set by this test; they
    // are sent in every case.
    const std::vector<CapSet> want = {
        {ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType},
        {ICAP_XRESOLUTION, TWTY_FIX32, Fix32Item(300)},
        {ICAP_YRESOLUTION, TWTY_FIX32, Fix32Item(300)},
        {ICAP_BRIGHTNESS, TWTY_FIX32, Fix32Item(-5)},
        {ICAP_CONTRAST, TWTY_FIX32, Fix32Item(0x2345)},
        {ICAP_ROTATION, TWTY_FIX32, 0},
        {CAP_DUPLEXENABLED, TWTY_BOOL, c.duplex ? 1u : 0u},
        {ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWBR_THRESHOLD},
        {ICAP_THRESHOLD, TWTY_FIX32, Fix32Item(128)},
        {ICAP_AUTOMATICDESKEW, TWTY_BOOL, 0},
        {0x9211, TWTY_BOOL, 0},
        // Then the transfer mechanism is agreed as the source is enabled.
        {ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE},
    };
    // The count must match exactly, so no extra capability set is allowed.
    EXPECT_EQ(sets.size(), want.size()) << what;
    ExpectSequence(sets, want, what);
    // The batch is run to its end so the next case starts with the library unloaded.
    EXPECT_TRUE(PumpUntil([&] { return BatchOver(); })) << what;
  }
}

// When the source refuses ICAP_BITDEPTHREDUCTION with TWCC_BADVALUE, ICAP_THRESHOLD is skipped,
// but the remaining capabilities are still set and the scan still delivers its page.
TEST_F(Controller, NoThresholdWhenBitDepthReductionIsRefused) {
  simtw_reject_cap(kGI3000, ICAP_BITDEPTHREDUCTION, TWCC_BADVALUE);
  ASSERT_TRUE(scanner->DoScan());
  std::vector<uint16_t> caps;
  for (const auto& e : CapabilitySets(SimLog(), simtw_source_id(kGI3000))) caps.push_back(e.cap);
  EXPECT_EQ(caps, (std::vector<uint16_t>{ICAP_PIXELTYPE, ICAP_XRESOLUTION, ICAP_YRESOLUTION,
                                         ICAP_BRIGHTNESS, ICAP_CONTRAST, ICAP_ROTATION,
                                         CAP_DUPLEXENABLED, ICAP_BITDEPTHREDUCTION,
                                         ICAP_AUTOMATICDESKEW, 0x9211, ICAP_XFERMECH}));
  EXPECT_TRUE(PumpUntil([&] { return BatchOver(); }));
  EXPECT_EQ(pages.size(), 1u);
}

// The D3570C case must use the memory mechanism and memory transfers, and the GI3000 case native
// ones. Each case names the transfer call that must appear and the one that must not.
TEST_F(Controller, TheMemoryModelScansByMemoryTheOthersNatively) {
  struct Case {
    int source;
    uint16_t mechanism;
    uint16_t transfer;
    uint16_t other;
  } cases[] = {
      {kD3570C, TWSX_MEMORY, DAT_IMAGEMEMXFER, DAT_IMAGENATIVEXFER},
      {kGI3000, TWSX_NATIVE, DAT_IMAGENATIVEXFER, DAT_IMAGEMEMXFER},
  };
  for (const auto& c : cases) {
    scanner.reset();
    simtw_reset();
    simtw_set_sources(kLineup, 5);
    // The first, second and fourth fields of a page are the width, height and dpi that OnAcquire
    // reports back.
    const SimPage batch[] = {{300, 200, SIM_PAGE_BW, 150, 0, 0}, {240, 160, SIM_PAGE_GREY, 300, 0, 0}};
    simtw_set_pages(c.source, batch, 2);
    pages.clear();
    MakeController();
    choice = c.source;
    ASSERT_TRUE(scanner->DoScan()) << kLineup[c.source];
    EXPECT_TRUE(PumpUntil([&] { return BatchOver(); })) << kLineup[c.source];
    const auto log = SimLog();
    const auto sets = CapabilitySets(log, simtw_source_id(c.source));
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().cap, ICAP_XFERMECH);
    EXPECT_EQ(std::vector<uint8_t>(sets.back().raw, sets.back().raw + sets.back().rawLength),
              OneValueBytes(TWTY_UINT16, c.mechanism));
    EXPECT_GT(CountCalls(DG_IMAGE, c.transfer, MSG_GET), 0) << kLineup[c.source];
    EXPECT_EQ(CountCalls(DG_IMAGE, c.other, MSG_GET), 0) << kLineup[c.source];
    ASSERT_EQ(pages.size(), 2u) << kLineup[c.source];
    // The dpi handed to OnAcquire comes from each page, 150 and then 300, under either mechanism.
    EXPECT_EQ(pages[0].dpi, 150);
    EXPECT_EQ(pages[1].dpi, 300);
    EXPECT_EQ(pages[1].width, 240);
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
  }
}

// DoScan returns once the source is enabled. Pages arrive only when the event loop is pumped, and
// after the last one the source, the manager and the library are released.
TEST_F(Controller, ReturnsBeforeThePagesThatTheEventLoopThenDelivers) {
  const SimPage batch[] = {{200, 100, SIM_PAGE_BW, 200, 0, 0},
                           {200, 100, SIM_PAGE_GREY, 250, 0, 0},
                           {200, 100, SIM_PAGE_RGB, 300, 0, 0}};
  simtw_set_pages(kGI3000, batch, 3);
  ASSERT_TRUE(scanner->DoScan());
  EXPECT_EQ(scanner->ScannerErrorMessage(), "");
  EXPECT_TRUE(pages.empty());
  // DoScan runs the dialog with isSetup false, and all five listed sources are visible to it.
  EXPECT_FALSE(lastSetup);
  EXPECT_EQ(sourcesSeen, 5);
  EXPECT_EQ(scanner->CurrentScanerName(), "Founder GI3000");
  EXPECT_TRUE(scanner->TwainMain().LibraryLoaded());
  ASSERT_TRUE(PumpUntil([&] { return BatchOver(); }));
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[static_cast<std::size_t>(i)].dpi, batch[i].dpi);
  // After the batch: source closed, manager closed, library unloaded.
  EXPECT_EQ(simtw_source_state(kGI3000), 3);
  EXPECT_EQ(simtw_app_state(), 2);
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM), 1);

  // A second scan loads the manager again and lists the sources anew.
  simtw_set_source_name(kGI3000, "Founder GI3100");
  choice = kGI3000;
  ASSERT_TRUE(scanner->DoScan());
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST), 2);
  EXPECT_EQ(scanner->CurrentScanerName(), "Founder GI3100");
  ASSERT_TRUE(PumpUntil([&] { return BatchOver(); }));
  EXPECT_EQ(pages.size(), 6u);
}

TEST_F(Controller, PagesAlsoComeFromAPostingManager) {
  // A manager of the older kind posts the notifications to the session's port.
  simtw_set_manager_mode(SIM_MANAGER_POSTING);
  const SimPage batch[] = {{200, 100, SIM_PAGE_GREY, 250, 0, 0}, {200, 100, SIM_PAGE_BW, 300, 0, 0}};
  simtw_set_pages(kGI3000, batch, 2);
  ASSERT_TRUE(scanner->DoScan());
  EXPECT_TRUE(pages.empty());
  ASSERT_TRUE(PumpUntil([&] { return BatchOver(); }));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].dpi, 250);
  EXPECT_EQ(pages[1].dpi, 300);
  EXPECT_EQ(simtw_app_state(), 2);
}

TEST_F(Controller, CancelledDialogLeavesTheManagerOpenUntilTheNextScan) {
  // A cancelled dialog (-1) makes DoScan return true with no message and index -1. No source is
  // opened, but the manager stays loaded.
  choice = -1;
  ASSERT_TRUE(scanner->DoScan());
  EXPECT_EQ(scanner->ScannerErrorMessage(), "");
  EXPECT_EQ(scanner->ScannerIndex(), -1);
  EXPECT_TRUE(scanner->TwainMain().SourceManagerLoaded());
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS), 0);
  PumpAll();
  EXPECT_TRUE(pages.empty());

  // The log is cleared so that ManagerMessages sees only the second scan.
  simtw_log_clear();
  choice = kGI3000;
  ASSERT_TRUE(scanner->DoScan());
  // The next scan starts with the teardown: the manager is closed, then opened.
  const auto messages = ManagerMessages(SimLog());
  ASSERT_GE(messages.size(), 2u);
  // The stale manager is closed before a new one is opened.
  EXPECT_EQ(messages[0], MSG_CLOSEDSM);
  EXPECT_EQ(messages[1], MSG_OPENDSM);
  EXPECT_TRUE(PumpUntil([&] { return BatchOver(); }));
  EXPECT_EQ(pages.size(), 1u);
}

// OK with no scanner chosen scans nothing: the scan commands say so and leave
// nothing loaded that would wait for pages.
TEST_F(Controller, OkWithoutAScannerTellsTheOperatorAndUnloads) {
  const struct {
    const char* name;
    std::function<bool(TMyScaner&)> scan;
  } commands[] = {
      {"DoScan", [](TMyScaner& s) { return s.DoScan(); }},
      {"DoScanVx with the dialog", [](TMyScaner& s) { return s.DoScanVx(true); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    // kScanConfNoScanner is the dialog's OK-without-a-scanner result. Unlike the -1 of a cancel,
    // it fails the command with a message and unloads everything.
    choice = kScanConfNoScanner;
    EXPECT_FALSE(c.scan(*scanner));
    EXPECT_EQ(scanner->ScannerErrorMessage(), "系统未连接任何扫描设备!");
    EXPECT_EQ(scanner->ScannerIndex(), -1);
    EXPECT_FALSE(scanner->TwainMain().SourceManagerLoaded());
    EXPECT_FALSE(scanner->TwainMain().LibraryLoaded());
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS), 0);
    EXPECT_EQ(simtw_app_state(), 2);
    PumpAll();
    EXPECT_TRUE(pages.empty());
  }
}

TEST_F(Controller, DriverWindowClosedLeavesTheSourceOpenUntilTheNextOperation) {
  // With SIM_ENABLE_WAIT and the driver UI shown, the source stays enabled in state 5. Closing the
  // UI returns 1, and the request reaches the controller through the pump, which disables the
  // source to state 4 but keeps it open and the library loaded.
  simtw_set_enable_mode(kGI3000, SIM_ENABLE_WAIT);
  scanner->ScanParameters().SetShowUI(true);
  ASSERT_TRUE(scanner->DoScan());
  EXPECT_EQ(simtw_source_state(kGI3000), 5);
  ASSERT_EQ(simtw_ui_close(kGI3000), 1);
  EXPECT_TRUE(PumpUntil([] { return simtw_source_state(kGI3000) == 4; }));
  EXPECT_TRUE(scanner->TwainMain().LibraryLoaded());
  EXPECT_TRUE(pages.empty());

  choice = -1;
  // Even a cancelled scan first tears down what is left, so the source is closed exactly once.
  ASSERT_TRUE(scanner->DoScan());  // the teardown closes the source first
  EXPECT_EQ(simtw_source_state(kGI3000), 3);
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), 1);
}

TEST_F(Controller, ScanCommandDuringATransferIsRefused) {
  const SimPage batch[] = {{200, 100, SIM_PAGE_BW, 200, 0, 0},
                           {200, 100, SIM_PAGE_BW, 200, 0, 0},
                           {200, 100, SIM_PAGE_BW, 200, 0, 0}};
  simtw_set_pages(kGI3000, batch, 3);
  // nested lets the hook act only on the first page. That keeps the nested commands from running
  // again for later pages.
  int nested = 0;
  std::vector<bool> results;
  std::vector<std::string> messages;  // of the refusals
  onPage = [&] {
    if (nested++ > 0) return;
    // The manager's open count is taken before the nested commands, to check afterwards that none
    // of them opened the manager again.
    const int opens = CountCalls(DG_CONTROL, DAT_PARENT, MSG_OPENDSM);
    // As if the operator's scan command came through a nested event loop.
    results.push_back(scanner->DoScan());
    results.push_back(scanner->DoScanVx(true));
    results.push_back(scanner->DoScanConfig());
    messages.push_back(scanner->ScannerErrorMessage());
    results.push_back(scanner->Init());
    messages.push_back(scanner->ScannerErrorMessage());
    std::string name;
    results.push_back(!scanner->GetSerialNo(name).empty());
    messages.push_back(scanner->ScannerErrorMessage());
    // The result of LoadRangesFromSource is not collected; only the unchanged open count checks
    // it.
    scanner->LoadRangesFromSource();
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PARENT, MSG_OPENDSM), opens);
  };
  ASSERT_TRUE(scanner->DoScan());
  ASSERT_TRUE(PumpUntil([&] { return BatchOver(); }));
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(messages, std::vector<std::string>(3, kMsgBatchRunning));
  EXPECT_EQ(dialogCalls, 1);
  EXPECT_EQ(pages.size(), 3u);
}

TEST_F(Controller, PageHandlerMayDestroyTheController) {
  const SimPage batch[] = {{200, 100, SIM_PAGE_BW, 200, 0, 0}, {200, 100, SIM_PAGE_BW, 200, 0, 0}};
  simtw_set_pages(kGI3000, batch, 2);
  // The hook destroys the controller from inside its own page callback. Only the first page
  // arrives, yet the source is still stopped and closed and the manager closed.
  onPage = [this] { scanner.reset(); };
  ASSERT_TRUE(scanner->DoScan());
  PumpAll();
  EXPECT_EQ(scanner, nullptr);
  EXPECT_EQ(pages.size(), 1u);
  // The source was stopped, closed and the manager closed.
  EXPECT_EQ(simtw_source_state(kGI3000), 3);
  EXPECT_EQ(simtw_app_state(), 2);
}

TEST_F(Controller, ScanWithoutDialogUsesTheKnownScanner) {
  // Nothing stored for the last scanner: the dialog chooses.
  choice = kGI3000;
  // DoScanVx(false) runs the dialog only when no scanner is known yet, so the first call runs it
  // and the second, with the index kept, does not.
  ASSERT_TRUE(scanner->DoScanVx(false));
  EXPECT_EQ(dialogCalls, 1);
  ASSERT_TRUE(PumpUntil([&] { return BatchOver(); }));

  // Kept index: no dialog.
  ASSERT_TRUE(scanner->DoScanVx(false));
  EXPECT_EQ(dialogCalls, 1);
  ASSERT_TRUE(PumpUntil([&] { return BatchOver(); }));
  EXPECT_EQ(pages.size(), 2u);

  // A new controller finds the stored scanner by name, in list order.
  scanner.reset();
  // The fixture's settings store outlives the controller, so the new one reads the name that the
  // dialog lambda saved. That name is matched against the list to give the index kGI3000.
  MakeController();
  ASSERT_EQ(scanner->CurrentScanerName(), "Founder GI3000");
  ASSERT_TRUE(scanner->DoScanVx(false));
  EXPECT_EQ(dialogCalls, 1);
  EXPECT_EQ(scanner->ScannerIndex(), kGI3000);
  ASSERT_TRUE(PumpUntil([&] { return BatchOver(); }));
  EXPECT_EQ(pages.size(), 3u);
}

TEST_F(Controller, DialogOnlyRunsInSetupMode) {
  choice = kGI5000;
  // DoScanConfig runs the dialog with isSetup true. A choice sets the index and leaves the manager
  // loaded, while -1 fails with a message and unloads, unlike the cancelled DoScan, which returns
  // true.
  ASSERT_TRUE(scanner->DoScanConfig());
  EXPECT_TRUE(lastSetup);
  EXPECT_TRUE(scanner->TwainMain().SourceManagerLoaded());
  EXPECT_EQ(scanner->ScannerIndex(), kGI5000);
  choice = -1;
  EXPECT_FALSE(scanner->DoScanConfig());
  EXPECT_EQ(scanner->ScannerErrorMessage(), "系统未连接任何扫描设备!");
  EXPECT_FALSE(scanner->TwainMain().LibraryLoaded());
}

TEST_F(Controller, InitTakesTheFirstSupportedSourceThatOpens) {
  // Init walks the sources in order, skips the names it does not support, and keeps the first one
  // that opens, leaving it open but not enabled. In the first case, index 2 is taken after two
  // skips. In the second, the first open fails once, so index 1 is taken. In the third, no source
  // qualifies and Init fails with the no-device message.
  struct Case {
    const char* name;
    std::vector<const char*> sources;
    int failingOpens;
    bool result;
    int index;
  } cases[] = {
      {"WIA and unsupported are skipped", {"WIA-Founder GI5000", "Virtual Scanner", "G7120"}, 0, true, 2},
      {"the first that opens", {"Founder GI3000", "Founder GI7000"}, 1, true, 1},
      {"only a WIA source", {"WIA-Founder GI5000"}, 0, false, -1},
  };
  for (const auto& c : cases) {
    scanner.reset();
    simtw_reset();
    simtw_set_sources(c.sources.data(), static_cast<int>(c.sources.size()));
    MakeController();
    if (c.failingOpens > 0) {
      simtw_fail(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, c.failingOpens, TWRC_FAILURE, TWCC_BUMMER);
    }
    // The range is set on the source expected to be chosen (index 0 when none is). Brightness
    // -10.75 to 20.5 with step 0.5 is truncated to -10 and 20, with a step of 1. Contrast is not
    // set here, and ±1000 is expected.
    simtw_set_cap_range(c.index < 0 ? 0 : c.index, ICAP_BRIGHTNESS, -10.75, 20.5, 0.5, 0, 0);
    EXPECT_EQ(scanner->Init(), c.result) << c.name;
    EXPECT_EQ(scanner->ScannerIndex(), c.index) << c.name;
    if (c.result) {
      EXPECT_EQ(scanner->CurrentScanerName(), c.sources[static_cast<std::size_t>(c.index)]);
      EXPECT_EQ(simtw_source_state(c.index), 4) << c.name;  // open, not enabled
      // The device's ranges, truncated; a step below 1 becomes 1.
      const TScanParameters& p = scanner->ScanParameters();
      EXPECT_EQ(p.MinBrightness(), -10) << c.name;
      EXPECT_EQ(p.MaxBrightness(), 20) << c.name;
      EXPECT_EQ(p.BrightnessStep(), 1) << c.name;
      EXPECT_EQ(p.MinContrast(), -1000) << c.name;
      EXPECT_EQ(p.MaxContrast(), 1000) << c.name;
      EXPECT_FALSE(p.Modified()) << c.name;  // saved
    } else {
      EXPECT_EQ(scanner->ScannerErrorMessage(), "系统未连接任何扫描设备!") << c.name;
      EXPECT_FALSE(scanner->TwainMain().LibraryLoaded()) << c.name;
    }
  }
}

// GetSerialNo skips sources whose names contain 捷 and returns the serial of the first other one,
// filling in its name. With none, it returns empty with the not-installed message. The library
// stays loaded only when a serial is found.
TEST_F(Controller, SerialNumberSkipsSourcesNamedWithJie) {
  struct Case {
    const char* name;
    std::vector<const char*> sources;
    std::string serial;
    std::string scanner;
    const char* message;
  } cases[] = {
      {"only a 捷 source", {"捷扫 S100"}, "", "", "扫描仪未安装!"},
      {"the first without 捷", {"捷扫 S100", "Founder GI3000"}, "SIM-000123", "Founder GI3000", ""},
      {"no source", {}, "", "", "扫描仪未安装!"},
  };
  for (const auto& c : cases) {
    scanner.reset();
    simtw_reset();
    simtw_set_sources(c.sources.data(), static_cast<int>(c.sources.size()));
    MakeController();
    std::string name;
    EXPECT_EQ(scanner->GetSerialNo(name), c.serial) << c.name;
    EXPECT_EQ(name, c.scanner) << c.name;
    EXPECT_EQ(scanner->ScannerErrorMessage(), c.message) << c.name;
    EXPECT_EQ(scanner->TwainMain().LibraryLoaded(), !c.serial.empty()) << c.name;
  }
}

TEST(ControllerMapping, PixelTypeOfEachColourType) {
  EXPECT_EQ(ColorTypeToPixelType(TColorType::ctMon), TWPT_BW);
  EXPECT_EQ(ColorTypeToPixelType(TColorType::ctGRAY), TWPT_GRAY);
  EXPECT_EQ(ColorTypeToPixelType(TColorType::ctCOLOR), TWPT_RGB);
  // An out-of-range colour type such as 9 falls back to TWPT_BW.
  EXPECT_EQ(ColorTypeToPixelType(static_cast<TColorType>(9)), TWPT_BW);
}

}  // namespace
}  // namespace pagrin
