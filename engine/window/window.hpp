#pragma once
// The primary window, monitors, cursor, window messages and the main loop that drives the App from SDL events.
// All windowing goes through a `WindowBackend`; tests install a backend with fake monitors.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/app.hpp"

union SDL_Event;

namespace tw::window {

enum class WindowMode : std::uint8_t { Windowed, BorderlessFullscreen };

struct MonitorSelection {
  enum Kind : std::uint8_t { Current, Primary, Index, Entity } kind = Primary;
  std::uint32_t index = 0;
  ecs::Entity entity{};
  static MonitorSelection current() { return {Current}; }
  static MonitorSelection primary() { return {Primary}; }
  static MonitorSelection at(std::uint32_t i) { return {Index, i}; }
  static MonitorSelection of(ecs::Entity e) { return {Entity, 0, e}; }
  friend bool operator==(const MonitorSelection&, const MonitorSelection&) = default;
};

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, Immediate };
inline bool is_vsync(PresentMode m) { return m == PresentMode::AutoVsync || m == PresentMode::Fifo; }

enum class CursorGrabMode : std::uint8_t { None, Confined, Locked };
struct CursorOptions {
  bool visible = true;
  CursorGrabMode grab_mode = CursorGrabMode::None;
  friend bool operator==(const CursorOptions&, const CursorOptions&) = default;
};

// Logical size (what the window was asked for) and the scale factor that turns it into physical pixels.
struct WindowResolution {
  float width = 1280.0f;
  float height = 720.0f;
  float scale_factor = 1.0f;                   // from the monitor
  std::optional<float> scale_factor_override;  // wins over the monitor's when set
  float effective_scale() const { return scale_factor_override.value_or(scale_factor); }
  std::uint32_t physical_width() const { return static_cast<std::uint32_t>(width * effective_scale() + 0.5f); }
  std::uint32_t physical_height() const { return static_cast<std::uint32_t>(height * effective_scale() + 0.5f); }
  friend bool operator==(const WindowResolution&, const WindowResolution&) = default;
};

struct WindowIcon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top first
  friend bool operator==(const WindowIcon&, const WindowIcon&) = default;
};

// Component of a window entity. Changing it applies the change to the real window after the frame.
struct Window {
  std::string title = "app";
  WindowResolution resolution;
  bool resizable = true;
  bool decorations = true;
  PresentMode present_mode = PresentMode::AutoVsync;
  WindowMode mode = WindowMode::Windowed;
  MonitorSelection monitor = MonitorSelection::primary();  // for fullscreen and for centring
  std::optional<glm::ivec2> position;                      // windowed: top-left; none = centred on the monitor
  CursorOptions cursor_options;
  std::optional<WindowIcon> icon;
  bool visible = true;
  bool focused = false;  // written by the loop
  friend bool operator==(const Window&, const Window&) = default;
};
struct PrimaryWindow {};

// One entity per monitor, in the windowing system's order (`index`). `primary` is the monitor the system
// names as its primary one (on X11 the RandR primary output); a system may name none (Wayland does not).
struct Monitor {
  std::string name;
  std::uint32_t index = 0;
  glm::ivec2 position{0};       // top-left in the virtual desktop, pixels
  glm::uvec2 physical_size{0};  // pixels
  std::optional<std::uint32_t> refresh_rate_millihertz;
  float scale_factor = 1.0f;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};
struct PrimaryMonitor {};
// On the primary window while the windowing system reports the monitor it is on.
struct CurrentMonitor {
  std::uint32_t index = 0;
  ecs::Entity monitor;
  friend bool operator==(const CurrentMonitor&, const CurrentMonitor&) = default;
};

// Messages.
struct WindowResized {
  ecs::Entity window;
  float width = 0, height = 0;  // logical
};
struct WindowFocused {
  ecs::Entity window;
  bool focused = false;
};
struct WindowCloseRequested {
  ecs::Entity window;
};
struct WindowScaleFactorChanged {
  ecs::Entity window;
  float scale_factor = 1.0f;
};

// Where the window goes: desktop rectangle in pixels and whether it is borderless fullscreen.
struct Placement {
  glm::ivec2 position{0};
  glm::uvec2 size{0};
  bool borderless_fullscreen = false;
  std::optional<std::uint32_t> monitor;  // index of the monitor used; none when there is no monitor
  float scale_factor = 1.0f;
  friend bool operator==(const Placement&, const Placement&) = default;
};
// Picks the monitor for `w` (an out-of-range index falls back to the primary monitor; without a primary monitor,
// to the current one, then to the first) and computes the rectangle: borderless fullscreen covers that monitor;
// windowed uses the requested size, at `position` or centred.
Placement compute_placement(const Window& w, const std::vector<Monitor>& monitors,
                            std::optional<std::uint32_t> current);
std::optional<std::uint32_t> select_monitor(const MonitorSelection& sel, const std::vector<Monitor>& monitors,
                                            std::optional<std::uint32_t> current);

