// The session against the simulated manager: loading, listing, default source,
// closing, message routing and capabilities.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "MarletTwainUtils.h"
#include "scanner/TwainTestSupport.h"

namespace pagrin {
namespace {

using namespace twain;
using test::CountCalls;
using test::PumpUntil;
using test::SimLog;
using test::SimSession;

using TwainLoader = SimSession;

// Registered during static initialisation, before any test runs. Google Test owns the environment,
// and its SetUp points HOME at the test folder and drops PAGRIN_TWAIN_DSM, so no case here sees a
// manager or default source set up by the real user.
[[maybe_unused]] ::testing::Environment* const kOwnHome =
    ::testing::AddGlobalTestEnvironment(new test::OwnHomeEnvironment);

// Each case reuses the fixture's session: it replaces the candidates, tries the load, then unloads
// again so the next case starts from nothing. The flag, the handle and the entry point are checked
// together, so a library that opens but lacks DSM_Entry must report all three as absent.
TEST_F(TwainLoader, TakesTheFirstExistingCandidateAndNeedsItsEntryPoint) {
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> candidates;
    bool loads;
  } cases[] = {
      {"only the last candidate exists", {"/nonexistent/a/libtwaindsm.so", PAGRIN_SIM_DSM}, true},
      {"no candidate exists", {"/nonexistent/a/libtwaindsm.so"}, false},
      {"the first existing one lacks DSM_Entry", {PAGRIN_NOENTRY_DSM, PAGRIN_SIM_DSM}, false},
      {"a relative name is never used", {"libtwaindsm.so"}, false},
  };
  for (const auto& c : cases) {
    session->SetDsmCandidates(c.candidates);
    EXPECT_EQ(session->LoadLibrary(), c.loads) << c.name;
    EXPECT_EQ(session->LibraryLoaded(), c.loads) << c.name;
    EXPECT_EQ(session->Handle() != nullptr, c.loads) << c.name;
    EXPECT_EQ(session->TwainProc() != nullptr, c.loads) << c.name;
    if (c.loads) {
      // Only the last candidate exists in the loading case, so the reported path must be the
      // simulated manager's, not the missing first one.
      EXPECT_EQ(session->LoadedLibraryPath(), PAGRIN_SIM_DSM);
    }
    // Unloading must report success even after a refused load, because the loop relies on it to
    // reset state between cases.
    EXPECT_TRUE(session->UnloadLibrary());
  }
  // A library refused for its missing entry point was released again.
  EXPECT_EQ(dlopen(PAGRIN_NOENTRY_DSM, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The working folder becomes the manager's own folder, to show that the default list still skips
// it. The variable is cleared so that the defaults, not an override, are listed.
TEST_F(TwainLoader, DefaultSearchNeverLooksInTheWorkingFolder) {
  const auto simDir = std::filesystem::path(PAGRIN_SIM_DSM).parent_path();
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(simDir);  // the manager sits in the working folder
  unsetenv("PAGRIN_TWAIN_DSM");
  // A fresh session, not the fixture's, because the fixture's candidates were set by hand and
  // would hide the default search.
  TMarletTwain s;
  for (const auto& c : s.DsmCandidates()) {
    EXPECT_TRUE(c.is_absolute()) << c;
    EXPECT_NE(c.parent_path(), simDir) << c;
    EXPECT_NE(c.parent_path(), std::filesystem::temp_directory_path()) << c;
  }
  // With the variable naming a file, that file leads the list and loads.
  setenv("PAGRIN_TWAIN_DSM", PAGRIN_SIM_DSM, 1);
  EXPECT_EQ(s.DsmCandidates().front(), PAGRIN_SIM_DSM);
  EXPECT_TRUE(s.LoadLibrary());
  // With the variable naming a folder, the library name is appended: simDir / "libtwaindsm.so".
  setenv("PAGRIN_TWAIN_DSM", simDir.c_str(), 1);
  EXPECT_EQ(s.DsmCandidates().front(), simDir / "libtwaindsm.so");
  // Only EXPECT checks come before this, so these restoring lines always run and later tests see
  // the original folder and environment.
  unsetenv("PAGRIN_TWAIN_DSM");
  std::filesystem::current_path(cwd);
}

// Each count gets its own session against a freshly reset simulator. The order matches the
// fixture's Restart: the old session goes first, then the manager's state.
TEST_F(SimSession, ListsSourcesInTheManagersOrder) {
  for (int count : {0, 1, 11}) {
    session.reset();
    simtw_reset();
    simtw_set_source_count(count);
    NewSession();
    ASSERT_TRUE(session->LoadLibrary());
    ASSERT_TRUE(session->LoadSourceManager());
    // Only the manager writes this identity, so a non-zero Id shows that the open reached it.
    EXPECT_NE(uint32_t{session->AppIdentity()->Id}, 0u);  // written by the manager
    // Cleared after opening, so the log holds just the enumeration that the first SourceCount
    // triggers.
    simtw_log_clear();
    ASSERT_EQ(session->SourceCount(), count);
    EXPECT_TRUE(session->HasEnumerated());
    const auto log = SimLog();
    // One MSG_GETFIRST plus one MSG_GETNEXT per source, with TWRC_ENDOFLIST as the last answer.
    // For 11 sources that is 12 entries; for none, the single MSG_GETFIRST itself ends the list.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(count + 1));
    EXPECT_EQ(log.front().msg, MSG_GETFIRST);
    for (int i = 1; i <= count; ++i) EXPECT_EQ(log[static_cast<std::size_t>(i)].msg, MSG_GETNEXT);
    EXPECT_EQ(log.back().rc, TWRC_ENDOFLIST);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(session->GetSource(i)->Index(), i);
      EXPECT_EQ(uint32_t{session->GetSource(i)->SourceIdentity()->Id}, simtw_source_id(i));
      EXPECT_EQ(session->GetSource(i)->TransferMode(), TTwainTransferMode::ttmMemory);
    }
    // One past the last index yields null rather than a source.
    EXPECT_EQ(session->GetSource(count), nullptr);
    // The count is cached after the first enumeration: the log still shows a single MSG_GETFIRST.
    EXPECT_EQ(session->SourceCount(), count);  // no second enumeration
    EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST), 1);
  }
}

// Both before the library loads and after it loads with the manager still closed, the session
// answers from its own state. The empty log shows the manager was never called.
TEST_F(SimSession, AClosedManagerHasNoSourcesAndIsNotAsked) {
  EXPECT_EQ(session->SourceCount(), 0);
  ASSERT_TRUE(session->LoadLibrary());
  simtw_log_clear();
  EXPECT_EQ(session->SourceCount(), 0);
  EXPECT_EQ(session->GetSource(-1), nullptr);
  EXPECT_FALSE(session->EnumerateDevices());
  EXPECT_EQ(simtw_log_count(), 0);
}

// The session asks the manager for its default and maps the answer to a source index. With 3
// sources, 2 gives index 2, -1 gives index 0 and -2 gives none; with no sources there is none,
// whatever the answer.
TEST_F(SimSession, DefaultSourceLookup) {
  struct Case {
    int sources;
    int defaultIndex;  // as the manager answers
    int expected;      // -1 = none
  } cases[] = {{3, 2, 2}, {3, -1, 0}, {3, -2, -1}, {0, 0, -1}};
  for (const auto& c : cases) {
    session.reset();
    simtw_reset();
    simtw_set_source_count(c.sources);
    simtw_set_default_source(c.defaultIndex);
    NewSession();
    ASSERT_TRUE(session->LoadLibrary());
    ASSERT_TRUE(session->LoadSourceManager());
    // Index -1 asks for the default source rather than a position in the list.
    TTwainSource* s = session->GetSource(-1);
    if (c.expected < 0) {
      EXPECT_EQ(s, nullptr) << c.defaultIndex;
    } else {
      ASSERT_NE(s, nullptr) << c.defaultIndex;
      EXPECT_EQ(s->Index(), c.expected);
    }
  }
}

// SelectSource returns the index the user picked, or -1 when the simulated dialog is cancelled.
// Either way the dialog is not left marked as shown.
TEST_F(SimSession, UserSelection) {
  simtw_set_source_count(3);
  Open();
  simtw_set_user_select(1);
  EXPECT_EQ(session->SelectSource(), 1);
  simtw_set_user_select(-1);
  EXPECT_EQ(session->SelectSource(), -1);
  EXPECT_FALSE(session->SelectDialogDisplayed());
}

// The manager refuses to open. The failed open must leave no half-open state, so after unloading,
// the same session can open the manager and a source normally.
TEST_F(SimSession, ManagerThatFailsToOpenLeavesTheSessionReusable) {
  simtw_fail(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, 1, TWRC_FAILURE, TWCC_BUMMER);
  ASSERT_TRUE(session->LoadLibrary());
  EXPECT_FALSE(session->LoadSourceManager());
  EXPECT_FALSE(session->SourceManagerLoaded());
  EXPECT_EQ(session->SourceCount(), 0);
  EXPECT_TRUE(session->UnloadLibrary());
  Open();
  EXPECT_TRUE(OpenSource().Loaded());
}

// A forced unload closes the open source but sends no MSG_CLOSEDSM. It still clears the
// enumeration, so the next SourceCount asks the manager again.
TEST_F(SimSession, UnloadingClosesTheManagerUnlessForced) {
  Open();
  OpenSource();
  EXPECT_EQ(session->SourcesLoaded(), 1);
  simtw_log_clear();
  EXPECT_TRUE(session->UnloadSourceManager(true));
  EXPECT_FALSE(session->SourceManagerLoaded());
  EXPECT_EQ(session->SourcesLoaded(), 0);
  EXPECT_FALSE(session->HasEnumerated());
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS), 1);
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM), 0);
  EXPECT_TRUE(session->UnloadLibrary());

  // A new cycle on the same session; the unforced unload closes the manager.
  Open();
  // A second cycle on the same object shows that the forced unload left nothing behind that blocks
  // reopening.
  OpenSource();
  simtw_log_clear();
  // An unforced unload sends the manager exactly one MSG_CLOSEDSM.
  EXPECT_TRUE(session->UnloadSourceManager(false));
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM), 1);
  EXPECT_EQ(simtw_app_state(), 2);

  // A manager that refuses to close stays open, its sources are gone.
  ASSERT_TRUE(session->LoadSourceManager());
  // Enumerating again gives the failed close something to discard.
  ASSERT_EQ(session->SourceCount(), 1);
  simtw_fail(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, 1, TWRC_FAILURE, TWCC_BUMMER);
  // The refused close is reported as false. The enumeration is still cleared, while the manager
  // stays marked loaded.
  EXPECT_FALSE(session->UnloadSourceManager(false));
  EXPECT_TRUE(session->SourceManagerLoaded());
  EXPECT_FALSE(session->HasEnumerated());
  EXPECT_TRUE(session->UnloadLibrary());  // closes it now, and frees the module
  EXPECT_FALSE(session->LibraryLoaded());
  EXPECT_EQ(simtw_app_state(), 2);
}

