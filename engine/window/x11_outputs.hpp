#pragma once
// The X11 RandR outputs the windowing layer needs beyond SDL (which has no notion of a primary display):
// one X connection, opened on first use and kept. Internal to the window library; X's macros stay in the .cpp.
#include <optional>

#include "window/window.hpp"

namespace tw::window::detail {

class X11Outputs {
 public:
  X11Outputs() = default;
  ~X11Outputs();
  X11Outputs(const X11Outputs&) = delete;
  X11Outputs& operator=(const X11Outputs&) = delete;

  // Desktop rectangle of the output RandR names primary; none without an X display, without RandR, when no
  // output is primary or the primary one is off.
  std::optional<DesktopRect> primary_output();

 private:
  void* display_ = nullptr;  // Display*
};

}  // namespace tw::window::detail
