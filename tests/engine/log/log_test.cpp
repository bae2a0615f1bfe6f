#include <cstdlib>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "support/log_capture.hpp"

namespace {

// A forked child inherits the writer's queue but not its thread: logging there and shutting down must write to
// the console and return instead of waiting for a thread that does not exist.
void log_then_die_in_child() {
  tw::log::target("panic")->critical("child says {}", 42);
  tw::log::shutdown();
  std::abort();
}

// gtest restores the flag after each test.
TEST(LogFork, AForkedChildLogsAndShutsDownWithoutTheParentsWriter) {
  GTEST_FLAG_SET(death_test_style, "fast");
  tw::test::LogCapture capture;
  tw::log::target("parent")->info("before the fork");
  EXPECT_DEATH(log_then_die_in_child(), "child says 42");
  // The parent's writer is untouched by the child.
  tw::log::target("parent")->info("after the fork");
  const auto text = capture.text();
  EXPECT_NE(text.find("before the fork"), std::string::npos);
  EXPECT_NE(text.find("after the fork"), std::string::npos);
  EXPECT_EQ(text.find("child says"), std::string::npos);
}

TEST(LogFork, AForkedChildCanStartItsOwnLogging) {
  GTEST_FLAG_SET(death_test_style, "fast");
  tw::log::target("parent")->info("parent writer running");
  EXPECT_EXIT(
      {
        tw::log::init({});
        tw::log::target("child")->warn("own writer in the child");
        tw::log::shutdown();
        std::exit(3);
      },
      testing::ExitedWithCode(3), "own writer in the child");
}

// Test binaries pick the re-executing death-test style themselves, so running one by hand behaves as under ctest.
TEST(TestMain, DeathTestsReExecuteTheBinaryByDefault) { EXPECT_EQ(GTEST_FLAG_GET(death_test_style), "threadsafe"); }

}  // namespace
