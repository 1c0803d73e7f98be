// In the sanitizer tree a block that a process leaks is reported when the
// process ends, and fails it, under the options every test of the tree runs
// with (RuntimeOptions.cmake.in beside it). Those options turn off the
// runtime's following of dynamic thread-local storage; the leak check must
// keep its findings all the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

namespace pagrin::test {
namespace {

TEST(LeakCheck, ReportsABlockLeakedOnPurposeAndFailsTheProcess) {
  // The options of the tree's tests are in force here, and the program
  // started below inherits them.
  const char* options = std::getenv("ASAN_OPTIONS");
  ASSERT_NE(options, nullptr) << "ctest sets ASAN_OPTIONS in the sanitizer tree";
  EXPECT_NE(std::string(options).find("intercept_tls_get_addr=0"), std::string::npos) << options;

  // A size no other block of that process has, so that the report names this one.
  const std::string bytes = "4243";
  const CommandResult run = RunCommandWithStderr(Quote(PAGRIN_LEAK_ON_PURPOSE) + " " + bytes);
  // The program itself ended normally: what fails it is the leak check at exit.
  EXPECT_NE(run.output.find("leaked\n"), std::string::npos) << run.output;
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Direct leak of " + bytes + " byte(s) in 1 object(s) allocated from"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("LeakABlockOnPurpose"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("LeakSanitizer has encountered a fatal error"), std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace pagrin::test
