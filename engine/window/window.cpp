/*
 * Keeps one SDL window and its OpenGL context in step with ECS state. A pass of the runner
 * collects SDL events, turns them into messages and component updates, runs the app's update, then
 * compares the primary Window component with the copy last sent and forwards it to the backend
 * when they differ. Sizes and focus reported by the system are written to both copies, so they do
 * not come back as requests. Monitor choice and rectangle arithmetic work on plain values and need
 * no display. Objects that depend on the GL context must be released before it goes, an order
 * close_gl keeps.
 */
#include "window/window.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <glm/common.hpp>

#include "log/log.hpp"
#include "window/x11_outputs.hpp"

namespace tw::window {

namespace {

auto logger() { return log::target("window"); }

// Brings up SDL's video subsystem on first use and returns SDL's error text on failure. Once video
// is up, later calls return nullopt without doing anything, so callers need not coordinate who
// goes first.
std::optional<std::string> sdl_video_error() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return std::nullopt;
  // Set before the subsystem starts, because SDL reads this hint during video start-up; otherwise
  // SDL keeps the screensaver off by default.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::string(SDL_GetError());
  return std::nullopt;
}

bool sdl_video_up() {
  if (auto error = sdl_video_error()) {
    logger()->warn("No video device: {}", *error);
    return false;
  }
  return true;
}

// SDL applies these to windows and contexts created afterwards, so this has to run before
// SDL_CreateWindow, not just before SDL_GL_CreateContext.
void set_gl_attributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
}