// With the manager open but no source open, a raw message is not offered to any source (no
// MSG_PROCESSEVENT) and is counted as unhandled.
TEST_F(SimSession, MessagesWithoutAnOpenSourceGoToTheDefaultProcedure) {
  Open();
  simtw_log_clear();
  ASSERT_EQ(simtw_post_raw(0x1234, 1, 2), 1);
  // The message is posted, so it arrives only through the event loop that PumpUntil runs until the
  // condition holds.
  ASSERT_TRUE(PumpUntil([&] { return session->UnhandledMessages() == 1; }));
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT), 0);
}

// All 50 posts are finished before the join returns, so the pump only has to deliver them; the
// counter is read on this thread.
TEST_F(SimSession, MessagesPostedFromAnotherThreadArriveOnTheSessionThread) {
  Open();
  std::thread poster([] {
    for (int i = 0; i < 50; ++i) simtw_post_raw(0x1000 + static_cast<uint32_t>(i), 0, 0);
  });
  poster.join();
  ASSERT_TRUE(PumpUntil([&] { return session->UnhandledMessages() == 50; }));
}

TEST_F(SimSession, RoutingStopsAtTheFirstSourceThatTakesTheMessage) {
  // Managers that post notifications to the window: each enabled source is
  // asked with MSG_PROCESSEVENT.
  simtw_set_manager_mode(SIM_MANAGER_POSTING);
  simtw_set_source_count(2);
  Open();
  TTwainSource& a = OpenSource(0);
  TTwainSource& b = OpenSource(1);
  simtw_set_enable_mode(0, SIM_ENABLE_WAIT);
  simtw_set_enable_mode(1, SIM_ENABLE_WAIT);
  // Wait mode leaves both sources enabled, so both are candidates when the close request arrives.
  ASSERT_TRUE(a.EnableSource(false, false));
  ASSERT_TRUE(b.EnableSource(false, false));
  int cancels = 0;
  // The cancel callback receives the index of the source whose interface was closed; only source 1
  // is closed here.
  session->OnAcquireCancel = [&](TMarletTwain&, int index) {
    EXPECT_EQ(index, 1);
    ++cancels;
  };
  simtw_log_clear();
  // Closing source 1's simulated interface reaches the session as a posted notification in this
  // mode.
  ASSERT_TRUE(simtw_ui_close(1));
  ASSERT_TRUE(PumpUntil([&] { return cancels == 1; }));
  // Pairs of destination source Id and return code for each DAT_EVENT call, in call order.
  std::vector<std::pair<uint32_t, uint16_t>> events;
  for (const auto& e : SimLog()) {
    if (e.dat == DAT_EVENT) events.emplace_back(e.dest, e.rc);
  }
  // Source 0 is asked first and answers TWRC_NOTDSEVENT. Source 1 takes the message with
  // TWRC_DSEVENT, and no further call follows.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], std::make_pair(simtw_source_id(0), TWRC_NOTDSEVENT));
  EXPECT_EQ(events[1], std::make_pair(simtw_source_id(1), TWRC_DSEVENT));
  // Only the source that took the close request is disabled.
  EXPECT_FALSE(b.Enabled());
  EXPECT_TRUE(a.Enabled());
  // An unrelated message offered to the enabled source and refused.
  ASSERT_TRUE(simtw_post_raw(0x4321, 0, 0));
  ASSERT_TRUE(PumpUntil([&] { return session->UnhandledMessages() == 1; }));
}