// Marks `primary` on the monitor whose desktop rectangle is the one the system names primary; none is marked
// when the system names none or a rectangle no monitor covers.
struct DesktopRect {
  glm::ivec2 position{0};
  glm::uvec2 size{0};
};
void mark_primary_monitor(std::vector<Monitor>& monitors, const std::optional<DesktopRect>& primary);

// How the backend moves from one placement to the next. A borderless window changes monitors by leaving
// fullscreen, moving and entering fullscreen again on the new monitor (re-entering alone keeps it in place).
enum class PlacementStep : std::uint8_t { LeaveFullscreen, Move, Resize, EnterFullscreen };
std::vector<PlacementStep> placement_steps(const std::optional<Placement>& before, const Placement& after);

// The windowing seam.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual std::vector<Monitor> monitors() = 0;
  // Opens the window (with a GL 4.5 core context for real backends). false: no window can be had.
  virtual bool open(const Window& w, const Placement& p) = 0;
  virtual void apply(const Window& w, const Placement& p) = 0;
  // Index of the monitor the open window is on, when the system says.
  virtual std::optional<std::uint32_t> current_monitor() const { return std::nullopt; }
  virtual void poll_events(std::vector<SDL_Event>& out) = 0;
  virtual void present() = 0;
  virtual bool has_gl_context() const = 0;
  virtual glm::uvec2 drawable_size() const = 0;
  virtual void close() = 0;
};
std::unique_ptr<WindowBackend> make_sdl_backend();

// Resource: the backend in use (absent when headless).
struct WindowBackendResource {
  std::shared_ptr<WindowBackend> backend;
};
// Resource present while a GL context is current on the main thread; renderers do nothing without it.
struct GlContext {
  glm::uvec2 drawable_size{0};
};
// Resource present while the backend's native window is open (from the loop's first sync until close_gl).
struct NativeWindowOpen {};
// Resource: what must let go of GL objects before the context goes (the renderer registers itself here).
struct GlShutdownHooks {
  std::vector<std::function<void(ecs::World&)>> hooks;
};
// Runs the hooks, closes the backend's window and context and removes GlContext. Called when the primary
// window closes and when the loop ends.
void close_gl(ecs::World& world);

// Resource: the SDL events of the current frame, collected by the loop before `update()`.
struct SdlEvents {
  std::vector<SDL_Event> events;
};

// Frame pacing: off, or a manual frame time that the loop sleeps up to after each frame.
struct FramePacer {
  enum class Mode : std::uint8_t { Off, Manual } mode = Mode::Off;
  std::chrono::nanoseconds frame_time{0};
  static FramePacer off() { return {}; }
  static FramePacer manual(std::chrono::nanoseconds ft) { return {Mode::Manual, ft}; }
  // Time left to sleep after a frame that took `spent`.
  std::chrono::nanoseconds remaining(std::chrono::nanoseconds spent) const {
    if (mode == Mode::Off || spent >= frame_time) return std::chrono::nanoseconds{0};
    return frame_time - spent;
  }
};

enum class ExitCondition : std::uint8_t { OnPrimaryClosed, DontExit };

struct WindowPlugin {
  std::optional<Window> primary_window = Window{};
  ExitCondition exit_condition = ExitCondition::OnPrimaryClosed;
  bool close_when_requested = true;
  // Backend factory; default: SDL. A backend that fails to open leaves the app headless (logged).
  std::shared_ptr<WindowBackend> backend;
  // Most frames the loop runs (0: until exit); tests use it to bound the loop.
  std::uint64_t max_frames = 0;

  void build(app::App& app);
};

// Pushes the state of `Window` components to the backend and refreshes monitors (called by the loop).
void sync_windows(ecs::World& world);
// Turns the frame's SDL window events into window messages and component updates (called by the loop).
void handle_window_events(ecs::World& world);

// Why no window a player could see can be opened (no display, only a driver that shows nothing), or nothing when
// one can; brings the video layer up.
std::optional<std::string> video_unavailable();

// Native message box (crash dialog). Skipped, returning false, when TARNWRIGHT_NO_MESSAGE_BOX is set to a
// non-empty value (tests) or no display is available; the text is logged either way.
enum class MessageBoxKind : std::uint8_t { Error, Warning, Information };
bool show_message_box(MessageBoxKind kind, const std::string& title, const std::string& text);

// A hidden window with a current GL 4.5 core context, for offscreen rendering in tools and tests.
class OffscreenGl {
 public:
  // nullptr with `error` set when no display or no GL 4.5 context can be had.
  static std::unique_ptr<OffscreenGl> create(std::string* error = nullptr);
  ~OffscreenGl();
  OffscreenGl(const OffscreenGl&) = delete;
  OffscreenGl& operator=(const OffscreenGl&) = delete;

 private:
  OffscreenGl() = default;
  void* window_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace tw::window
