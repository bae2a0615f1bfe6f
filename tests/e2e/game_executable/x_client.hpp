// The game's window on the virtual X server, through Xlib: found by its title, read pixel by pixel, closed as a
// window manager closes it; Shot, its pixels, and what they tell.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace e2e {

// A window's pixels as RGB rows, top first, as XClient::capture reads them.
struct Shot {
  int width = 0, height = 0;
  std::vector<std::array<std::uint8_t, 3>> pixels;
  // Distinct colours over a sample of the pixels: a drawn screen has many, a cleared one few.
  std::size_t colours() const {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < pixels.size(); i += 97)
      seen.insert(std::uint32_t(pixels[i][0]) << 16 | std::uint32_t(pixels[i][1]) << 8 | pixels[i][2]);
    return seen.size();
  }
  // The share of the pixels in the box from (x0, y0) to (x1, y1), fractions of the window, that hold anything but
  // the renderer's clear colour (black): what the view shows there covers the box, a view that drew nothing leaves
  // it cleared.
  double drawn_share(double x0, double y0, double x1, double y1) const {
    std::size_t drawn = 0, all = 0;
    for (int y = int(y0 * height); y < int(y1 * height); ++y)
      for (int x = int(x0 * width); x < int(x1 * width); ++x, ++all) {
        const auto& p = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        drawn += std::max({p[0], p[1], p[2]}) > kClearTolerance;
      }
    return all == 0 ? 0.0 : double(drawn) / double(all);
  }
  static constexpr std::uint8_t kClearTolerance = 4;  // dithering and rounding near black
};

// The game's top-level window on an X display, found by its title.
class XClient {
 public:
  explicit XClient(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~XClient() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  std::optional<Window> find(const std::string& title) { return find_below(DefaultRootWindow(dpy_), title); }
  // Pixel at (x, y) of the window as 8-bit RGB; none when it cannot be read.
  std::optional<std::array<int, 3>> pixel(Window w, int x, int y) {
    XImage* img = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return std::array<int, 3>{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
  // The whole window as 8-bit RGB rows, top first; empty when it cannot be read.
  std::vector<std::array<std::uint8_t, 3>> capture(Window w, int width, int height) {
    std::vector<std::array<std::uint8_t, 3>> out;
    XImage* img = XGetImage(dpy_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!img) return out;
    out.reserve(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        out.push_back({std::uint8_t((p >> 16) & 0xff), std::uint8_t((p >> 8) & 0xff), std::uint8_t(p & 0xff)});
      }
    XDestroyImage(img);
    return out;
  }
  std::optional<std::pair<int, int>> size(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    return std::pair<int, int>{a.width, a.height};
  }
  // What a window manager sends when the user closes the window.
  void request_close(Window w) {
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", True);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

 private:
  std::optional<Window> find_below(Window w, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
      const bool match = title == name;
      XFree(name);
      if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &kids, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find_below(kids[i], title);
    if (kids) XFree(kids);
    return found;
  }
  Display* dpy_;
};

}  // namespace e2e
