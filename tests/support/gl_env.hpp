#pragma once
// A GL 4.5 context for tests: uses $DISPLAY when it works, otherwise starts a private Xvfb (display chosen by
// Xvfb itself) that lives until the test process ends.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <SDL.h>

#include "support/xvfb.hpp"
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
  const auto x = start_xvfb("1280x720x24");
  if (!x) {
    if (why) *why = "Xvfb did not start";
    return false;
  }
  xvfb = x->pid;
  setenv("DISPLAY", x->display.c_str(), 1);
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
