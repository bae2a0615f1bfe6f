/*
 * Asks the X server, through RandR, for the rectangle of the primary output, over one connection
 * that the first query opens and the destructor closes.
 */
#include "window/x11_outputs.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tw::window::detail {

X11Outputs::~X11Outputs() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<DesktopRect> X11Outputs::primary_output() {
  // A failed open leaves display_ null, so the next call tries again.
  if (!display_) display_ = XOpenDisplay(nullptr);
  auto* dpy = static_cast<Display*>(display_);
  if (!dpy) return std::nullopt;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) return std::nullopt;
  const ::Window root = DefaultRootWindow(dpy);
  const RROutput primary = XRRGetOutputPrimary(dpy, root);
  if (primary == None) return std::nullopt;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res) return std::nullopt;
  std::optional<DesktopRect> rect;
  if (XRROutputInfo* out = XRRGetOutputInfo(dpy, res, primary)) {
    // An output without a CRTC shows nothing and has no rectangle: rect stays empty, and the frees
    // below still run.
    if (out->crtc != None)
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, out->crtc)) {
        rect = DesktopRect{{crtc->x, crtc->y}, {crtc->width, crtc->height}};
        XRRFreeCrtcInfo(crtc);
      }
    XRRFreeOutputInfo(out);
  }
  XRRFreeScreenResources(res);
  return rect;
}

}  // namespace tw::window::detail
