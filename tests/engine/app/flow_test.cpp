// A game-shaped flow through root state, sub-state and an ordinary loading state, with one-shot timers:
// the framework features the game's start-up and loading stages are built from.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/app.hpp"

using namespace tw::ecs;
using namespace tw::app;
using namespace std::chrono_literals;

namespace {
enum class Root { Splash, Menu, Game };
// Exists only while Root is Game, and begins at Loading each time Game is entered.
enum class Mode { Loading, StageTwoLoading, Global, MainMenu };
enum class Tracker { NotLoading, Loading, Loaded };
// Stands in the flow for everything stage two waits on; the test switches it by hand.
struct Flags {
  bool all = false;
};
struct Trace {
  std::vector<std::string> lines;
};
struct SplashTimer {
  Timer t = Timer::from_seconds(1.0, TimerMode::Once);
};
struct OnSplashScreen {};
struct InGameThing {};

// Wires the whole flow. Root leaves Splash by a timer; entering Game starts Mode at Loading;
// Tracker then steps from NotLoading through Loading to Loaded, which moves Mode on to
// StageTwoLoading, and the flags plus a delay bring it to Global. Each step only asks through
// NextState and lands in the next frame, which is why the test counts frames.
void setup_flow(App& app) {
  app.add_plugins(MinimalPlugins{});
  app.insert_resource(Trace{}).insert_resource(Flags{});
  app.init_state<Root>();
  app.add_sub_state<Mode>(Root::Game);
  app.init_state<Tracker>();
  app.add_systems(OnEnter(Root::Splash), [](Commands cmd) {
    cmd.spawn(OnSplashScreen{}, DespawnOnExit(Root::Splash));
    cmd.insert_resource(SplashTimer{});
  });
  // just_finished() holds only for the tick that completes the timer, so Menu is requested once.
  // The timer resource is inserted on entering Splash, before this system first asks for it.
  app.add_systems(Update, systems([](ResMut<SplashTimer> t, Res<Time<>> time, ResMut<NextState<Root>> next) {
                            if (t->t.tick(time->delta()).just_finished()) next->set(Root::Menu);
                          }).run_if(in_state(Root::Splash)));
  // Tracker is not tied to Root and keeps its value when the game is left, so each entry asks for
  // NotLoading again.
  app.add_systems(OnEnter(Root::Game), [](ResMut<NextState<Mode>> m, ResMut<NextState<Tracker>> t, ResMut<Trace> tr) {
    m->set(Mode::Loading);
    t->set(Tracker::NotLoading);
    tr->lines.push_back("setup_game_state");
  });
  app.add_systems(OnExit(Root::Game), [](ResMut<Trace> tr) { tr->lines.push_back("cleanup_game_state"); });
  app.add_systems(Update, systems([](Res<State<Tracker>> t, ResMut<NextState<Tracker>> next) {
                            if (t->get() == Tracker::NotLoading) next->set(Tracker::Loading);
                          }).run_if(in_state(Mode::Loading)));
  // The "asset loading": done one frame after it started.
  app.add_systems(Update, systems([](ResMut<NextState<Tracker>> next) {
                            next->set(Tracker::Loaded);
                          }).run_if(in_state(Tracker::Loading)));
  // Tracker can change outside Game, where State<Mode> does not exist; hence the optional, which
  // is tested before it is read.
  app.add_systems(OnEnter(Tracker::Loaded),
                  [](std::optional<Res<State<Mode>>> mode, ResMut<NextState<Mode>> m, ResMut<NextState<Tracker>> t) {
                    if (mode && (*mode)->get() == Mode::Loading) {
                      m->set(Mode::StageTwoLoading);
                      t->set(Tracker::NotLoading);
                    }
                  });
  app.add_systems(OnEnter(Mode::StageTwoLoading), [](Commands cmd, ResMut<Trace> tr) {
    tr->lines.push_back("game_setup");
    // Bound to Root::Game and not to the loading stage, so the entity outlives the switch to
    // Global and goes when the game is left.
    cmd.spawn(InGameThing{}, DespawnOnExit(Root::Game));
  });
  // Stage two completes 1.0 s after all flags are set; the timer restarts when a flag drops.
  app.add_systems(
      Update, systems([](Res<Flags> f, Local<std::optional<Timer>> delay, Res<Time<>> time, ResMut<NextState<Mode>> m) {
                // A dropped flag empties the optional, so time gathered so far is lost and the
                // delay counts only an unbroken second.
                if (!f->all) {
                  delay->reset();
                  return;
                }
                // Created and ticked in the same frame, so the first frame that sees the flags
                // already counts: at 100 ms a frame, the tenth one completes the delay.
                if (!*delay) *delay = Timer::from_seconds(1.0, TimerMode::Once);
                if ((*delay)->tick(time->delta()).just_finished()) m->set(Mode::Global);
              }).run_if(in_state(Mode::StageTwoLoading)));
  app.add_systems(OnEnter(Mode::Global), [](ResMut<Trace> tr) { tr->lines.push_back("global"); });
}

// Expects the state to exist, so ask for Mode only while Root is Game.
template <class S>
S state_of(App& app) {
  return app.world().resource<State<S>>().get();
}
}  // namespace

