#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// True once no process with this id exists any more: an unreaped child stays as a zombie and still counts.
bool gone_within(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TEST(SpawnDetached, ChildrenAreReapedWhenTheyEnd) {
  struct Case {
    const char* name;
    std::vector<const char*> argv;
  };
  const std::vector<Case> cases = {
      {"exits at once", {"true", nullptr}},
      {"fails", {"false", nullptr}},
      {"runs a while", {"sleep", "0.3", nullptr}},
  };
  for (const Case& c : cases) {
    const auto pid = tw::platform::spawn_detached(c.argv.data());
    ASSERT_TRUE(pid) << c.name;
    EXPECT_TRUE(gone_within(*pid, std::chrono::seconds(20))) << c.name << ": left as a zombie";
  }
}
