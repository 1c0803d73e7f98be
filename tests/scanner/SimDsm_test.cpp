// The simulated manager itself, driven through DSM_Entry directly: where it
// behaves as the TWAIN 2 manager on Linux does (parents, DF_DSM2,
// DAT_ENTRYPOINT, callbacks, parked messages, nested calls), and the TIFF files
// its virtual scanner hands over, checked with libtiff's tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SimTwain.h"
#include "TwainImageImport.h"
#include "TwainProtocol.h"
#include "support/TestSupport.h"

extern "C" pagrin::twain::TW_UINT16 DSM_Entry(pagrin::twain::TW_IDENTITY* origin,
                                              pagrin::twain::TW_IDENTITY* dest,
                                              pagrin::twain::TW_UINT32 dg,
                                              pagrin::twain::TW_UINT16 dat,
                                              pagrin::twain::TW_UINT16 msg,
                                              pagrin::twain::TW_MEMREF data);

namespace pagrin {
namespace {

using namespace twain;

// An application talking to the manager without our session in between.
class RawApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    simtw_reset();
    app.ProtocolMajor = 2;
    app.ProtocolMinor = 4;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    std::strcpy(app.ProductName, "raw test");
  }
  void TearDown() override { simtw_reset(); }

  uint16_t Manager(uint16_t dat, uint16_t msg, void* data) {
    return DSM_Entry(&app, nullptr, DG_CONTROL, dat, msg, data);
  }
  uint16_t Source(uint32_t dg, uint16_t dat, uint16_t msg, void* data) {
    return DSM_Entry(&app, &source, dg, dat, msg, data);
  }
  // Manager open (no parent) and the first source open.
  void OpenSource() {
    ASSERT_EQ(Manager(DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    ASSERT_EQ(Manager(DAT_IDENTITY, MSG_GETFIRST, &source), TWRC_SUCCESS);
    ASSERT_EQ(Manager(DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  }
  uint16_t Register(DSMENTRYPROC proc) {
    TW_CALLBACK2 cb{};
    std::memcpy(&cb.CallBackProc, &proc, sizeof proc);
    return Source(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &cb);
  }
  uint16_t Enable() {
    TW_USERINTERFACE ui{};  // no parent
    return Source(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  }

  TW_IDENTITY app{};
  TW_IDENTITY source{};
};

TEST_F(RawApplication, ListsSourcesByProductName) {
  auto names = [this] {
    std::vector<std::string> out;
    EXPECT_EQ(Manager(DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    TW_IDENTITY id{};
    for (uint16_t rc = Manager(DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = Manager(DAT_IDENTITY, MSG_GETNEXT, &id)) {
      out.emplace_back(id.ProductName);
    }
    EXPECT_EQ(Manager(DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
    return out;
  };
  const char* const lineup[] = {"Founder D3570C", "TWAIN2 FreeImage Software Scanner"};
  simtw_set_sources(lineup, 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"Founder D3570C",
                                               "TWAIN2 FreeImage Software Scanner"}));
  EXPECT_EQ(simtw_source_id(1), 0x101u);
  ::setenv("PAGRIN_SIM_SOURCES", "Founder GI3000;WIA-Founder GI5000;G7120", 1);
  simtw_reset();
  ::unsetenv("PAGRIN_SIM_SOURCES");
  EXPECT_EQ(names(), (std::vector<std::string>{"Founder GI3000", "WIA-Founder GI5000", "G7120"}));
  simtw_reset();
  EXPECT_EQ(names(), std::vector<std::string>{"Virtual Scanner"});
  EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
}

TEST_F(RawApplication, OpensWithoutAParentAndOffersItsMemoryToTwain2Applications) {
  TW_ENTRYPOINT entry{};
  entry.Size = sizeof entry;
  // An application that does not declare DF_APP2 gets no DF_DSM2 and no entry point.
  app.SupportedGroups = DG_CONTROL | DG_IMAGE;
  ASSERT_EQ(Manager(DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(app.SupportedGroups & DF_DSM2, 0u);
  EXPECT_EQ(Manager(DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_FAILURE);
  ASSERT_EQ(Manager(DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);

  app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  ASSERT_EQ(Manager(DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
  EXPECT_NE(app.SupportedGroups & DF_DSM2, 0u);
  ASSERT_EQ(Manager(DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_SUCCESS);
  const DSM_MEMALLOCATE allocate = entry.DSM_MemAllocate;  // packed field: read by value
  ASSERT_NE(allocate, nullptr);
  TW_HANDLE h = allocate(16);
  EXPECT_EQ(simtw_live_handles(), 1);
  EXPECT_EQ(entry.DSM_MemLock(h), h);
  entry.DSM_MemUnlock(h);
  entry.DSM_MemFree(h);
  EXPECT_EQ(simtw_live_handles(), 0);
  EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();

  // An older manager wants the application's window.
  simtw_reset();
  simtw_set_manager_mode(SIM_MANAGER_POSTING);
  EXPECT_EQ(Manager(DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_FAILURE);
  EXPECT_EQ(simtw_violations(), 1);
}

// What the callback saw, and what a call from inside it answered.
struct Seen {
  static inline std::vector<uint16_t> messages;
  static inline uint16_t nestedRc = 0;
  static inline TW_IDENTITY app{}, source{};
};

TW_UINT16 RecordingCallback(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                            TW_UINT16 msg, TW_MEMREF) {
  EXPECT_EQ(dg, DG_CONTROL);
  EXPECT_EQ(dat, DAT_NULL);
  Seen::messages.push_back(msg);
  Seen::source = *origin;
  Seen::app = *dest;
  return TWRC_SUCCESS;
}

// A callback that calls back into the source at once, as an application must not.
TW_UINT16 NestingCallback(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32, TW_UINT16,
                          TW_UINT16 msg, TW_MEMREF) {
  Seen::messages.push_back(msg);
  TW_PENDINGXFERS pending{};
  Seen::nestedRc = DSM_Entry(dest, origin, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending);
  return TWRC_SUCCESS;
}

TEST_F(RawApplication, NotifiesThroughTheCallbackInsideEnableAndParksWithoutOne) {
  Seen::messages.clear();
  OpenSource();
  // Without a callback the notification is parked until the application polls.
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(simtw_source_state(0), 6);
  EXPECT_EQ(simtw_parked(0), 1);
  TW_EVENT ev{};
  EXPECT_EQ(Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_DSEVENT);
  EXPECT_EQ(ev.TWMessage, MSG_XFERREADY);
  EXPECT_EQ(Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
  // The source waits for its transfer: it cannot be disabled before a reset.
  TW_USERINTERFACE ui{};
  EXPECT_EQ(Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
  EXPECT_EQ(simtw_violations(), 1);
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  ASSERT_EQ(Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

  // Registered only while the source is open and not enabled; then the
  // callback runs before MSG_ENABLEDS returns, with the source as origin.
  ASSERT_EQ(Register(&RecordingCallback), TWRC_SUCCESS);
  ASSERT_EQ(Enable(), TWRC_SUCCESS);
  EXPECT_EQ(Seen::messages, std::vector<uint16_t>{MSG_XFERREADY});
  EXPECT_EQ(uint32_t{Seen::source.Id}, simtw_source_id(0));
  EXPECT_EQ(uint32_t{Seen::app.Id}, uint32_t{app.Id});
  EXPECT_EQ(Register(&RecordingCallback), TWRC_FAILURE);  // in state 6
  EXPECT_EQ(simtw_violations(), 2);
}

TEST_F(RawApplication, RefusesCallsFromInsideTheCallbackFromProtocol22On) {
  struct Case {
    uint16_t minor;
    uint16_t rc;
  } cases[] = {{1, TWRC_SUCCESS}, {2, TWRC_FAILURE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minor);
    simtw_reset();
    Seen::messages.clear();
    app.ProtocolMinor = c.minor;
    OpenSource();
    ASSERT_EQ(Register(&NestingCallback), TWRC_SUCCESS);
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    EXPECT_EQ(Seen::messages, std::vector<uint16_t>{MSG_XFERREADY});
    EXPECT_EQ(Seen::nestedRc, c.rc);
    EXPECT_EQ(simtw_violations(), c.rc == TWRC_SUCCESS ? 0 : 1) << simtw_last_violation();
  }
  TW_STATUS status{};
  ASSERT_EQ(Source(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  EXPECT_EQ(status.ConditionCode, TWCC_SEQERROR);
}

TEST_F(RawApplication, AnswersBooleansWithEnumerationsAndTakesA16BitTransferCount) {
  TW_ENTRYPOINT entry{};
  entry.Size = sizeof entry;
  OpenSource();
  ASSERT_EQ(Manager(DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_SUCCESS);
  auto get = [&](uint16_t cap, uint16_t msg) {
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(Source(DG_CONTROL, DAT_CAPABILITY, msg, &c), TWRC_SUCCESS);
    const uint16_t con = c.ConType;
    const auto* p = static_cast<uint8_t*>(c.hContainer);
    // An enumeration of two BOOL items, or one value.
    std::vector<uint8_t> bytes(p, p + (con == TWON_ENUMERATION ? 18 : 6));
    entry.DSM_MemFree(c.hContainer);
    return std::make_pair(con, bytes);
  };
  // BOOL 0 and 1, current index 1 (the feeder is loaded).
  const auto [con, bytes] = get(CAP_FEEDERLOADED, MSG_GET);
  EXPECT_EQ(con, TWON_ENUMERATION);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{6, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(get(CAP_FEEDERLOADED, MSG_GETCURRENT).first, TWON_ONEVALUE);

  // CAP_XFERCOUNT (TWTY_INT16) set with a TWTY_UINT16 item.
  TW_HANDLE h = entry.DSM_MemAllocate(6);
  const uint8_t count[] = {4, 0, 3, 0};
  std::memcpy(h, count, sizeof count);
  TW_CAPABILITY c{CAP_XFERCOUNT, TWON_ONEVALUE, h};
  EXPECT_EQ(Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c), TWRC_SUCCESS);
  entry.DSM_MemFree(h);
  uint32_t raw = 0;
  ASSERT_TRUE(simtw_get_cap_current(0, CAP_XFERCOUNT, &raw));
  EXPECT_EQ(raw, 3u);
  EXPECT_EQ(simtw_live_handles(), 0);
  EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
}

// ---- the virtual scanner's TIFF files --------------------------------------------

TEST(SimTiff, NativeTiffFilesAreReadAlikeByLibtiffAndByUs) {
  simtw_reset();
  test::TempDir dir;
  struct Case {
    SimPage page;
    uint16_t compression;
    int bigEndian;
    const char* info;
    int depth = 8;  // ICAP_BITDEPTH: grey comes at 2 or 4 bits when it says so
  } cases[] = {
      {{1003, 41, SIM_PAGE_BW, 300, 0, 0}, SIM_TIFF_G4, 0, "CCITT Group 4"},
      {{1003, 41, SIM_PAGE_BW, 300, 0, 0}, SIM_TIFF_PACKBITS, 1, "PackBits"},
      {{301, 29, SIM_PAGE_GREY, 200, 0, 0}, SIM_TIFF_LZW, 0, "LZW"},
      {{301, 29, SIM_PAGE_GREY, 200, 0, 0}, SIM_TIFF_LZW, 0, "Bits/Sample: 4", 4},
      {{301, 29, SIM_PAGE_GREY, 200, 0, 0}, SIM_TIFF_PACKBITS, 1, "Bits/Sample: 2", 2},
      {{301, 29, SIM_PAGE_RGB, 200, 0, 0}, SIM_TIFF_LZW, 1, "LZW"},
      {{301, 29, SIM_PAGE_RGB, 200, 0, 0}, SIM_TIFF_NONE, 0, "None"},
      {{37, 19, SIM_PAGE_PALETTE, 200, 0, 0}, SIM_TIFF_PACKBITS, 0, "palette color"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    const std::string file = (dir / ("page" + std::to_string(n) + ".tif")).string();
    const std::string plain = (dir / ("plain" + std::to_string(n) + ".tif")).string();
    const std::string reference = (dir / ("reference" + std::to_string(n) + ".tif")).string();
    ++n;
    simtw_set_cap_current(0, ICAP_BITDEPTH, static_cast<uint32_t>(c.depth));
    simtw_set_native_format(0, SIM_NATIVE_TIFF, c.compression, c.bigEndian, 0);
    ASSERT_TRUE(simtw_write_native(0, &c.page, file.c_str()));
    const auto info = test::RunCommand("tiffinfo '" + file + "' 2>&1");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find(c.info), std::string::npos) << info.output;
    // libtiff decodes it to the pixels of the same page written uncompressed
    // (both copied by tiffcp into the same uncompressed single-strip form).
    simtw_set_native_format(0, SIM_NATIVE_TIFF, SIM_TIFF_NONE, 0, 100000);
    ASSERT_TRUE(simtw_write_native(0, &c.page, reference.c_str()));
    auto normalize = [](const std::string& from, const std::string& to) {
      const auto copy =
          test::RunCommand("tiffcp -c none -r 100000 -L '" + from + "' '" + to + "' 2>&1");
      EXPECT_EQ(copy.exitCode, 0) << copy.output;
      EXPECT_EQ(copy.output, "");  // no warnings
    };
    normalize(file, plain);
    normalize(reference, reference + ".plain");
    const auto cmp = test::RunCommand("tiffcmp '" + reference + ".plain' '" + plain + "' 2>&1");
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output;
    EXPECT_EQ(cmp.output, "");
    // And so do we.
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::ifstream inRef(reference, std::ios::binary);  // our writer's uncompressed file
    const std::vector<uint8_t> refBytes{std::istreambuf_iterator<char>(inRef), {}};
    Bitmap ours, expected;
    ASSERT_TRUE(ImportTiff(bytes, ours).ok);
    ASSERT_TRUE(ImportTiff(refBytes, expected).ok);
    EXPECT_TRUE(Bitmap::SamePixels(ours, expected));
  }
  simtw_reset();
}

}  // namespace
}  // namespace pagrin
