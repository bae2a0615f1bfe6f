/*
 * Tests how window settings become a placement on a monitor, and how the window plug-in carries
 * that placement and the system's events between the app's world and a backend. The pure functions
 * are checked with tables over two made-up monitors. The loop tests run a real app against a fake
 * backend: a test queues events and sets the fake's answers, builds the plug-in, adds its systems,
 * runs a fixed number of frames and then compares the recorded calls with the world. The plug-in's
 * settings have to be complete before it is built, because building moves them into the app.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "window/window.hpp"

using namespace tw;
using namespace tw::window;

namespace {

// The two monitors differ in every property that a placement depends on. The primary one is second
// in the list, has a non-zero origin and a scale factor of 2, so code that just took the first
// monitor, ignored the origin or forgot the scale would give a visibly different result.
std::vector<Monitor> two_monitors() {
  Monitor a;
  a.name = "Left";
  a.index = 0;
  a.position = {0, 0};
  a.physical_size = {1920, 1080};
  a.primary = false;
  Monitor b;
  b.name = "Right";
  b.index = 1;
  b.position = {1920, 0};
  b.physical_size = {2560, 1440};
  b.scale_factor = 2.0f;
  b.primary = true;
  return {a, b};
}

// Fake windowing: given monitors, records what the plug-in asks for, hands out queued events.
struct FakeBackend final : WindowBackend {
  std::vector<Monitor> mons = two_monitors();
  // Copies of each window and placement as they were at the call. Tests compare the counts too,
  // since an extra apply means the plug-in sent a request nobody made.
  std::vector<std::pair<Window, Placement>> opened, applied;
  // One inner list is handed out per poll, front first; an empty inner list therefore delays the
  // next events by one poll.
  std::vector<std::vector<SDL_Event>> queued;
  int presents = 0;
  bool closed = false;
  bool refuse_open = false;
  // Stands for a backend that can draw. It is off by default, so a test that does not set it sees
  // neither a context nor a drawable size.
  bool gl = false;
  std::optional<std::uint32_t> on_monitor;
  std::vector<Monitor> monitors() override { return mons; }
  std::optional<std::uint32_t> current_monitor() const override { return on_monitor; }
  // A refusal records nothing, so opened holds successful opens only and has_gl_context stays
  // false after it.
  bool open(const Window& w, const Placement& p) override {
    if (refuse_open) return false;
    opened.emplace_back(w, p);
    return true;
  }
  void apply(const Window& w, const Placement& p) override { applied.emplace_back(w, p); }
  // Appends to the caller's list and then drops the batch, so no event is delivered twice; once
  // the queue is empty a poll adds nothing.
  void poll_events(std::vector<SDL_Event>& out) override {
    if (queued.empty()) return;
    out.insert(out.end(), queued.front().begin(), queued.front().end());
    queued.erase(queued.begin());
  }
  void present() override { ++presents; }
  // The context appears with the window: before a successful open this is false even when gl is
  // set.
  bool has_gl_context() const override { return gl && !opened.empty(); }
  glm::uvec2 drawable_size() const override { return gl ? glm::uvec2(800, 600) : glm::uvec2(0, 0); }
  void close() override { closed = true; }
};

// Value-initialising the event zeroes the fields not set here. For a size change data1 is the
// width and data2 the height; focus and close events leave both at 0.
SDL_Event window_event(Uint8 kind, int d1 = 0, int d2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = kind;
  e.window.data1 = d1;
  e.window.data2 = d2;
  return e;
}

}  // namespace

TEST(Placement, MonitorChoiceAndRectangles) {
  auto mons = two_monitors();
  struct Case {
    const char* what;
    WindowMode mode;
    MonitorSelection sel;
    std::optional<float> scale_override;
    std::optional<glm::ivec2> position;
    Placement want;
  };
  // The windowed sizes start from the default 1280x720. On the primary monitor the factor 2 makes
  // that 2560x1440, which fills the monitor, so centring adds 0. With the factor overridden to 1
  // the margins are (2560 - 1280) / 2 = 640 and (1440 - 720) / 2 = 360, added to the monitor's
  // origin of 1920, 0.
  const Case cases[] = {
      {"borderless on index 0 covers it",
       WindowMode::BorderlessFullscreen,
       MonitorSelection::at(0),
       std::nullopt,
       std::nullopt,
       {{0, 0}, {1920, 1080}, true, 0u, 1.0f}},
      {"borderless on primary uses the flagged monitor",
       WindowMode::BorderlessFullscreen,
       MonitorSelection::primary(),
       std::nullopt,
       std::nullopt,
       {{1920, 0}, {2560, 1440}, true, 1u, 2.0f}},
      {"unknown index falls back to primary",
       WindowMode::BorderlessFullscreen,
       MonitorSelection::at(7),
       std::nullopt,
       std::nullopt,
       {{1920, 0}, {2560, 1440}, true, 1u, 2.0f}},
      {"windowed is centred and scaled by the monitor",
       WindowMode::Windowed,
       MonitorSelection::primary(),
       std::nullopt,
       std::nullopt,
       {{1920 + 0, 0}, {2560, 1440}, false, 1u, 2.0f}},
      {"scale override wins",
       WindowMode::Windowed,
       MonitorSelection::primary(),
       1.0f,
       std::nullopt,
       {{1920 + 640, 360}, {1280, 720}, false, 1u, 1.0f}},
      {"explicit position",
       WindowMode::Windowed,
       MonitorSelection::at(0),
       std::nullopt,
       glm::ivec2{10, 20},
       {{10, 20}, {1280, 720}, false, 0u, 1.0f}},
  };
  for (const Case& c : cases) {
    Window w;
    w.mode = c.mode;
    w.monitor = c.sel;
    w.resolution.scale_factor_override = c.scale_override;
    w.position = c.position;
    EXPECT_EQ(compute_placement(w, mons, std::nullopt), c.want) << c.what;
  }
  // Current monitor: the one the window is on, primary when unknown; no monitors at all: windowed rectangle.
  EXPECT_EQ(select_monitor(MonitorSelection::current(), mons, 0u), 0u);
  EXPECT_EQ(select_monitor(MonitorSelection::current(), mons, std::nullopt), 1u);
  Window w;
  w.mode = WindowMode::BorderlessFullscreen;
  Placement none = compute_placement(w, {}, std::nullopt);
  EXPECT_FALSE(none.borderless_fullscreen);
  EXPECT_EQ(none.size, glm::uvec2(1280, 720));
}

TEST(FramePacerTest, SleepsUpToTheManualFrameTime) {
  using namespace std::chrono_literals;
  // Switched off, the pacer asks for no wait. With a 16 ms frame time, 10 ms of work leave 6 ms to
  // wait, and 20 ms of work give 0 instead of a negative time.
  EXPECT_EQ(FramePacer::off().remaining(1ms), 0ns);
  EXPECT_EQ(FramePacer::manual(16ms).remaining(10ms), 6ms);
  EXPECT_EQ(FramePacer::manual(16ms).remaining(20ms), 0ns);
}

struct WindowLoop : ::testing::Test {
  // The test and the plug-in share the fake, so its records can still be read after the run.
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  app::App app;
  void build(WindowPlugin p = {}) {
    p.backend = fake;
    // Without a limit of its own a test stops after 50 frames, so a loop that misses its exit ends
    // in a failed check and not in a hang.
    if (!p.max_frames) p.max_frames = 50;
    app.add_plugins(app::MinimalPlugins{}, std::move(p));
  }
};

TEST_F(WindowLoop, OpensOnTheChosenMonitorAndListsMonitorsInOrder) {
  WindowPlugin p;
  p.primary_window->mode = WindowMode::BorderlessFullscreen;
  // Index 0 is not the primary monitor, so falling back to the primary would show up as 2560x1440.
  p.primary_window->monitor = MonitorSelection::at(0);
  p.max_frames = 2;
  build(std::move(p));
  app.run();
  ASSERT_EQ(fake->opened.size(), 1u);
  EXPECT_TRUE(fake->opened[0].second.borderless_fullscreen);
  EXPECT_EQ(fake->opened[0].second.size, glm::uvec2(1920, 1080));
  std::vector<Monitor> listed;
  for (const Monitor& m : app.world().query<const Monitor&>()) listed.push_back(m);
  // Sorting by index makes the comparison independent of the order in which the query visits the
  // monitor entities.
  std::sort(listed.begin(), listed.end(), [](auto& a, auto& b) { return a.index < b.index; });
  EXPECT_EQ(listed, fake->mons);
  auto primary = app.world().query<const Monitor&, ecs::With<PrimaryMonitor>>();
  ASSERT_EQ(primary.count(), 1u);
  EXPECT_EQ((*primary.single()).name, "Right");
}

TEST_F(WindowLoop, ResizeAndFocusBecomeMessagesWithoutAReapply) {
  fake->queued = {{window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), window_event(SDL_WINDOWEVENT_FOCUS_GAINED)}};
  WindowPlugin p;
  // The fake's primary monitor has a scale factor of 2; overriding it with 1 lets the expected
  // sizes equal the event's 800 and 600 without conversion.
  p.primary_window->resolution.scale_factor_override = 1.0f;
  p.max_frames = 3;
  build(std::move(p));
  std::vector<WindowResized> resized;
  std::vector<WindowFocused> focused;
  app.add_systems(app::Update, [&](ecs::MessageReader<WindowResized> r, ecs::MessageReader<WindowFocused> f) {
    for (auto& m : r.read()) resized.push_back(m);
    for (auto& m : f.read()) focused.push_back(m);
  });
  app.run();
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_FLOAT_EQ(resized[0].width, 800);
  EXPECT_FLOAT_EQ(resized[0].height, 600);
  ASSERT_EQ(focused.size(), 1u);
  EXPECT_TRUE(focused[0].focused);
  const Window* w = nullptr;
  for (const Window& x : app.world().query<const Window&>()) w = &x;
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->resolution.width, 800);
  EXPECT_TRUE(w->focused);
  EXPECT_TRUE(fake->applied.empty()) << "a size reported by the system must not be sent back as a request";
}

TEST_F(WindowLoop, ChangesToTheWindowComponentAreApplied) {
  WindowPlugin p;
  p.max_frames = 3;
  build(std::move(p));
  app.add_systems(app::Update, [](ecs::Query<Window&> q, ecs::Res<app::FrameCount> fc) {
    // The window opens only after frame 0, so a change made in frame 1 meets an open window and
    // has to travel through apply. Made in frame 0, it would become part of the open call.
    if (fc->value != 1) return;
    for (Window& w : q) {
      w.title = "changed";
      w.cursor_options.grab_mode = CursorGrabMode::Locked;
      w.mode = WindowMode::BorderlessFullscreen;
    }
  });
  app.run();
  // Three fields changed in one frame lead to a single apply that carries them all.
  ASSERT_EQ(fake->applied.size(), 1u);
  EXPECT_EQ(fake->applied[0].first.title, "changed");
  EXPECT_EQ(fake->applied[0].first.cursor_options.grab_mode, CursorGrabMode::Locked);
  EXPECT_TRUE(fake->applied[0].second.borderless_fullscreen);
}

TEST_F(WindowLoop, CloseRequestDespawnsTheWindowAndExits) {
  // The first poll returns nothing and the second brings the close request, so the window has
  // lived for a poll before it goes.
  fake->queued = {{}, {window_event(SDL_WINDOWEVENT_CLOSE)}};
  build();
  app::AppExit exit = app.run();
  EXPECT_TRUE(exit.is_success());
  EXPECT_TRUE(fake->closed);
  EXPECT_EQ(app.world().query<const Window&>().count(), 0u);
  // Well below the default limit of 50 frames, which proves that the close ended the run and not
  // the limit.
  EXPECT_LT(app.frame(), 10u);
}

TEST_F(WindowLoop, DontExitKeepsRunning) {
  fake->queued = {{window_event(SDL_WINDOWEVENT_CLOSE)}};
  WindowPlugin p;
  p.exit_condition = ExitCondition::DontExit;
  p.max_frames = 4;
  build(std::move(p));
  app.run();
  // The window is closed early, yet all four frames run: here the frame limit is what ends the
  // app.
  EXPECT_EQ(app.frame(), 4u);
  EXPECT_TRUE(fake->closed);
}

// The first frame runs before the native window exists, so that the window opens as that frame configured it.
TEST_F(WindowLoop, TheOpenNativeWindowIsMarkedFromTheSecondFrameUntilItCloses) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "opened");
    app::App fresh;
    // Each pass needs an app without the plug-ins and systems of the pass before, and a fake with
    // empty records. The fake has to be replaced before build, which hands the current one to the
    // plug-in.
    std::swap(app, fresh);
    fake = std::make_shared<FakeBackend>();
    fake->refuse_open = refuse;
    WindowPlugin p;
    p.max_frames = 3;
    build(std::move(p));
    std::vector<bool> seen;
    app.add_systems(app::Update,
                    [&seen](std::optional<ecs::Res<NativeWindowOpen>> open) { seen.push_back(bool(open)); });
    app.run();
    // With the window opened the three frames see false, true, true; with the open refused they
    // see false throughout.
    EXPECT_EQ(seen, (std::vector<bool>{false, !refuse, !refuse}));
    EXPECT_FALSE(app.world().contains_resource<NativeWindowOpen>()) << "gone with the context";
  }
}

// The frame that opens the window had no context to draw into: only the frames after it are presented.
TEST_F(WindowLoop, OnlyFramesDrawnWithTheContextArePresented) {
  fake->gl = true;
  WindowPlugin p;
  p.max_frames = 4;
  build(std::move(p));
  int drawable = 0;
  app.add_systems(app::Update, [&drawable](std::optional<ecs::Res<GlContext>> gl) { drawable += gl ? 1 : 0; });
  app.run();
  // Four frames run and the first has no context, which leaves three that could draw and so three
  // presents.
  EXPECT_EQ(drawable, 3);
  EXPECT_EQ(fake->presents, drawable);
}

// Settings read in the first frame decide how the window opens: no second placement, no "mode changed".
TEST_F(WindowLoop, TheWindowOpensInTheModeTheFirstFrameSets) {
  WindowPlugin p;
  p.max_frames = 3;
  build(std::move(p));
  std::vector<bool> monitors_listed;
  app.add_systems(app::Update, [&monitors_listed](ecs::Query<Window&> q, ecs::Query<const Monitor&> mons,
                                                  ecs::Res<app::FrameCount> fc) {
    // Acting in frame 0 only keeps the later frames free of writes, so an apply could come only
    // from the plug-in itself.
    if (fc->value != 0) return;
    monitors_listed.push_back(mons.count() == 2);
    for (Window& w : q) {
      w.mode = WindowMode::BorderlessFullscreen;
      w.monitor = MonitorSelection::at(0);
    }
  });
  app.run();
  EXPECT_EQ(monitors_listed, std::vector<bool>{true}) << "the monitors are known to the first frame";
  ASSERT_EQ(fake->opened.size(), 1u);
  EXPECT_TRUE(fake->opened[0].second.borderless_fullscreen);
  EXPECT_EQ(fake->opened[0].second.size, glm::uvec2(1920, 1080));
  EXPECT_TRUE(fake->applied.empty());
}

TEST_F(WindowLoop, NoWindowRunsHeadless) {
  fake->refuse_open = true;
  WindowPlugin p;
  p.max_frames = 2;
  build(std::move(p));
  EXPECT_TRUE(app.run().is_success());
  // A refused open leaves neither a context nor a backend in the world, which is how other systems
  // can tell that there is no window; the app still runs its frames and ends with success.
  EXPECT_FALSE(app.world().contains_resource<GlContext>());
  EXPECT_FALSE(app.world().contains_resource<WindowBackendResource>());
  EXPECT_EQ(app.frame(), 2u);
}

TEST(MessageBox, SkippedByTheEnvironmentSwitch) {
  ::setenv("TARNWRIGHT_NO_MESSAGE_BOX", "1", 1);
  // With the switch set the call returns false, so the test does not wait for someone to dismiss a
  // box. The variable is removed afterwards because it belongs to the process and would reach the
  // tests that follow.
  EXPECT_FALSE(show_message_box(MessageBoxKind::Error, "Crash", "text"));
  ::unsetenv("TARNWRIGHT_NO_MESSAGE_BOX");
}

TEST(Placement, PrimaryIsTheMonitorTheSystemNames) {
  auto mons = two_monitors();
  struct Case {
    const char* what;
    std::optional<DesktopRect> named;
    std::vector<bool> want;
  };
  const Case cases[] = {
      {"the second monitor", DesktopRect{{1920, 0}, {2560, 1440}}, {false, true}},
      {"the first monitor", DesktopRect{{0, 0}, {1920, 1080}}, {true, false}},
      {"none named", std::nullopt, {false, false}},
      {"a rectangle no monitor has", DesktopRect{{0, 0}, {800, 600}}, {false, false}},
  };
  for (const Case& c : cases) {
    // The same list goes through every case, so marking must clear old flags as well as set the
    // new one. The last case leaves no monitor flagged, and the selections after the loop depend
    // on that.
    mark_primary_monitor(mons, c.named);
    EXPECT_EQ((std::vector<bool>{mons[0].primary, mons[1].primary}), c.want) << c.what;
  }
  // Without a primary monitor, a primary selection takes the current monitor, then the first.
  EXPECT_EQ(select_monitor(MonitorSelection::primary(), mons, 1u), 1u);
  EXPECT_EQ(select_monitor(MonitorSelection::primary(), mons, std::nullopt), 0u);
}

TEST(Placement, BorderlessWindowChangesMonitorByLeavingAndReenteringFullscreen) {
  using S = PlacementStep;
  const Placement left{{0, 0}, {1920, 1080}, true, 0u, 1.0f};
  const Placement right{{1920, 0}, {2560, 1440}, true, 1u, 2.0f};
  const Placement windowed{{100, 100}, {1280, 720}, false, 0u, 1.0f};
  struct Case {
    const char* what;
    std::optional<Placement> before;
    Placement after;
    std::vector<S> want;
  };
  // Leaving comes first and entering comes last, so that the window is moved and resized while it
  // is not fullscreen and enters fullscreen on the monitor it was moved to. A first placement in
  // windowed mode also asks to leave, as there is no earlier placement to tell the state from.
  // Equal placements need no step.
  const std::vector<Case> cases = {
      {"first placement, borderless", std::nullopt, left, {S::Move, S::Resize, S::EnterFullscreen}},
      {"first placement, windowed", std::nullopt, windowed, {S::LeaveFullscreen, S::Move, S::Resize}},
      {"borderless to another monitor", left, right, {S::LeaveFullscreen, S::Move, S::Resize, S::EnterFullscreen}},
      {"borderless to windowed", right, windowed, {S::LeaveFullscreen, S::Move, S::Resize}},
      {"windowed to borderless", windowed, right, {S::Move, S::Resize, S::EnterFullscreen}},
      {"unchanged", right, right, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(placement_steps(c.before, c.after), c.want) << c.what;
}

TEST_F(WindowLoop, CurrentMonitorIsShownAndMovingABorderlessWindowReplacesIt) {
  fake->on_monitor = 0;
  WindowPlugin p;
  p.primary_window->mode = WindowMode::BorderlessFullscreen;
  p.primary_window->monitor = MonitorSelection::at(0);
  p.max_frames = 4;
  build(std::move(p));
  // A copy, because the component is replaced when the window changes monitor; the check after the
  // run still needs the first value.
  std::optional<CurrentMonitor> seen_first;
  app.add_systems(app::Update, [&](ecs::Query<Window&, ecs::With<PrimaryWindow>> q,
                                   ecs::Query<const CurrentMonitor&> cur, ecs::Res<app::FrameCount> fc) {
    // By frame 1 the window is open and its current monitor has been recorded, so the old value
    // can be read before the move is requested.
    if (fc->value != 1) return;
    for (const CurrentMonitor& c : cur) seen_first = c;
    for (Window& w : q) w.monitor = MonitorSelection::at(1);
    fake->on_monitor = 1;  // the system reports the move once it is applied
  });
  app.run();
  ASSERT_TRUE(seen_first);
  EXPECT_EQ(seen_first->index, 0u);
  // The component holds both the monitor's index and its entity; following the entity to the name
  // shows that the two agree.
  EXPECT_EQ(app.world().get<Monitor>(seen_first->monitor)->name, "Left");
  ASSERT_EQ(fake->applied.size(), 1u);
  EXPECT_TRUE(fake->applied[0].second.borderless_fullscreen);
  EXPECT_EQ(fake->applied[0].second.position, glm::ivec2(1920, 0));
  EXPECT_EQ(fake->applied[0].second.size, glm::uvec2(2560, 1440));
  const CurrentMonitor* now = nullptr;
  for (const CurrentMonitor& c : app.world().query<const CurrentMonitor&>()) now = &c;
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->index, 1u);
  EXPECT_EQ(app.world().get<Monitor>(now->monitor)->name, "Right");
  // A system that stops reporting it removes it.
  fake->on_monitor.reset();
  // The run is over, so the sync is called by hand to let the world take in the fake's new answer.
  sync_windows(app.world());
  EXPECT_EQ(app.world().query<const CurrentMonitor&>().count(), 0u);
}
