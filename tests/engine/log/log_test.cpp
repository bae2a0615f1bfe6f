// The logger's writer thread lives in the process that started it, and nothing in the game forks; death tests
// therefore re-execute the test binary rather than fork it, so a child never inherits the writer's locks.
#include <gtest/gtest.h>

namespace {

// Test binaries pick the re-executing death-test style themselves, so running one by hand behaves as under ctest.
TEST(TestMain, DeathTestsReExecuteTheBinaryByDefault) { EXPECT_EQ(GTEST_FLAG_GET(death_test_style), "threadsafe"); }

}  // namespace
