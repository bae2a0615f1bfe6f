#pragma once
// A GL 4.5 context for tests: uses $DISPLAY when it works, otherwise starts a private Xvfb (display chosen by
// Xvfb itself) that lives until the test process ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <SDL.h>

#include "window/window.hpp"

namespace tw::test {

inline bool ensure_display(std::string* why) {
  static int state = 0;  // 0 unknown, 1 ok, 2 failed
  static pid_t xvfb = 0;
  if (state) return state == 1;
  state = 2;
  if (std::getenv("DISPLAY") && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    state = 1;
    return true;
  }
  int fds[2];
  if (pipe(fds) != 0) return false;
  xvfb = fork();
  if (xvfb == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  close(fds[1]);
  if (xvfb < 0) return false;
  // Bounded wait for the display number (Xvfb writes it when ready).
  std::string num;
  char c;
  for (int i = 0; i < 64 && read(fds[0], &c, 1) == 1 && c != '\n'; ++i) num += c;
  close(fds[0]);
  if (num.empty()) {
    if (why) *why = "Xvfb did not start";
    return false;
  }
  setenv("DISPLAY", (":" + num).c_str(), 1);
  std::atexit([] {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  });
  state = 1;
  return true;
}

inline std::unique_ptr<window::OffscreenGl> make_gl(std::string* why) {
  if (!ensure_display(why)) return nullptr;
  return window::OffscreenGl::create(why);
}

}  // namespace tw::test

// For GoogleTest cases (a macro, so benchmarks can include this header without gtest).
#define TW_REQUIRE_GL(gl)                   \
  std::string gl##_why;                     \
  auto gl = ::tw::test::make_gl(&gl##_why); \
  if (!gl) GTEST_SKIP() << "no display or GL 4.5 context: " << gl##_why
