#pragma once
// A private virtual X server for tests: Xvfb picks a display number no other server holds (-displayfd) and
// reports it once it accepts clients, so tests and suites running side by side never meet on one display.
//
//   auto x = tw::test::start_xvfb("1280x800x24");   // x->display is ":N"; kill(x->pid, SIGTERM) when done
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace tw::test {

struct XvfbProcess {
  pid_t pid = -1;
  std::string display;  // ":N"
};

// Starts Xvfb with one screen of `screen` ("WxHxD") and waits (bounded by `limit`) until it has a display;
// nothing when it did not come up (it is then stopped again).
inline std::optional<XvfbProcess> start_xvfb(const char* screen,
                                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. The display number is written to fd 3.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (fds[1] == 3)
      ::fcntl(3, F_SETFD, 0);
    else
      ::dup2(fds[1], 3);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string number;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (char c = 0; c != '\n' && number.size() < 16;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1 || ::read(fds[0], &c, 1) != 1) {
      number.clear();
      break;
    }
    if (c != '\n') number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return XvfbProcess{pid, ":" + number};
}

}  // namespace tw::test