// The SDL implementation of the windowing seam. It owns the window and the context, and remembers
// the last applied state so that apply() can limit itself to differences.
class SdlBackend final : public WindowBackend {
 public:
  ~SdlBackend() override { close(); }

  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    if (!sdl_video_up()) return out;
    // A negative count reports an error; the loop then does not run and the list comes back empty.
    int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      Monitor m;
      m.index = static_cast<std::uint32_t>(i);
      if (const char* name = SDL_GetDisplayName(i)) m.name = name;
      SDL_Rect r{};
      SDL_GetDisplayBounds(i, &r);
      m.position = {r.x, r.y};
      // Negative extents are raised to 0 before the cast, which would otherwise wrap them to huge
      // unsigned sizes.
      m.physical_size = {static_cast<unsigned>(std::max(r.w, 0)), static_cast<unsigned>(std::max(r.h, 0))};
      SDL_DisplayMode mode{};
      // SDL gives whole hertz and uses 0 for an unknown rate, which leaves the field empty. A 60
      // Hz mode is stored as 60000.
      if (SDL_GetCurrentDisplayMode(i, &mode) == 0 && mode.refresh_rate > 0)
        m.refresh_rate_millihertz = static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
      float ddpi = 0;
      // 96 dpi counts as scale 1. A 144 dpi display gives 1.5, while a 72 dpi one would give 0.75
      // and is raised to 1.0.
      if (SDL_GetDisplayDPI(i, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) m.scale_factor = std::max(1.0f, ddpi / 96.0f);
      out.push_back(std::move(m));
    }
    mark_primary_monitor(out, system_primary());
    return out;
  }

  // Creates the window and context, then sends the remaining properties through apply(). On false
  // no window is left behind, so the other methods see null handles.
  bool open(const Window& w, const Placement& p) override {
    if (!sdl_video_up()) return false;
    set_gl_attributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!w.visible) flags |= SDL_WINDOW_HIDDEN;
    // Created in its mode rather than switched once shown, which waits longer for a window manager's answer.
    if (p.borderless_fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(w.title.c_str(), p.position.x, p.position.y, static_cast<int>(p.size.x),
                               static_cast<int>(p.size.y), flags);
    if (!window_) {
      logger()->warn("Could not open a window: {}", SDL_GetError());
      return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      logger()->warn("Could not create an OpenGL 4.5 core context: {}", SDL_GetError());
      // The window is of no use without a context, and clearing the pointer keeps close() from
      // destroying it a second time.
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    // Forgets the state of any earlier window, so the apply() that follows sends the full set of
    // properties to the new one.
    applied_.reset();
    apply(w, p);
    return true;
  }

  // Sends the properties that differ from the last call. The first call after open() sends them
  // all except the placement. Without a window it returns early and records nothing.
  void apply(const Window& w, const Placement& p) override {
    if (!window_) return;
    const bool first = !applied_.has_value();
    // On the first call both references point at the arguments, so there is no empty optional to
    // read; `first` forces the updates instead.
    const Window& old = first ? w : applied_->first;
    const Placement& old_p = first ? p : applied_->second;
    if (first || old.title != w.title) SDL_SetWindowTitle(window_, w.title.c_str());
    if (first || old.icon != w.icon) set_icon(w.icon);
    if (first || old.resizable != w.resizable) SDL_SetWindowResizable(window_, w.resizable ? SDL_TRUE : SDL_FALSE);
    // The border depends on two inputs: a fullscreen window has none whatever `decorations` says,
    // so entering or leaving fullscreen has to recompute it.
    if (first || old.decorations != w.decorations || old_p.borderless_fullscreen != p.borderless_fullscreen)
      SDL_SetWindowBordered(window_, (w.decorations && !p.borderless_fullscreen) ? SDL_TRUE : SDL_FALSE);
    // The first placement is the one the window was created with.
    for (PlacementStep step : first ? std::vector<PlacementStep>{} : placement_steps(old_p, p)) {
      switch (step) {
        case PlacementStep::LeaveFullscreen:
          SDL_SetWindowFullscreen(window_, 0);
          break;
        case PlacementStep::Move:
          SDL_SetWindowPosition(window_, p.position.x, p.position.y);
          break;
        case PlacementStep::Resize:
          SDL_SetWindowSize(window_, static_cast<int>(p.size.x), static_cast<int>(p.size.y));
          break;
        case PlacementStep::EnterFullscreen:
          SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
          break;
      }
    }
    // The swap interval applies to the GL context current on this thread, which is why open()
    // makes the context current before its first apply().
    if (first || old.present_mode != w.present_mode) {
      if (is_vsync(w.present_mode)) {
        // Adaptive sync first, plain vsync when the driver refuses it.
        if (w.present_mode == PresentMode::Fifo || SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
      } else {
        SDL_GL_SetSwapInterval(0);
      }
    }
    // Locked uses relative mouse mode and also grabs the window; Confined grabs without relative
    // mode; None switches both off.
    if (first || old.cursor_options != w.cursor_options) {
      SDL_ShowCursor(w.cursor_options.visible ? SDL_ENABLE : SDL_DISABLE);
      SDL_SetRelativeMouseMode(w.cursor_options.grab_mode == CursorGrabMode::Locked ? SDL_TRUE : SDL_FALSE);
      SDL_SetWindowGrab(window_, w.cursor_options.grab_mode != CursorGrabMode::None ? SDL_TRUE : SDL_FALSE);
    }
    if (first || old.visible != w.visible) {
      if (w.visible)
        SDL_ShowWindow(window_);
      else
        SDL_HideWindow(window_);
    }
    // Stored last, because `old` and `old_p` refer into applied_ and would otherwise already show
    // the new values.
    applied_ = std::pair{w, p};
  }

  void poll_events(std::vector<SDL_Event>& out) override {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) out.push_back(ev);
  }
  void present() override {
    if (window_) SDL_GL_SwapWindow(window_);
  }
  bool has_gl_context() const override { return context_ != nullptr; }
  // SDL answers with a display index, the same numbering monitors() uses, so the result can be
  // matched against Monitor::index. A negative answer means unknown.
  std::optional<std::uint32_t> current_monitor() const override {
    const int i = window_ ? SDL_GetWindowDisplayIndex(window_) : -1;
    if (i < 0) return std::nullopt;
    return static_cast<std::uint32_t>(i);
  }
  // Size in pixels of the surface GL draws to, which can differ from the window size on high-DPI
  // displays; 0 by 0 without a window.
  glm::uvec2 drawable_size() const override {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
    return {static_cast<unsigned>(w), static_cast<unsigned>(h)};
  }
  // The context goes before the window it was made for. Clearing both handles makes a repeated
  // call do nothing, which matters because the destructor calls this again.
  void close() override {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    context_ = nullptr;
    window_ = nullptr;
  }

 private:
  // Ignores a missing icon or one whose byte count does not fit its dimensions, leaving the
  // window's present icon in place. A 32 by 32 icon needs 4096 bytes. The product is computed in
  // size_t so that large dimensions do not wrap at 32 bits.
  void set_icon(const std::optional<WindowIcon>& icon) {
    if (!icon || icon->rgba.size() != std::size_t{icon->width} * icon->height * 4 || icon->width == 0) return;
    // The surface borrows the icon's pixels rather than copying them, hence the cast from const.
    // SDL copies the image when the icon is set, so the surface can be freed right after.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon->rgba.data()),
                                                        static_cast<int>(icon->width), static_cast<int>(icon->height),
                                                        32, static_cast<int>(icon->width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }

  // The primary output of the system, where it names one.
  std::optional<DesktopRect> system_primary() {
    // The query goes through X11, so with another driver, or with none running, the answer is
    // empty and no monitor gets marked primary.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string_view(driver) != "x11") return std::nullopt;
    return x11_.primary_output();
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  // The state last sent to SDL, empty until the first apply() after open().
  std::optional<std::pair<Window, Placement>> applied_;
  detail::X11Outputs x11_;
};

// Resource private to the loop: what sync_windows remembers between frames.
struct WindowState {
  // The last known monitor. It keeps its value while the backend cannot tell, so
  // MonitorSelection::Current still has something to refer to.
  std::optional<std::uint32_t> current_monitor;
  // Copy of the component as last sent. sync_windows calls the backend when the component no
  // longer equals it, so a value changed and changed back within a frame costs nothing.
  std::optional<Window> last_applied;
  bool open = false;
};

// Collects the Monitor components sorted by index, so that the comparison with the backend's list
// does not depend on query order.
std::vector<Monitor> monitor_list(ecs::World& w) {
  std::vector<Monitor> out;
  for (const Monitor& m : w.query<const Monitor&>()) out.push_back(m);
  std::sort(out.begin(), out.end(), [](const Monitor& a, const Monitor& b) { return a.index < b.index; });
  return out;
}

// Mirrors the backend's monitors as entities. An unchanged list leaves the entities alone; any
// difference replaces them all, so a stored monitor entity does not survive a change of displays.
void refresh_monitors(ecs::World& world, WindowBackend& backend) {
  std::vector<Monitor> now = backend.monitors();
  std::vector<Monitor> had = monitor_list(world);
  if (now == had) return;
  // The entities are gathered before the first despawn, so the world is not altered while the
  // query is walking it.
  std::vector<ecs::Entity> old;
  for (ecs::Entity e : world.query<ecs::Entity, ecs::With<Monitor>>()) old.push_back(e);
  for (ecs::Entity e : old) world.despawn(e);
  for (Monitor& m : now) {
    // Read before `m` is moved into the new entity.
    bool primary = m.primary;
    auto em = world.spawn(std::move(m));
    if (primary) em.insert(PrimaryMonitor{});
  }
}

// The monitor the system says the window is on: kept for MonitorSelection::Current and shown as CurrentMonitor.
void update_current_monitor(ecs::World& world, WindowBackend& backend, WindowState& st) {
  const std::optional<std::uint32_t> now = backend.current_monitor();
  if (now) st.current_monitor = now;
  // Stays empty when the system names no monitor or names one without an entity; the component is
  // then removed from the window below.
  std::optional<CurrentMonitor> want;
  if (now)
    for (auto [e, m] : world.query<ecs::Entity, const Monitor&>())
      if (m.index == *now) want = CurrentMonitor{*now, e};
  // Collected first because inserting and removing components changes the storage the query runs
  // over.
  std::vector<ecs::Entity> windows;
  for (ecs::Entity w : world.query<ecs::Entity, ecs::With<PrimaryWindow>>()) windows.push_back(w);
  for (ecs::Entity w : windows) {
    const CurrentMonitor* have = world.get<CurrentMonitor>(w);
    if (want && (!have || !(*have == *want))) world.insert(w, *want);
    if (!want && have) world.remove<CurrentMonitor>(w);
  }
}

}  // namespace

std::unique_ptr<WindowBackend> make_sdl_backend() { return std::make_unique<SdlBackend>(); }

// Overwrites the flag on each monitor and marks the first match only. Two mirrored outputs that
// share a rectangle therefore still yield a single primary monitor.
void mark_primary_monitor(std::vector<Monitor>& monitors, const std::optional<DesktopRect>& primary) {
  bool marked = false;
  for (Monitor& m : monitors) {
    m.primary = !marked && primary && m.position == primary->position && m.physical_size == primary->size;
    marked = marked || m.primary;
  }
}

// Equal rectangles in the same mode need no steps; a difference in monitor index or scale factor
// alone does not count. From windowed to fullscreen the result is Move, Resize, EnterFullscreen;
// between two fullscreen monitors it is all four steps.
std::vector<PlacementStep> placement_steps(const std::optional<Placement>& before, const Placement& after) {
  if (before && before->borderless_fullscreen == after.borderless_fullscreen && before->position == after.position &&
      before->size == after.size)
    return {};
  std::vector<PlacementStep> steps;
  // Also emitted between two windowed placements. It comes first so that the move and resize act
  // on a normal window.
  if ((before && before->borderless_fullscreen) || !after.borderless_fullscreen)
    steps.push_back(PlacementStep::LeaveFullscreen);
  steps.push_back(PlacementStep::Move);
  steps.push_back(PlacementStep::Resize);
  if (after.borderless_fullscreen) steps.push_back(PlacementStep::EnterFullscreen);
  return steps;
}

// Returns nullopt for an empty list and otherwise the index of a monitor in it, so callers can
// look the result up.
std::optional<std::uint32_t> select_monitor(const MonitorSelection& sel, const std::vector<Monitor>& monitors,
                                            std::optional<std::uint32_t> current) {
  if (monitors.empty()) return std::nullopt;
  auto exists = [&](std::uint32_t i) {
    return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.index == i; });
  };
  auto primary = [&]() -> std::uint32_t {
    for (const Monitor& m : monitors)
      if (m.primary) return m.index;
    // `current` may name a display that has since been unplugged, so it is checked against the
    // list before use.
    return current && exists(*current) ? *current : monitors.front().index;
  };
  switch (sel.kind) {
    case MonitorSelection::Current:
      return current && exists(*current) ? *current : primary();
    case MonitorSelection::Primary:
      return primary();
    case MonitorSelection::Index:
      if (exists(sel.index)) return sel.index;
      logger()->warn("No monitor with index {}; using the primary monitor", sel.index);
      return primary();
    case MonitorSelection::Entity:
      return primary();  // resolved by the caller when it knows the entity's Monitor
  }
  return primary();
}

