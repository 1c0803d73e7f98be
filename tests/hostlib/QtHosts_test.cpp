// The library in hosts that bring their own Qt, or none: which application the
// scan window runs in, the refusals when it cannot run, a request made while
// the window is shown, the host's own event loop after a session, Qt's
// translations in the library's application only, and, in a host that runs
// many sessions, one application for all of them with no thread of Qt's pool
// left between calls. Each test runs in a process of its own (one application
// per process), which must end normally.
//
// A closer started with the application (whoever makes it) plays the
// operator: it calls the library again while the scan window is shown, then
// closes the window at once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

using DataExport = const char* (*)(const char*);
using SerialDataExport = const char* (*)(int32_t, const char*);

struct Library {
  void* handle = nullptr;
  DataExport scan = nullptr;
  DataExport sign = nullptr;
  SerialDataExport qbScan = nullptr;
};

Library gLib;
std::string gAnswerDuringSession;  // what the closer got from the library
std::string gAnswerToOtherThread;  // what a thread of the closer's got meanwhile
int gWindowsClosed = 0;
bool gQuitOnClose = true;

void Load() {
  static pagrin::test::TempDir settings;
  ::setenv("PAGRIN_SETTINGS_FILE", (settings.path() / "settings.reg").c_str(), 1);
  gLib.handle = ::dlopen(PAGRIN_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(gLib.handle, nullptr) << ::dlerror();
  gLib.scan = reinterpret_cast<DataExport>(::dlsym(gLib.handle, "pagrinDoScan"));
  gLib.sign = reinterpret_cast<DataExport>(::dlsym(gLib.handle, "pagrinDoSign"));
  gLib.qbScan = reinterpret_cast<SerialDataExport>(::dlsym(gLib.handle, "pagrinQbDoScan"));
  ASSERT_TRUE(gLib.scan && gLib.sign && gLib.qbScan);
}

constexpr const char* kListScan =
    "<r><signmode>2</signmode><filename>A</filename><filetypelist>"
    "<t filetypecode=\"00000001\" filetype=\"invoice\"/>"
    "<t filetypecode=\"00000002\" filetype=\"packing\"/></filetypelist></r>";

std::string Code(const std::string& answer) {
  const auto start = answer.find("<retcode>");
  const auto end = answer.find("</retcode>");
  if (start == std::string::npos || end == std::string::npos) return answer;
  return answer.substr(start + 9, end - start - 9);
}

// Runs with every application's constructor: closes the scan window once it
// is shown, after one request made while it is and a task put on Qt's pool,
// as a session's image work does.
void ArmCloser() {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [] {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != QStringLiteral("frmScanCtrl") || !w->isVisible()) continue;
      QThreadPool::globalInstance()->start([] {});
      gAnswerDuringSession = gLib.sign("<r><filename>A</filename><sign>00</sign></r>");
      std::thread other(
          [] { gAnswerToOtherThread = gLib.sign("<r><filename>A</filename><sign>00</sign></r>"); });
      other.join();
      gQuitOnClose = w->testAttribute(Qt::WA_QuitOnClose);
      w->close();
      ++gWindowsClosed;
    }
  });
  timer->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(ArmCloser)

// The library's workbench windows that exist.
int ScanWindows() {
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("frmScanCtrl")) ++windows;
  return windows;
}

// A host without Qt: the library makes its application, which outlives the
// session and never quits on the window's closing; the window itself ends
// with its session.
TEST(QtHosts, HostWithoutQtGetsTheLibrarysApplication) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  Load();
  for (int session = 1; session <= 2; ++session) {
    SCOPED_TRACE(session);
    const std::string answer = gLib.qbScan(session, kListScan);
    EXPECT_EQ(Code(answer), "821") << answer;
    EXPECT_NE(answer.find("<filetypelist/>"), std::string::npos) << answer;
    EXPECT_EQ(gWindowsClosed, session);
    EXPECT_EQ(Code(gAnswerDuringSession), "800") << gAnswerDuringSession;
    // Another thread meets the running call: refused for that, not for the session.
    EXPECT_EQ(Code(gAnswerToOtherThread), "800") << gAnswerToOtherThread;
    EXPECT_NE(gAnswerToOtherThread, gAnswerDuringSession);
    EXPECT_EQ(ScanWindows(), 0);
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
  EXPECT_FALSE(gQuitOnClose);
  // A sign request after the session still runs (nothing was prepared).
  EXPECT_EQ(Code(gLib.sign("<r><filename>A</filename><sign>00</sign></r>")), "804");
  ::dlclose(gLib.handle);
}