// The default simulated manager reports TWAIN 2 and supplies memory itself. Opening a source then
// registers a callback, and that source's notifications skip MSG_PROCESSEVENT entirely.
TEST_F(SimSession, CallbackNotificationsGoStraightToTheirSource) {
  simtw_set_source_count(2);
  Open();
  EXPECT_TRUE(session->Twain2Manager());
  EXPECT_TRUE(session->Memory().FromManager());
  TTwainSource& a = OpenSource(0);
  TTwainSource& b = OpenSource(1);
  EXPECT_TRUE(a.CallbackRegistered());
  EXPECT_TRUE(b.CallbackRegistered());
  simtw_set_enable_mode(0, SIM_ENABLE_WAIT);
  simtw_set_enable_mode(1, SIM_ENABLE_WAIT);
  ASSERT_TRUE(a.EnableSource(false, false));
  ASSERT_TRUE(b.EnableSource(false, false));
  int cancels = 0;
  session->OnAcquireCancel = [&](TMarletTwain&, int index) {
    EXPECT_EQ(index, 1);
    ++cancels;
  };
  simtw_log_clear();
  // Here the same close request reaches source 1's callback directly instead of travelling as a
  // window message.
  ASSERT_TRUE(simtw_ui_close(1));
  ASSERT_TRUE(PumpUntil([&] { return cancels == 1; }));
  // No source is asked whether a message is its own.
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT), 0);
  EXPECT_FALSE(b.Enabled());
  EXPECT_TRUE(a.Enabled());
  EXPECT_EQ(simtw_source_state(1), 4);
  // Posted messages are not offered to sources that report by callback.
  ASSERT_TRUE(simtw_post_raw(0x4321, 0, 0));
  // With no source left to ask, the raw message goes straight to the unhandled count.
  ASSERT_TRUE(PumpUntil([&] { return session->UnhandledMessages() == 1; }));
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT), 0);
}

