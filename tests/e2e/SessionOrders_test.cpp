// A host runs scan sessions in any order and number, and its process still
// ends normally: whatever Qt set up during the sessions, the library's
// teardown at exit never touches Qt state that exit has already destroyed.
// Between the host's calls no thread runs in the process but those of Qt's
// platform plugin.
//
// Which Qt state exists, and when it was made, depends on the sessions a
// process has run, first of all on its first one. So each order runs in a
// host process of its own: a case starts this program again with the order's
// name, the child runs the order's sessions one after the other (each answer
// checked, each saved file checked by the outside tools, the threads checked
// after each call) and the case expects the child to end with status 0 (a
// crash at exit, or a leak the sanitizers find then, ends it otherwise).
//
// CTest runs the orders offscreen and on an X display of their own (Xvfb,
// Qt's xcb platform), where Qt's platform threads run through every session
// and into exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "HostSessionTestSupport.h"

namespace pagrin::test {
namespace {

namespace fs = std::filesystem;

// What the operator does in a session.
enum class Kind {
  kCloseUnscanned,  // closes the window at once (821)
  kAbandon,         // scans a page and closes, giving it up (820)
  kDigest,          // scans and saves in digest mode (000); the host then signs the digest
  kTwoTypeDigests,  // scans into two document types, saves their digests (000); the host
                    // then signs both in one sign request
  kLocalSave,       // scans and saves signed with the card (000)
};

struct Order {
  const char* name;
  std::vector<Kind> sessions;
};

// Cases are named by their order.
void PrintTo(const Order& order, std::ostream* os) {
  *os << order.name;
}

using enum Kind;
const std::vector<Order> kOrders{
    {"CloseThenDigest", {kCloseUnscanned, kDigest}},
    {"CloseThenLocalSave", {kCloseUnscanned, kLocalSave}},
    {"AbandonThenDigest", {kAbandon, kDigest}},
    {"LongMixedSeries",
     {kCloseUnscanned, kCloseUnscanned, kAbandon, kDigest, kLocalSave, kCloseUnscanned, kDigest,
      kAbandon, kAbandon, kLocalSave, kLocalSave, kCloseUnscanned, kDigest, kDigest, kAbandon,
      kCloseUnscanned}},
    {"TwoTypeDigestsThenSign", {kTwoTypeDigests}},
};

// The child's order is named by this variable.
constexpr const char* kOrderVariable = "PAGRIN_SESSION_ORDER";
constexpr const char* kChildTest = "SessionOrderProcess.DISABLED_RunsTheOrderItIsGiven";

// --- one session of each kind ------------------------------------------------------------

void CloseUnscanned(int serial, const fs::path& folder) {
  const std::string request = GbkRequest(ListRequest("1", folder, "ORD", kTypes));
  auto a = Session(kStart + "click btnCloseMnu\n",
                   [&] { return Lib().qbDoScan(serial, request.c_str()); });
  EXPECT_EQ(a->code, "821") << a->text;
}

void Abandon(int serial, const fs::path& folder) {
  Pages({Page(SIM_PAGE_BW, 300)});
  const std::string request = GbkRequest(ListRequest("1", folder, "ORD", kTypes));
  auto a = Session(kStart + ScanSteps(1, false) + kCloseAbandoning,
                   [&] { return Lib().qbDoScan(serial, request.c_str()); });
  EXPECT_EQ(a->code, "820") << a->text;
  EXPECT_TRUE(PdfsIn(folder).empty());
}

// The digest of the session's one document type, then the host's signature
// value written into it by a sign request.
void DigestThenSign(const fs::path& folder) {
  Pages({Page(SIM_PAGE_BW, 300), Page(SIM_PAGE_GREY, 300)});
  const std::string request = GbkRequest(ListRequest("1", folder, "ORD", {kTypes[0]}));
  auto a = Session(kStart + ScanSteps(2, false) + kSaveDigests,
                   [&] { return Lib().doScan(request.c_str()); });
  EXPECT_EQ(a->code, "000") << a->text;
  const std::string digest =
      a->data.child("filetypelist").first_child().attribute("digest").value();
  ASSERT_TRUE(std::regex_match(digest, std::regex("[0-9A-F]{40}"))) << a->text;
  const fs::path file = folder / "signed.pdf";
  const std::string sign = "<req><filename>ORD</filename><signedPdfPath>" + file.string() +
                           "</signedPdfPath><sign>" + SignDigest(digest) + "</sign></req>";
  auto written = ReadAnswer(Lib().doSign(GbkRequest(sign).c_str()));
  EXPECT_EQ(written->code, "000") << written->text;
  CheckSignedPdf(file, 2, digest);
}

// The digests of two document types scanned in one session, then the host's
// signature values written into both by one sign request (its list form).
void TwoTypeDigestsThenSign(const fs::path& folder) {
  Pages({Page(SIM_PAGE_BW, 300), Page(SIM_PAGE_GREY, 300)});
  const std::string request = GbkRequest(ListRequest("1", folder, "ORD", kTypes));
  auto a = Session(kStart + ScanSteps(2, false) + "click Pnl_1\n" + ScanSteps(2, true) +
                       kSaveDigests,
                   [&] { return Lib().doScan(request.c_str()); });
  EXPECT_EQ(a->code, "000") << a->text;
  std::vector<std::string> digests;
  for (pugi::xml_node t : a->data.child("filetypelist").children())
    digests.push_back(t.attribute("digest").value());
  ASSERT_EQ(digests.size(), kTypes.size()) << a->text;
  std::string rows;
  std::vector<fs::path> files;  // the default names, in the order PdfsIn sorts them
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    ASSERT_TRUE(std::regex_match(digests[i], std::regex("[0-9A-F]{40}"))) << a->text;
    rows += "<t filetypecode=\"" + kTypes[i].code + "\" filetype=\"" + kTypes[i].name +
            "\" signedPdfName=\"\" sign=\"" + SignDigest(digests[i]) + "\"/>";
    files.push_back(folder / ("ORD_" + kTypes[i].name + ".pdf"));
  }
  const std::string sign = "<req><filename>ORD</filename><signedPdfPath>" + folder.string() +
                           "</signedPdfPath><filetypelist>" + rows + "</filetypelist></req>";
  auto written = ReadAnswer(Lib().doSign(GbkRequest(sign).c_str()));
  EXPECT_EQ(written->code, "000") << written->text;
  ASSERT_EQ(PdfsIn(folder), files);
  for (std::size_t i = 0; i < files.size(); ++i) CheckSignedPdf(files[i], 2, digests[i]);
}

void SaveLocally(int serial, const fs::path& folder) {
  Pages({Page(SIM_PAGE_BW, 300), Page(SIM_PAGE_GREY, 300)});
  const std::string request = GbkRequest(ListRequest("2", folder, "ORD", {kTypes[0]}));
  auto a = Session(kStart + ScanSteps(2, false) + SaveLocallySteps(),
                   [&] { return Lib().qbDoScan(serial, request.c_str()); });
  EXPECT_EQ(a->code, "000") << a->text;
  ASSERT_EQ(PdfsIn(folder), std::vector<fs::path>{folder / "发票_signed.pdf"});
  CheckSignedPdf(folder / "发票_signed.pdf", 2, "");
}

// --- the threads between calls -----------------------------------------------------------

// The threads Qt's platform plugin runs from the application's making to the
// process's end: on xcb its X event reader and the D-Bus connection of its
// accessibility bridge; offscreen none.
const std::set<std::string> kPlatformThreads{"QXcbEventQueue", "QDBusConnection"};

// The process's threads besides the calling one and the platform's. Threads of
// Qt's pool are left aside: the library ends them before a call returns, but
// one may still be running its last instructions then
// (QtHosts.ManySessionsShareOneApplicationAndLeaveNoPoolThread holds the pool
// to their ending).
std::vector<std::string> ThreadsBesidesThePlatforms() {
  std::vector<std::string> others;
  for (const std::string& name : OtherThreadNames())
    if (name != "Thread (pooled)" && !kPlatformThreads.contains(name)) others.push_back(name);
  return others;
}

// --- the child: one order in this process ------------------------------------------------

// Disabled: it runs only when a case below starts it, in a process of its own.
TEST(SessionOrderProcess, DISABLED_RunsTheOrderItIsGiven) {
  const char* name = std::getenv(kOrderVariable);
  ASSERT_NE(name, nullptr) << kOrderVariable << " names no order";
  const auto order = std::find_if(kOrders.begin(), kOrders.end(),
                                  [&](const Order& o) { return o.name == std::string(name); });
  ASSERT_NE(order, kOrders.end()) << "no order " << name;
  ASSERT_NE(Lib().lib, nullptr);
  for (std::size_t i = 0; i < order->sessions.size(); ++i) {
    SCOPED_TRACE("session " + std::to_string(i + 1));
    const int serial = static_cast<int>(i) + 1;
    const fs::path folder = HostFolder("session-" + std::to_string(serial));
    switch (order->sessions[i]) {
      case kCloseUnscanned:
        CloseUnscanned(serial, folder);
        break;
      case kAbandon:
        Abandon(serial, folder);
        break;
      case kDigest:
        DigestThenSign(folder);
        break;
      case kTwoTypeDigests:
        TwoTypeDigestsThenSign(folder);
        break;
      case kLocalSave:
        SaveLocally(serial, folder);
        break;
    }
    EXPECT_EQ(ThreadsBesidesThePlatforms(), std::vector<std::string>{});
  }
}

// --- the cases: each order in a host process that must exit 0 ----------------------------

fs::path ThisProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

class SessionOrders : public ::testing::TestWithParam<Order> {};

TEST_P(SessionOrders, TheHostProcessExitsWithStatusZero) {
  const fs::path self = ThisProgram();
  ASSERT_FALSE(self.empty());
  // The shell reports a child ended by a signal as 128 + the signal (139 for
  // SIGSEGV).
  const CommandResult run =
      RunCommandWithStderr(std::string(kOrderVariable) + "=" + GetParam().name + " " + Quote(self) +
                           " --gtest_also_run_disabled_tests --gtest_filter=" + kChildTest);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Orders, SessionOrders, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<Order>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace pagrin::test