// Whether no thread of Qt's pool is alive, once those already ended have gone:
// a thread the pool ended may still run its last instructions when the call
// that ended it returns. False when one is still alive after a minute.
bool PoolThreadsGone() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const std::vector<std::string> threads = pagrin::test::OtherThreadNames();
    if (std::count(threads.begin(), threads.end(), "Thread (pooled)") == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A host without Qt that runs for long does many sessions: the application
// the library made at the first one serves every later one, and the threads
// Qt's pool started during a call end before it returns, so that between
// calls the host holds none. The pool is told to keep idle threads for ever:
// only their ending by the library makes them go.
TEST(QtHosts, ManySessionsShareOneApplicationAndLeaveNoPoolThread) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  QThreadPool::globalInstance()->setExpiryTimeout(-1);
  Load();
  QPointer<QCoreApplication> first;
  constexpr int kSessions = 3;
  for (int session = 1; session <= kSessions; ++session) {
    SCOPED_TRACE(session);
    EXPECT_EQ(Code(gLib.qbScan(session, kListScan)), "821");
    EXPECT_EQ(gWindowsClosed, session);
    if (session == 1) first = QCoreApplication::instance();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(QCoreApplication::instance(), first.data());
    ASSERT_TRUE(PoolThreadsGone())
        << "threads: " << ::testing::PrintToString(pagrin::test::OtherThreadNames());
  }
  ::dlclose(gLib.handle);
}

// A widgets host: the window runs in the host's application, and the host's
// event loop still runs to its own end afterwards.
TEST(QtHosts, WidgetsHostKeepsItsEventLoop) {
  int argc = 1;
  char arg0[] = "host";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  Load();
  const std::string answer = gLib.scan(kListScan);
  EXPECT_EQ(Code(answer), "821") << answer;
  EXPECT_EQ(gWindowsClosed, 1);
  EXPECT_EQ(Code(gAnswerDuringSession), "800");
  EXPECT_EQ(ScanWindows(), 0);
  EXPECT_TRUE(QApplication::quitOnLastWindowClosed());  // the host's setting is left alone
  QTimer::singleShot(0, &app, [] { QCoreApplication::exit(7); });
  EXPECT_EQ(app.exec(), 7);
  ::dlclose(gLib.handle);
}

// Qt's own dialog texts: the library's application loads Qt's translations
// for the system's locale; a host's application is left as the host made it.
constexpr const char* kChineseLocale = "zh_CN.UTF-8";

TEST(QtHosts, LibrarysApplicationSpeaksTheSystemLocalesLanguage) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ::setenv("LC_ALL", kChineseLocale, 1);
  Load();
  EXPECT_EQ(Code(gLib.qbScan(1, kListScan)), "821");
  const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
  EXPECT_NE(lookIn, QStringLiteral("Look in:"));
  EXPECT_FALSE(lookIn.isEmpty());
  ::dlclose(gLib.handle);
}

TEST(QtHosts, HostsApplicationKeepsItsOwnTranslations) {
  ::setenv("LC_ALL", kChineseLocale, 1);
  int argc = 1;
  char arg0[] = "host";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  Load();
  EXPECT_EQ(Code(gLib.scan(kListScan)), "821");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
  ::dlclose(gLib.handle);
}

TEST(QtHosts, CoreApplicationHostIsRefused) {
  int argc = 1;
  char arg0[] = "host";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  Load();
  const std::string answer = gLib.scan(kListScan);
  EXPECT_EQ(Code(answer), "800") << answer;
  EXPECT_EQ(gWindowsClosed, 0);
  // Sign requests need no window.
  EXPECT_EQ(Code(gLib.sign("<r><filename>A</filename><sign>00</sign></r>")), "804");
  ::dlclose(gLib.handle);
}

TEST(QtHosts, ScanFromAnotherThreadIsRefused) {
  int argc = 1;
  char arg0[] = "host";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  Load();
  std::string answer;
  std::thread other([&] { answer = gLib.scan(kListScan); });
  other.join();
  EXPECT_EQ(Code(answer), "800") << answer;
  EXPECT_EQ(gWindowsClosed, 0);
  ::dlclose(gLib.handle);
}

}  // namespace