// Works in physical pixels. Without any monitor the scale is 1 unless overridden, and a window
// with no position of its own is placed at 0, 0.
Placement compute_placement(const Window& w, const std::vector<Monitor>& monitors,
                            std::optional<std::uint32_t> current) {
  Placement p;
  p.monitor = select_monitor(w.monitor, monitors, current);
  const Monitor* mon = nullptr;
  for (const Monitor& m : monitors)
    if (p.monitor && m.index == *p.monitor) mon = &m;
  p.scale_factor = w.resolution.scale_factor_override.value_or(mon ? mon->scale_factor : 1.0f);
  // Fullscreen needs a monitor to cover; with none, the code goes on to the windowed calculation.
  if (w.mode == WindowMode::BorderlessFullscreen && mon) {
    p.borderless_fullscreen = true;
    p.position = mon->position;
    p.size = mon->physical_size;
    return p;
  }
  // Adding 0.5 before the truncating cast rounds to nearest: 1281 logical pixels at scale 1.5 are
  // 1921.5 and become 1922. The lower bound of 1 keeps a zero or negative request from giving an
  // empty window.
  p.size = {static_cast<unsigned>(std::max(1.0f, w.resolution.width * p.scale_factor + 0.5f)),
            static_cast<unsigned>(std::max(1.0f, w.resolution.height * p.scale_factor + 0.5f))};
  if (w.position) {
    // An explicit position is taken as desktop coordinates and is not offset by the chosen
    // monitor.
    p.position = *w.position;
  } else if (mon) {
    // Signed arithmetic, because the window may be larger than the monitor. On 1920 by 1080 a 1280
    // by 720 window leaves 640 by 360, so it starts 320, 180 from the corner; a negative remainder
    // is clamped to 0, which keeps the top-left corner on the monitor.
    glm::ivec2 free = glm::ivec2(mon->physical_size) - glm::ivec2(p.size);
    p.position = mon->position + glm::max(free / 2, glm::ivec2(0));
  }
  return p;
}

