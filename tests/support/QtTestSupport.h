// One Qt application object for a whole test program, and a wait that runs
// its event loop. The application is created before the first
// test (on the offscreen platform unless the caller chose another) and destroyed
// after the last, before the program's exit handlers run, so that neither Qt's
// own statics nor the leak checker trip over it. Several test files of one
// program may each register it: the first creates the application, the others
// find it there and leave it alone.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdlib>
#include <functional>
#include <memory>

namespace pagrin::test {

template <typename App>
class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    app_ = std::make_unique<App>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[10] = "pagrin-qt";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<App> app_;
};

// Runs the event loop until `done` holds; false when `ms` milliseconds
// passed first.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Registers the application object; use once per test program at namespace scope:
//   PAGRIN_QT_TEST_APP(QApplication);
#define PAGRIN_QT_TEST_APP(App)                                                   \
  [[maybe_unused]] static ::testing::Environment* const pagrinQtTestApp##App = \
      ::testing::AddGlobalTestEnvironment(new ::pagrin::test::QtAppEnvironment<App>)

}  // namespace pagrin::test