// ---- capabilities ------------------------------------------------------------

TEST_F(SimSession, SettersSendTheStandardContainerBytes) {
  Open();
  TTwainSource& s = OpenSource();
  const uint16_t three[] = {0, 1, 2};
  const TW_FIX32 dpis[] = {FloatToFix32(200), FloatToFix32(300)};
  // Each case pairs one setter with the exact capability, container form and raw container bytes
  // it must send.
  struct Case {
    const char* name;
    std::function<TCapabilityRet()> set;
    uint16_t cap;
    uint16_t conType;
    std::vector<uint8_t> raw;
  } cases[] = {
      {"duplex off",
       [&] { return s.SetImageDuplex(false); },
       CAP_DUPLEXENABLED,
       TWON_ONEVALUE,
       {6, 0, 0, 0, 0, 0}},
      {"duplex on",
       [&] { return s.SetImageDuplex(true); },
       CAP_DUPLEXENABLED,
       TWON_ONEVALUE,
       {6, 0, 1, 0, 0, 0}},
      {"feeder 0xFFFF",
       [&] { return s.SetFeederEnabled(0xFFFF); },
       CAP_FEEDERENABLED,
       TWON_ONEVALUE,
       {6, 0, 0xFF, 0xFF, 0, 0}},
      {"x resolution",
       [&] { return s.SetIXResolution(200); },
       ICAP_XRESOLUTION,
       TWON_ONEVALUE,
       {7, 0, 0xC8, 0, 0, 0}},
      {"pixel type",
       [&] { return s.SetIPixelType(TTwainPixelType::tbdRgb); },
       ICAP_PIXELTYPE,
       TWON_ONEVALUE,
       {4, 0, 2, 0, 0, 0}},
      {"brightness",
       [&] { return s.SetImageBrightness(-5); },
       ICAP_BRIGHTNESS,
       TWON_ONEVALUE,
       {7, 0, 0xFB, 0xFF, 0, 0}},
      {"rotation",
       [&] { return s.SetImageRotation(90); },
       ICAP_ROTATION,
       TWON_ONEVALUE,
       {7, 0, 90, 0, 0, 0}},
      {"units",
       [&] { return s.SetICapUnits(TTwainUnit::tuCentimeters); },
       ICAP_UNITS,
       TWON_ONEVALUE,
       {4, 0, 1, 0, 0, 0}},
      {"range",
       [&] { return s.SetRangeValue(ICAP_CONTRAST, TWTY_FIX32, 0xFF9C0000u, 100, 1, 7); },
       ICAP_CONTRAST,
       TWON_RANGE,
       {7, 0, 0, 0, 0x9C, 0xFF, 100, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}},
      {"enumeration",
       [&] {
         // The items are passed as pointers into the array above, one per listed value.
         return s.SetEnumerationValue(ICAP_PIXELTYPE, TWTY_UINT16, 1,
                                      {&three[0], &three[1], &three[2]});
       },
       ICAP_PIXELTYPE,
       TWON_ENUMERATION,
       {4, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0}},
      {"array",
       [&] {
         return s.SetArrayValue(ICAP_XRESOLUTION, TWTY_FIX32, {&dpis[0], &dpis[1]});
       },
       ICAP_XRESOLUTION,
       TWON_ARRAY,
       {7, 0, 2, 0, 0, 0, 0xC8, 0, 0, 0, 0x2C, 0x01, 0, 0}},
  };
  // The log must hold exactly one call per setter, so a setter that also read or reset the
  // capability would fail here. The bytes are compared whole.
  for (const auto& c : cases) {
    simtw_log_clear();
    EXPECT_EQ(c.set(), TCapabilityRet::crSuccess) << c.name;
    const auto log = SimLog();
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].cap, c.cap) << c.name;
    EXPECT_EQ(log[0].conType, c.conType) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(log[0].raw, log[0].raw + log[0].rawLength), c.raw) << c.name;
  }
  // The simulated source keeps what was set: the units case left centimetres current, and the
  // value read back matches what that case sent.
  uint32_t raw = 0;
  ASSERT_TRUE(simtw_get_cap_current(0, ICAP_UNITS, &raw));
  EXPECT_EQ(raw, 1u);
}