void handle_window_events(ecs::World& world) {
  auto* events = world.get_resource<SdlEvents>();
  if (!events) return;
  ecs::Entity primary{};
  for (ecs::Entity e : world.query<ecs::Entity, ecs::With<PrimaryWindow>>()) primary = e;
  if (!world.contains(primary)) return;
  for (const SDL_Event& ev : events->events) {
    // SDL also sends a quit event when its last window closes, so one click can produce two close
    // requests. The reader in build() folds them into one decision.
    if (ev.type == SDL_QUIT) {
      world.write_message(WindowCloseRequested{primary});
      continue;
    }
    if (ev.type != SDL_WINDOWEVENT) continue;
    switch (ev.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        world.write_message(WindowCloseRequested{primary});
        break;
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        Window* w = world.get_mut<Window>(primary);
        if (!w) break;
        // Turns the reported size into logical units with the override or monitor scale: 1920 wide
        // at scale 1.5 is stored as 1280.
        float s = w->resolution.effective_scale();
        float lw = static_cast<float>(ev.window.data1) / s, lh = static_cast<float>(ev.window.data2) / s;
        // Bypass the change mark: this reports the real size, it is not a request to resize.
        if (auto* st = world.get_resource_mut<WindowState>(); st && st->last_applied) {
          st->last_applied->resolution.width = lw;
          st->last_applied->resolution.height = lh;
        }
        w->resolution.width = lw;
        w->resolution.height = lh;
        world.write_message(WindowResized{primary, lw, lh});
        break;
      }
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST: {
        bool focused = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        if (Window* w = world.get_mut<Window>(primary)) w->focused = focused;
        // Mirrored into the last sent copy for the same reason as the size: a focus change must
        // not look like a request to the backend.
        if (auto* st = world.get_resource_mut<WindowState>(); st && st->last_applied)
          st->last_applied->focused = focused;
        world.write_message(WindowFocused{primary, focused});
        break;
      }
      default:
        break;
    }
  }
}

