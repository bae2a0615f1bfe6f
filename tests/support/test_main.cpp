// The main() of every test binary. Death tests re-run the binary instead of forking it, whether the binary is
// run by ctest or by hand: a forked child of a process with worker threads (asset server, log writer) can
// deadlock on a lock one of them held at the fork. A command-line --gtest_death_test_style still overrides it.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