// Every item type is sent as a two-item array built from the same 1026 'A' bytes, which is enough
// for the widest type. Each logged container must therefore carry exactly two items of its type's
// size.
TEST_F(SimSession, TheManagerLogsTheWholeContainerOfEveryItemType) {
  Open();
  TTwainSource& s = OpenSource();
  // Item bytes of each type as the protocol lays them out.
  const struct {
    uint16_t type;
    std::size_t size;
  } kTypes[] = {{TWTY_INT8, 1},     {TWTY_INT16, 2},      {TWTY_INT32, 4},    {TWTY_UINT8, 1},
                {TWTY_UINT16, 2},   {TWTY_UINT32, 4},     {TWTY_BOOL, 2},     {TWTY_FIX32, 4},
                {TWTY_FRAME, 16},   {TWTY_STR32, 34},     {TWTY_STR64, 66},   {TWTY_STR128, 130},
                {TWTY_STR255, 256}, {TWTY_STR1024, 1026}, {TWTY_UNI512, 1024}};
  const std::vector<uint8_t> item(1026, 'A');
  for (const auto& t : kTypes) {
    simtw_log_clear();
    // The serial number is a STR32: the source refuses the other types, and
    // the log holds what was sent either way.
    s.SetArrayValue(0x9214, t.type, {item.data(), item.data()});
    const auto log = SimLog();  // the set, then the status query of a refusal
    ASSERT_FALSE(log.empty()) << t.type;
    ASSERT_EQ(log[0].msg, MSG_SET) << t.type;
    // Six bytes ahead of the two items: for TWTY_STR32 that is 6 + 2 * 34 = 74 bytes. The last of
    // them, index 73, must still be 'A', which shows the whole second item was copied.
    ASSERT_EQ(log[0].rawLength, 6 + 2 * t.size) << t.type;
    EXPECT_EQ(log[0].raw[6 + 2 * t.size - 1], 'A') << t.type;
  }
}