TEST(Flow, SplashMenuGameLoadingStagesAndBack) {
  App app;
  setup_flow(app);
  app.update(100ms);
  EXPECT_EQ(app.world().query<With<OnSplashScreen>>().count(), 1u);
  int frames = 1;
  // The bound of 50 ends the loop if the timer should never finish, and the frame count below then
  // fails.
  while (state_of<Root>(app) == Root::Splash && frames < 50) {
    app.update(100ms);
    ++frames;
  }
  EXPECT_EQ(frames, 11) << "1.0 s one-shot at 100 ms frames finishes on the 10th tick; the switch lands next frame";
  EXPECT_EQ(app.world().query<With<OnSplashScreen>>().count(), 0u);

  app.world().resource_mut<NextState<Root>>().set(Root::Game);
  app.update(100ms);  // Game entered, Mode created in Loading
  EXPECT_EQ(state_of<Mode>(app), Mode::Loading);
  app.update(100ms);  // start_loading: NotLoading -> Loading
  EXPECT_EQ(state_of<Tracker>(app), Tracker::Loading);
  app.update(100ms);  // loading done -> Loaded; its OnEnter requests StageTwoLoading
  EXPECT_EQ(state_of<Tracker>(app), Tracker::Loaded);
  app.update(100ms);
  EXPECT_EQ(state_of<Mode>(app), Mode::StageTwoLoading);
  EXPECT_EQ(state_of<Tracker>(app), Tracker::NotLoading);
  EXPECT_EQ(app.world().query<With<InGameThing>>().count(), 1u);

  app.world().resource_mut<Flags>().all = true;
  // Brings the delay to 0.5 s, which the single frame with the flags down then throws away.
  for (int i = 0; i < 5; ++i) app.update(100ms);
  app.world().resource_mut<Flags>().all = false;  // drops during the delay: restart
  app.update(100ms);
  app.world().resource_mut<Flags>().all = true;
  for (int i = 0; i < 9; ++i) app.update(100ms);
  EXPECT_EQ(state_of<Mode>(app), Mode::StageTwoLoading) << "only 0.9 s since the flags were set again";
  // The first of these frames is the tenth tick and requests Global; the second one enters it.
  app.update(100ms);
  app.update(100ms);
  EXPECT_EQ(state_of<Mode>(app), Mode::Global);

  app.world().resource_mut<NextState<Root>>().set(Root::Menu);
  app.update(100ms);
  EXPECT_FALSE(app.world().contains_resource<State<Mode>>());
  EXPECT_EQ(app.world().query<With<InGameThing>>().count(), 0u);
  // Entering the game again walks through loading again.
  app.world().resource_mut<NextState<Root>>().set(Root::Game);
  // The same four steps as the first time: Game entered, Tracker at Loading, Tracker at Loaded,
  // Mode at StageTwoLoading.
  for (int i = 0; i < 4; ++i) app.update(100ms);
  EXPECT_EQ(state_of<Mode>(app), Mode::StageTwoLoading);
  std::vector<std::string> want{"setup_game_state",   "game_setup",       "global",
                                "cleanup_game_state", "setup_game_state", "game_setup"};
  EXPECT_EQ(app.world().resource<Trace>().lines, want);
}
