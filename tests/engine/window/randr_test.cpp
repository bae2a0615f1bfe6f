// The SDL window backend against a real X server (Xvfb when no display is set).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/gl_env.hpp"
#include "window/window.hpp"

// Last: X11's macros and its global Window type would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

// The SDL backend under X: RandR names the primary output and the window's display is reported.
TEST(SdlMonitors, PrimaryComesFromRandrAndTheWindowReportsItsMonitor) {
  std::string why;
  if (!tw::test::ensure_display(&why)) GTEST_SKIP() << "no X display: " << why;
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const ::Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res || res->noutput == 0) GTEST_SKIP() << "no RandR outputs";
  const RROutput first = res->outputs[0];
  XRRFreeScreenResources(res);
  auto backend = tw::window::make_sdl_backend();
  XRRSetOutputPrimary(dpy, root, 0);  // none named: no monitor is primary
  XSync(dpy, 0);
  auto mons = backend->monitors();
  ASSERT_FALSE(mons.empty());
  EXPECT_EQ(std::count_if(mons.begin(), mons.end(), [](const tw::window::Monitor& m) { return m.primary; }), 0);
  XRRSetOutputPrimary(dpy, root, first);
  XSync(dpy, 0);
  mons = backend->monitors();
  EXPECT_EQ(std::count_if(mons.begin(), mons.end(), [](const tw::window::Monitor& m) { return m.primary; }), 1);
  XRRSetOutputPrimary(dpy, root, 0);
  XCloseDisplay(dpy);
  tw::window::Window w;
  w.visible = false;
  if (!backend->open(w, tw::window::compute_placement(w, mons, std::nullopt))) GTEST_SKIP() << "no GL window";
  EXPECT_EQ(backend->current_monitor(), 0u);
  backend->close();
  EXPECT_FALSE(backend->current_monitor());
}