TEST_F(SimSession, GettersReadEveryContainerForm) {
  // Configured before the source opens: brightness as a range with a fractional step and current
  // value, Y resolution as an array.
  simtw_set_cap_range(0, ICAP_BRIGHTNESS, -100, 100, 0.5, 0, 12.5);
  simtw_set_cap_container(0, ICAP_YRESOLUTION, TWON_ARRAY);
  Open();
  TTwainSource& s = OpenSource();
  uint16_t type = 0;
  std::string value, min, max, step, def, cur;
  EXPECT_EQ(s.GetOneValue(CAP_DUPLEXENABLED, type, value), TCapabilityRet::crSuccess);
  EXPECT_EQ(type, TWTY_BOOL);
  EXPECT_EQ(value, "0");
  EXPECT_EQ(s.GetOneValue(0x9214, type, value), TCapabilityRet::crSuccess);
  EXPECT_EQ(value, "SIM-000123");
  EXPECT_EQ(s.GetRangeValue(ICAP_BRIGHTNESS, type, min, max, step, def, cur),
            TCapabilityRet::crSuccess);
  // Range values come back as text with one decimal, so -100 reads "-100.0".
  EXPECT_EQ(std::vector<std::string>({min, max, step, def, cur}),
            std::vector<std::string>({"-100.0", "100.0", "0.5", "0.0", "12.5"}));
  std::vector<std::string> list;
  int current = -1, deflt = -1;
  // current is the position of the current item in the list; the pixel type starts at the first
  // item.
  EXPECT_EQ(s.GetEnumerationValue(ICAP_PIXELTYPE, type, list, current, deflt),
            TCapabilityRet::crSuccess);
  EXPECT_EQ(list, std::vector<std::string>({"0", "1", "2", "3"}));
  EXPECT_EQ(current, 0);
  EXPECT_EQ(s.GetArrayValue(ICAP_YRESOLUTION, type, list), TCapabilityRet::crSuccess);
  EXPECT_EQ(list.size(), 6u);
  EXPECT_EQ(list[2], "200.0");
  EXPECT_EQ(s.GetOneValue(ICAP_PIXELTYPE, type, value, TRetrieveCap::rcGetCurrent),
            TCapabilityRet::crSuccess);

  double dpi = 0;
  std::vector<double> dpis;
  // The X resolution keeps its default container, which yields a current value of 200 together
  // with the six allowed values.
  EXPECT_EQ(s.GetIXResolution(dpi, dpis), TCapabilityRet::crSuccess);
  EXPECT_EQ(dpi, 200);
  EXPECT_EQ(dpis.size(), 6u);
  EXPECT_EQ(s.GetIYResolution(dpi, dpis), TCapabilityRet::crSuccess);
  EXPECT_EQ(dpi, 0);  // an array names no current value
  TTwainUnit unit;
  std::vector<TTwainUnit> units;
  // Units come back as enums: inches current, three allowed.
  EXPECT_EQ(s.GetICapUnits(unit, units), TCapabilityRet::crSuccess);
  EXPECT_EQ(unit, TTwainUnit::tuInches);
  EXPECT_EQ(units, std::vector<TTwainUnit>(
                       {TTwainUnit::tuInches, TTwainUnit::tuCentimeters, TTwainUnit::tuPixels}));
  int depth = 0;
  std::vector<int> depths;
  EXPECT_EQ(s.GetIBitDepth(depth, depths), TCapabilityRet::crSuccess);
  EXPECT_EQ(depths, std::vector<int>({1, 2, 4, 8, 24}));
  EXPECT_EQ(depth, 1);
  // Asking for the default instead of the current value gives the same depth here.
  EXPECT_EQ(s.GetIBitDepth(depth, depths, TRetrieveCap::rcGetDefault), TCapabilityRet::crSuccess);
  EXPECT_EQ(depth, 1);
  bool flag = false;
  EXPECT_EQ(s.GetUIControllable(flag), TCapabilityRet::crSuccess);
  EXPECT_TRUE(flag);  // the source answers 0xFFFF
  EXPECT_EQ(s.GetFeederLoaded(flag), TCapabilityRet::crSuccess);
  EXPECT_TRUE(flag);
  double width = 0;
  EXPECT_EQ(s.GetIPhysicalWidth(width), TCapabilityRet::crSuccess);
  EXPECT_EQ(width, 8.5);
  int count = 0;
  EXPECT_EQ(s.GetCapXferCount(count), TCapabilityRet::crSuccess);
  EXPECT_EQ(count, -1);
  TTwainPixelFlavor flavor;
  std::vector<TTwainPixelFlavor> flavors;
  // The vanilla flavour that was set is read back. A reset then restores the source's own default,
  // chocolate, so reset does not just return the last value set.
  ASSERT_EQ(s.SetIPixelFlavor(TTwainPixelFlavor::tpfVanilla), TCapabilityRet::crSuccess);
  EXPECT_EQ(s.GetIPixelFlavor(flavor, flavors), TCapabilityRet::crSuccess);
  EXPECT_EQ(flavor, TTwainPixelFlavor::tpfVanilla);
  EXPECT_EQ(s.GetIPixelFlavor(flavor, flavors, TRetrieveCap::rcReset), TCapabilityRet::crSuccess);
  EXPECT_EQ(flavor, TTwainPixelFlavor::tpfChocolate);
}