// Does nothing without a backend. The first call with a primary window opens it; later calls send
// changes.
void sync_windows(ecs::World& world) {
  auto* res = world.get_resource<WindowBackendResource>();
  auto* st = world.get_resource_mut<WindowState>();
  if (!res || !res->backend || !st) return;
  WindowBackend& backend = *res->backend;
  refresh_monitors(world, backend);
  std::vector<Monitor> mons = monitor_list(world);
  for (auto [e, w] : world.query<ecs::Entity, ecs::Mut<Window>, ecs::With<PrimaryWindow>>()) {
    // A working copy, so that resolving a monitor entity to its index leaves the component as the
    // game set it. An entity that has no Monitor keeps its kind and ends up on the primary
    // monitor.
    Window want = w.get();
    std::optional<std::uint32_t> sel_monitor;
    if (want.monitor.kind == MonitorSelection::Entity) {
      if (const Monitor* m = world.get<Monitor>(want.monitor.entity)) want.monitor = MonitorSelection::at(m->index);
    }
    Placement p = compute_placement(want, mons, st->current_monitor);
    if (p.monitor) {
      for (const Monitor& m : mons)
        if (m.index == *p.monitor && w.get().resolution.scale_factor != m.scale_factor) {
          // Written before the comparison with last_applied further down, so a new scale factor
          // also sends the window to the backend in this same call. The message carries the
          // effective scale, which is the override when one is set.
          w->resolution.scale_factor = m.scale_factor;
          world.write_message(WindowScaleFactorChanged{e, w.get().resolution.effective_scale()});
        }
    }
    if (!st->open) {
      st->open = backend.open(w.get(), p);
      if (!st->open) {
        logger()->warn("Running without a window");
        // With the resource gone, later calls stop at the top and the app carries on headless. The
        // function returns at once because `res` no longer refers to anything.
        world.remove_resource<WindowBackendResource>();
        return;
      }
      st->current_monitor = p.monitor;
      st->last_applied = w.get();
      logger()->info("Window opened: {}x{} ({})", p.size.x, p.size.y,
                     p.borderless_fullscreen ? "borderless fullscreen" : "windowed");
    } else if (!st->last_applied || *st->last_applied != w.get()) {
      if (st->last_applied && st->last_applied->mode != w.get().mode)
        logger()->info("Window mode changed: {}x{} ({})", p.size.x, p.size.y,
                       p.borderless_fullscreen ? "borderless fullscreen" : "windowed");
      backend.apply(w.get(), p);
      st->current_monitor = p.monitor;
      st->last_applied = w.get();
    }
  }
  if (st->open && !world.contains_resource<NativeWindowOpen>()) world.insert_resource(NativeWindowOpen{});
  if (st->open) update_current_monitor(world, backend, *st);
  // Replaced just when the drawable size differs. A closed backend reports no context, so the
  // resource is not put back after close_gl.
  if (st->open && backend.has_gl_context()) {
    GlContext ctx{backend.drawable_size()};
    auto* have = world.get_resource<GlContext>();
    if (!have || have->drawable_size != ctx.drawable_size) world.insert_resource(ctx);
  }
}

