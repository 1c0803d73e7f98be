// A session against the simulated manager (by default behaving as the TWAIN 2
// manager on Linux), with the event loop and the manager's call log at hand.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "UnMarletTwain.h"
#include "SimTwain.h"
#include "support/QtTestSupport.h"

namespace pagrin::test {

// A TWAIN manager keeps files in the user's home (its log, the default
// source): the tests run with a home of their own and never pick up a manager
// configured outside ($PAGRIN_TWAIN_DSM).
class OwnHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::filesystem::create_directories(PAGRIN_TEST_HOME);
    ::setenv("HOME", PAGRIN_TEST_HOME, 1);
    ::unsetenv("PAGRIN_TWAIN_DSM");
  }
};

inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "scanner_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

inline void PumpAll() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

inline std::vector<SimLogEntry> SimLog() {
  std::vector<SimLogEntry> out(static_cast<std::size_t>(simtw_log_count()));
  for (int i = 0; i < simtw_log_count(); ++i) simtw_log_get(i, &out[static_cast<std::size_t>(i)]);
  return out;
}

inline int CountCalls(uint32_t dg, uint16_t dat, uint16_t msg) {
  int n = 0;
  for (const auto& e : SimLog()) n += (e.dg == dg && e.dat == dat && e.msg == msg) ? 1 : 0;
  return n;
}

class SimSession : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    simtw_reset();
    NewSession();
  }
  void TearDown() override {
    session.reset();
    PumpAll();
    EXPECT_EQ(simtw_violations(), 0) << simtw_last_violation();
    // Every block the manager's DSM_MemAllocate handed out came back through
    // its DSM_MemFree.
    EXPECT_EQ(simtw_live_handles(), 0);
  }
  // A new session against a manager back at its defaults.
  void Restart() {
    session.reset();
    PumpAll();
    simtw_reset();
    NewSession();
  }
  void NewSession() {
    session = std::make_unique<TMarletTwain>();
    session->SetDsmCandidates({PAGRIN_SIM_DSM});
  }
  // Library loaded, manager open, sources listed.
  void Open() {
    ASSERT_TRUE(session->LoadLibrary());
    ASSERT_TRUE(session->LoadSourceManager());
    ASSERT_GT(session->SourceCount(), 0);
  }
  TTwainSource& OpenSource(int index = 0) {
    TTwainSource* s = session->GetSource(index);
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(s->LoadSource());
    return *s;
  }

  std::unique_ptr<TMarletTwain> session;
};

}  // namespace pagrin::test