TEST_F(SimSession, FailuresMapToCapabilityResults) {
  Open();
  TTwainSource& s = OpenSource();
  // Each case maps a condition code from a refused set to a result; both TWCC_CAPBADOPERATION and
  // TWCC_BADVALUE give crBadOperation.
  struct Case {
    uint16_t cc;
    TCapabilityRet expected;
  } cases[] = {
      {TWCC_LOWMEMORY, TCapabilityRet::crLowMemory},
      {TWCC_SEQERROR, TCapabilityRet::crInvalidState},
      {TWCC_CAPUNSUPPORTED, TCapabilityRet::crUnsupported},
      {TWCC_CAPBADOPERATION, TCapabilityRet::crBadOperation},
      {TWCC_CAPSEQERROR, TCapabilityRet::crDependencyError},
      {TWCC_BADVALUE, TCapabilityRet::crBadOperation},
  };
  for (const auto& c : cases) {
    simtw_reject_cap(0, CAP_INDICATORS, c.cc);
    EXPECT_EQ(s.SetIndicators(true), c.expected) << c.cc;
  }
  // A code of 0 lifts the rejection, after which the same setter succeeds.
  simtw_reject_cap(0, CAP_INDICATORS, 0);
  EXPECT_EQ(s.SetIndicators(true), TCapabilityRet::crSuccess);
  uint16_t type;
  std::string value;
  // A capability the source does not know is reported as unsupported.
  EXPECT_EQ(s.GetOneValue(0x7777, type, value), TCapabilityRet::crUnsupported);
  const uint16_t bogus = 9;
  // 9 lies outside the pixel types the source lists (0 to 3, as the getters test reads), so the
  // set is refused as a bad operation.
  EXPECT_EQ(s.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, &bogus), TCapabilityRet::crBadOperation);

  // The wrong container: refused, and the handle freed (LeakSanitizer watches).
  simtw_set_cap_container(0, CAP_DUPLEXENABLED, TWON_ARRAY);
  // A one-value read of a capability answered as an array is refused as a container mismatch.
  EXPECT_EQ(s.GetOneValue(CAP_DUPLEXENABLED, type, value), TCapabilityRet::crInvalidContainer);
  // With the X resolution given as one value, GetIXResolution reports unsupported rather than a
  // container error, while the physical width still reads normally with its own container.
  simtw_set_cap_container(0, ICAP_XRESOLUTION, TWON_ONEVALUE);
  double dpi;
  std::vector<double> dpis;
  EXPECT_EQ(s.GetIXResolution(dpi, dpis), TCapabilityRet::crUnsupported);
  bool flag;
  EXPECT_EQ(s.GetIPhysicalWidth(dpi), TCapabilityRet::crSuccess);
  // A Boolean answered as a range is a container mismatch.
  simtw_set_cap_container(0, CAP_UICONTROLLABLE, TWON_RANGE);
  EXPECT_EQ(s.GetUIControllable(flag), TCapabilityRet::crInvalidContainer);

  // Threshold only after the reduction was accepted.
  simtw_reject_cap(0, ICAP_BITDEPTHREDUCTION, TWCC_CAPUNSUPPORTED);
  // Cleared so only this attempt's sets are counted. With the reduction refused, only that one
  // MSG_SET goes out and the threshold is never sent.
  simtw_log_clear();
  EXPECT_EQ(s.SetImageBWThreshold(100), TCapabilityRet::crUnsupported);
  EXPECT_EQ(CountCalls(DG_CONTROL, DAT_CAPABILITY, MSG_SET), 1);
  simtw_reject_cap(0, ICAP_BITDEPTHREDUCTION, 0);
  // Once the reduction is accepted, the threshold follows and the source holds 100 as current.
  EXPECT_EQ(s.SetImageBWThreshold(100), TCapabilityRet::crSuccess);
  uint32_t raw = 0;
  ASSERT_TRUE(simtw_get_cap_current(0, ICAP_THRESHOLD, &raw));
  EXPECT_EQ(raw, 100u);

  // A closed source is not asked at all.
  ASSERT_TRUE(s.UnloadSource());
  // Every call below must fail from the session's own state; the empty log at the end shows none
  // reached the manager.
  simtw_log_clear();
  EXPECT_EQ(s.SetImageDuplex(true), TCapabilityRet::crInvalidState);
  EXPECT_EQ(s.GetOneValue(CAP_DUPLEXENABLED, type, value), TCapabilityRet::crInvalidState);
  EXPECT_EQ(s.SetImagelayoutFrame(0, 0, 8.5, 11), TCapabilityRet::crInvalidState);
  EXPECT_FALSE(s.SetupFileTransfer("/x.bmp", TTwainFormat::tfBMP));
  EXPECT_EQ(s.GetReturnStatus(), 0);
  // A closed source reports 32767 pending transfers, not 0.
  EXPECT_EQ(s.PendingXfers(), 32767);
  EXPECT_EQ(simtw_log_count(), 0);
}