// Registers messages and resources, spawns the window entity and installs the runner. The native
// window is not opened here; sync_windows does that from the loop.
void WindowPlugin::build(app::App& app) {
  app.add_message<WindowResized>()
      .add_message<WindowFocused>()
      .add_message<WindowCloseRequested>()
      .add_message<WindowScaleFactorChanged>();
  app.init_resource<SdlEvents>();
  app.init_resource<FramePacer>();
  app.init_resource<GlShutdownHooks>();
  app.insert_resource(WindowState{});
  if (primary_window) app.world().spawn(*primary_window, PrimaryWindow{});
  std::shared_ptr<WindowBackend> be = backend ? backend : std::shared_ptr<WindowBackend>(make_sdl_backend());
  app.insert_resource(WindowBackendResource{be});
  // The options are copied into locals so that the system and the runner hold values and do not
  // refer back to the plugin object.
  const bool close_on_request = close_when_requested;
  const ExitCondition exit_cond = exit_condition;
  app.add_systems(app::First, [close_on_request, exit_cond](ecs::MessageReader<WindowCloseRequested> requests,
                                                            ecs::Query<ecs::Entity, ecs::With<PrimaryWindow>> windows,
                                                            ecs::MessageWriter<app::AppExit> exit, ecs::Commands cmd) {
    bool close = false;
    for (const auto& m : requests.read()) close = close || windows.contains(m.window);
    // The requests have been read either way; with close_when_requested off the window stays and
    // the game may act on the messages itself.
    if (!close || !close_on_request) return;
    for (ecs::Entity e : windows) cmd.entity(e).despawn();
    // Queued: the context goes after the window's despawn, with every resource that holds GL objects.
    cmd.queue([](ecs::World& world) { close_gl(world); });
    // With DontExit the window goes but the loop keeps running.
    if (exit_cond == ExitCondition::OnPrimaryClosed) exit.write(app::AppExit::success());
  });
  const std::uint64_t frames_cap = max_frames;
  app.set_runner([frames_cap](app::App& a) -> app::AppExit {
    ecs::World& world = a.world();
    // The native window opens after the first frame, in the mode that frame gave it (the settings are read then),
    // so it is neither drawn nor switched before the game has configured it. The monitors are listed before.
    if (auto* res = world.get_resource<WindowBackendResource>(); res && res->backend)
      refresh_monitors(world, *res->backend);
    std::uint64_t frames = 0;
    while (true) {
      auto start = std::chrono::steady_clock::now();
      auto* events = world.get_resource_mut<SdlEvents>();
      // Drops the previous frame's events, since poll_events appends to the list.
      events->events.clear();
      // Looked up anew at each use, because a failed open removes the resource while the loop goes
      // on.
      if (auto* res = world.get_resource<WindowBackendResource>(); res && res->backend)
        res->backend->poll_events(events->events);
      // Runs before update(), so systems see this frame's sizes, focus and close requests in the
      // same frame.
      handle_window_events(world);
      // Only a frame that had the context to draw into is shown: the one that opens the window drew nothing, and
      // swapping its undefined buffer would hold back the first drawn frame by a full-window copy.
      const bool drawn = world.contains_resource<GlContext>();
      a.update();
      if (auto exit = a.should_exit()) {
        close_gl(world);
        return *exit;
      }
      sync_windows(world);
      // The context is checked again because update() or the sync may have closed it since `drawn`
      // was taken.
      if (auto* res = world.get_resource<WindowBackendResource>();
          drawn && res && res->backend && world.contains_resource<GlContext>())
        res->backend->present();
      ++frames;
      // A cap of 0 means no limit; a cap of 3 allows three updates and then ends with success.
      if (frames_cap && frames >= frames_cap) {
        close_gl(world);
        return app::AppExit::success();
      }
      const FramePacer& pacer = world.resource<FramePacer>();
      auto spent = std::chrono::steady_clock::now() - start;
      std::chrono::nanoseconds sleep = pacer.remaining(std::chrono::duration_cast<std::chrono::nanoseconds>(spent));
      // Without a window nothing paces the loop: keep headless runs near 60 frames per second.
      if (!world.contains_resource<GlContext>() && pacer.mode == FramePacer::Mode::Off)
        sleep = std::max<std::chrono::nanoseconds>(sleep, std::chrono::milliseconds(16) - spent);
      // With a manual frame time of 10 ms and 4 ms spent, 6 ms are slept. Headless with pacing
      // off, 4 ms spent leaves 12 ms, and a frame longer than 16 ms is not followed by any sleep.
      if (sleep.count() > 0) std::this_thread::sleep_for(sleep);
    }
  });
}

