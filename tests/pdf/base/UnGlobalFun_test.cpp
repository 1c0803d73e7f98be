#include "UnGlobalFun.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <vector>

#include "Prompt.h"
#include "QtEventWait.h"

namespace pagrin {
namespace {

struct RecordingPrompter final : Prompter {
  struct Call {
    PromptKind kind;
    std::string caption, text;
  };
  bool answer = false;
  std::vector<Call> calls;
  bool Show(PromptKind kind, const std::string& caption, const std::string& text) override {
    calls.push_back({kind, caption, text});
    return answer;
  }
};

TEST(UnGlobalFun, ShowMsgKinds) {
  const struct {
    int kind;
    bool answer;
    bool result;
    const char* caption;
  } cases[] = {
      {1, true, false, "提示"}, {2, true, false, "错误"}, {3, true, false, "警告"},
      {4, true, true, "选择"},  {4, false, false, "选择"},
  };
  for (const auto& c : cases) {
    RecordingPrompter fake;
    fake.answer = c.answer;
    ScopedPrompter scope(fake);
    EXPECT_EQ(ShowMsg(StrToNative("保存成功"), c.kind), c.result) << c.kind;
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(static_cast<int>(fake.calls[0].kind), c.kind);
    EXPECT_EQ(fake.calls[0].caption, c.caption);
    EXPECT_EQ(fake.calls[0].text, "保存成功");  // the GBK text reaches the prompter decoded
  }
  for (int kind : {0, 5, -1}) {
    RecordingPrompter fake;
    fake.answer = true;
    ScopedPrompter scope(fake);
    EXPECT_FALSE(ShowMsg("x", kind));
    EXPECT_TRUE(fake.calls.empty());
  }
}

TEST(UnGlobalFun, TrailingSeparator) {
  EXPECT_EQ(IncludeTrailingBackslashA("/tmp/out"), "/tmp/out/");
  EXPECT_EQ(IncludeTrailingBackslashA("/tmp/out/"), "/tmp/out/");
  EXPECT_EQ(IncludeTrailingBackslashA(""), "");
  EXPECT_EQ(IncludeTrailingBackslashA("/扫描"), "/扫描/");
}

TEST(UnGlobalFun, ModuleFacts) {
  const std::string path = GetModulePathA();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  EXPECT_EQ(GetModuleFileNameStr(), path + "pdf_base_tests");
  EXPECT_EQ(GetModuleVersionStr(), "");  // the test program records no version
  EXPECT_EQ(GetModuleBuildDate().size(), 8u);
}

TEST(UnGlobalFun, IfThenVariantChoosesACopy) {
  EXPECT_EQ(IfThenVariant<std::string>(true, "a", "b"), "a");
  EXPECT_EQ(IfThenVariant(false, 1, 2), 2);
}

class DelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pdf_base_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    InstallQtEventWaiter();
  }
};

TEST_F(DelayTest, ZeroReturnsAtOnceWithoutRunningEvents) {
  bool ran = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; },
                            Qt::QueuedConnection);
  DelayWithMessages(0);
  EXPECT_FALSE(ran);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
}

TEST_F(DelayTest, WaitsTheTimeRunningEventsWithoutSpinning) {
  bool ran = false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; },
                            Qt::QueuedConnection);
  // Rounds of the event dispatcher: a wait that blocks until the next event or
  // its end takes a handful; one that polls takes one per poll, thousands in
  // 200 ms even on a machine too busy to give it much time.
  int rounds = 0;
  auto* dispatcher = QAbstractEventDispatcher::instance();
  ASSERT_NE(dispatcher, nullptr);
  const auto counting = [&] { ++rounds; };
  const QMetaObject::Connection blocking =
      QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, counting);
  const QMetaObject::Connection polling =
      QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, counting);
  const auto start = std::chrono::steady_clock::now();
  DelayWithMessages(200);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  QObject::disconnect(blocking);
  QObject::disconnect(polling);
  EXPECT_TRUE(ran);
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_LT(rounds, 100) << "the wait kept a core busy";
}

// The processor time this thread has used.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A quit of the application (which ends every running event loop, and makes
// loops started afterwards return at once) neither ends the wait early nor
// turns it into a loop that keeps a core busy.
TEST_F(DelayTest, AQuitDuringTheWaitNeitherEndsItNorSpins) {
  bool ran = false;
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QTimer::singleShot(50, [&] { ran = true; });
  const auto start = std::chrono::steady_clock::now();
  const auto cpuStart = ThreadCpuTime();
  DelayWithMessages(200);
  const auto cpu = ThreadCpuTime() - cpuStart;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const bool ranDuringTheWait = ran;
  // The application's loop clears the quit when it starts and ends.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  EXPECT_TRUE(ranDuringTheWait) << "events ran on after the quit";
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_LT(cpu, std::chrono::milliseconds(100)) << "the wait kept a core busy";
}

}  // namespace
}  // namespace pagrin