TEST_F(SimSession, OneValueReadsTakeAnEnumerationsCurrentItem) {
  // TWAIN 2 sources answer MSG_GET of Booleans and single values with an
  // enumeration of the allowed values.
  for (uint16_t cap : {CAP_UICONTROLLABLE, CAP_FEEDERLOADED, CAP_FEEDERENABLED, CAP_AUTOFEED,
                       CAP_XFERCOUNT, ICAP_PHYSICALWIDTH}) {
    // Every one-value getter below must cope with these capabilities arriving as enumerations,
    // taking the enumeration's current item.
    simtw_set_cap_container(0, cap, TWON_ENUMERATION);
  }
  Open();
  TTwainSource& s = OpenSource();
  bool flag = false;
  EXPECT_EQ(s.GetUIControllable(flag), TCapabilityRet::crSuccess);
  EXPECT_TRUE(flag);
  // Feeder enabled set to 0 reads back as false, so the current item follows the set instead of
  // staying at a fixed entry.
  ASSERT_EQ(s.SetFeederEnabled(0), TCapabilityRet::crSuccess);
  EXPECT_EQ(s.GetFeederEnabled(flag), TCapabilityRet::crSuccess);
  EXPECT_FALSE(flag);
  EXPECT_EQ(s.GetFeederLoaded(flag), TCapabilityRet::crSuccess);
  EXPECT_TRUE(flag);
  EXPECT_EQ(s.GetAutofeed(flag), TCapabilityRet::crSuccess);
  EXPECT_TRUE(flag);
  int count = 0;
  EXPECT_EQ(s.GetCapXferCount(count), TCapabilityRet::crSuccess);
  EXPECT_EQ(count, -1);
  double width = 0;
  EXPECT_EQ(s.GetIPhysicalWidth(width), TCapabilityRet::crSuccess);
  EXPECT_EQ(width, 8.5);
  // The current item, not the first: pixel types 0..3 with RGB current.
  ASSERT_EQ(s.SetIPixelType(TTwainPixelType::tbdRgb), TCapabilityRet::crSuccess);
  uint16_t type = 0;
  std::string value;
  // type is the enumeration's item type, and value is its current item 2, not the first item 0.
  EXPECT_EQ(s.GetOneValue(ICAP_PIXELTYPE, type, value), TCapabilityRet::crSuccess);
  EXPECT_EQ(type, TWTY_UINT16);
  EXPECT_EQ(value, "2");
}

TEST_F(SimSession, EnablingNegotiatesTheMechanismFirst) {
  Open();
  TTwainSource& s = OpenSource();
  simtw_set_enable_mode(0, SIM_ENABLE_WAIT);
  simtw_log_clear();
  // With these arguments, enabling first sets ICAP_XFERMECH to memory transfer and only then sends
  // MSG_ENABLEDS, giving exactly two logged calls in that order.
  ASSERT_TRUE(s.EnableSource(false, true));
  auto log = SimLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].cap, ICAP_XFERMECH);
  EXPECT_EQ(std::vector<uint8_t>(log[0].raw, log[0].raw + log[0].rawLength),
            (std::vector<uint8_t>{4, 0, TWSX_MEMORY, 0, 0, 0}));
  EXPECT_EQ(log[1].msg, MSG_ENABLEDS);
  // In wait mode no transfer is pending yet right after the enable.
  EXPECT_EQ(s.PendingXfers(), 0);
  ASSERT_TRUE(s.DisableSource());

  // A refused enable leaves the source disabled and usable.
  simtw_fail(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, 1, TWRC_FAILURE, TWCC_BUMMER);
  // The manager refuses MSG_ENABLEDS. The source reports not enabled, and disabling it still
  // succeeds.
  EXPECT_FALSE(s.EnableSource(true, true));
  EXPECT_FALSE(s.Enabled());
  EXPECT_TRUE(s.DisableSource());
  // So does a refused mechanism for a memory transfer.
  simtw_reject_cap(0, ICAP_XFERMECH, TWCC_BADVALUE);
  // A rejected transfer mechanism makes the enable fail and likewise leaves the source disabled.
  EXPECT_FALSE(s.EnableSource(true, true));
  EXPECT_FALSE(s.Enabled());
  simtw_reject_cap(0, ICAP_XFERMECH, 0);
  // With the rejection lifted, check-status mode and no pages queued, the enable succeeds.
  // Unloading straight afterwards must still close the source, which the simulator's state then
  // shows.
  simtw_set_enable_mode(0, SIM_ENABLE_CHECKSTATUS);
  simtw_set_pages(0, nullptr, 0);
  EXPECT_TRUE(s.EnableSource(true, true));
  EXPECT_TRUE(s.UnloadSource());
  EXPECT_EQ(simtw_source_state(0), 3);
}

}  // namespace
}  // namespace pagrin