// Hooks run first, while the context still exists for them to delete their objects in. Closing the
// primary window and then leaving the loop calls this twice with the hooks still registered, so a
// hook has to cope with running again.
void close_gl(ecs::World& world) {
  if (auto* hooks = world.get_resource<GlShutdownHooks>()) {
    // Iterates over a copy, so a hook may change the registered list without disturbing the loop.
    auto copy = hooks->hooks;
    for (auto& h : copy) h(world);
  }
  if (auto* res = world.get_resource<WindowBackendResource>(); res && res->backend) res->backend->close();
  world.remove_resource<GlContext>();
  world.remove_resource<NativeWindowOpen>();
}

std::optional<std::string> video_unavailable() {
  if (auto error = sdl_video_error()) return error;
  // Without a display SDL falls back to drivers that show nothing; only an explicit SDL_VIDEODRIVER asks for them.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver ? driver : "";
  // An empty variable counts as unset. Someone who names a driver explicitly gets it accepted,
  // even one that shows nothing.
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if ((name == "offscreen" || name == "dummy") && !(asked && *asked))
    return "only SDL's " + std::string(name) + " video driver is available, which shows nothing";
  return std::nullopt;
}

// Logs first, so the text is kept whichever way the function returns. True means SDL displayed the
// box.
bool show_message_box(MessageBoxKind kind, const std::string& title, const std::string& text) {
  logger()->error("{}: {}", title, text);
  // Checked before the video subsystem is touched, so a skipped box does not start it.
  if (const char* skip = std::getenv("TARNWRIGHT_NO_MESSAGE_BOX"); skip && *skip) return false;
  Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                 : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                   : SDL_MESSAGEBOX_INFORMATION;
  if (!sdl_video_up()) return false;
  return SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) == 0;
}

// Builds the object step by step; a failure returns nullptr and puts SDL's reason in `error` if
// the caller passed one.
std::unique_ptr<OffscreenGl> OffscreenGl::create(std::string* error) {
  auto fail = [&](std::string msg) -> std::unique_ptr<OffscreenGl> {
    if (error) *error = std::move(msg);
    return nullptr;
  };
  if (!sdl_video_up()) return fail(std::string("no video device: ") + SDL_GetError());
  set_gl_attributes();
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<OffscreenGl> gl(new OffscreenGl());
  SDL_Window* w = SDL_CreateWindow("offscreen", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) return fail(std::string("no window: ") + SDL_GetError());
  // Stored at once, so that if the context cannot be created, the destructor of `gl` destroys the
  // window on the way out.
  gl->window_ = w;
  SDL_GLContext c = SDL_GL_CreateContext(w);
  if (!c) return fail(std::string("no OpenGL 4.5 core context: ") + SDL_GetError());
  gl->context_ = c;
  SDL_GL_MakeCurrent(w, c);
  return gl;
}

// Checks each handle because create() can stop halfway, and deletes the context before its window.
OffscreenGl::~OffscreenGl() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
}

}  // namespace tw::window

#if defined(__SANITIZE_ADDRESS__)
// Leak checking in sanitized builds: the system's D-Bus, X11 and Mesa libraries keep process-lifetime
// allocations made during SDL's video start-up; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its C name. Each line of the string suppresses leaks
  // whose call stack matches the given library.
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:libLLVM\n";
}
// The software GL driver loads LLVM, whose dynamic-TLS record GCC 12's leak checker can misread: its tracer then
// crashes at exit ("Tracer caught signal 11") instead of checking. Only libraries opened at run time keep data in
// dynamic TLS, and their allocations are suppressed above, so the check loses nothing by not tracking it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
