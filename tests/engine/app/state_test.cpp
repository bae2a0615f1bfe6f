/*
 * Checks when state changes take effect and what runs around them: enter, exit and transition
 * systems, sub-states, computed states and entities bound to a state. game_app() builds an App in
 * which GameState, and GameMode below GameState::Game, note their entries and exits in the Log. A
 * test asks for a value with request(), which only fills NextState; the following update() carries
 * the change out before Update runs. The test then reads the Log and State<S>, often clearing the
 * Log first so that it holds a single change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.hpp"

using namespace tw::ecs;
using namespace tw::app;

namespace {
// No start value is given anywhere, so the first enumerator is the one a state begins with: Splash
// here, Loading for GameMode, Hidden for Overlay.
enum class GameState { Splash, Menu, Game };
enum class GameMode { Loading, StageTwoLoading, Global, MainMenu, Mekframe, Settings };
enum class Overlay { Hidden, Shown };
struct Log {
  std::vector<std::string> lines;
};
// A state that carries data. Its values are told apart by the equality, so InGame{true} and
// InGame{false} are two different states and OnEnter(InGame{true}) fires for the first alone.
struct InGame {
  bool mekframe = false;
  friend bool operator==(const InGame&, const InGame&) = default;
};

template <class S>
void request(App& app, S s) {
  // NextState<S> must exist, but State<S> need not: GameMode is also requested while the game is
  // in Menu. A second request before the update would replace the first.
  app.world().resource_mut<NextState<S>>().set(s);
}
void note(World& w, std::string s) { w.resource_mut<Log>().lines.push_back(std::move(s)); }

App game_app() {
  App app;
  app.insert_resource(Log{});
  app.init_state<GameState>();
  app.add_sub_state<GameMode>(GameState::Game);
  for (auto [s, n] : {std::pair{GameState::Splash, "Splash"}, {GameState::Menu, "Menu"}, {GameState::Game, "Game"}}) {
    std::string name = n;
    app.add_systems(OnEnter(s), [name](World& w) { note(w, "enter " + name); });
    app.add_systems(OnExit(s), [name](World& w) { note(w, "exit " + name); });
  }
  // Only these two modes leave lines. A switch from Loading to Mekframe shows in the Log as "exit
  // Loading" and nothing for the entry.
  for (auto [m, n] : {std::pair{GameMode::Loading, "Loading"}, {GameMode::Global, "Global"}}) {
    std::string name = n;
    app.add_systems(OnEnter(m), [name](World& w) { note(w, "enter " + name); });
    app.add_systems(OnExit(m), [name](World& w) { note(w, "exit " + name); });
  }
  return app;
}
}  // namespace

TEST(State, InitialEnterRunsBeforeStartup) {
  App app = game_app();
  app.add_systems(Startup, [](World& w) { note(w, "startup"); });
  app.update();
  // The starting value counts as entered in the first update. There is no exit line, as nothing
  // was left.
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"enter Splash", "startup"}));
  EXPECT_EQ(app.world().resource<State<GameState>>().get(), GameState::Splash);
  EXPECT_FALSE(app.world().contains_resource<State<GameMode>>());
}

TEST(State, SubStateLifecycleAndExitOrder) {
  App app = game_app();
  app.update();
  auto& log = app.world().resource_mut<Log>().lines;
  log.clear();

  // One update is enough for parent and child: GameMode is created at Loading in the same frame
  // that enters Game, after the parent's own enter systems.
  request(app, GameState::Game);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines,
            (std::vector<std::string>{"exit Splash", "enter Game", "enter Loading"}));
  ASSERT_TRUE(app.world().contains_resource<State<GameMode>>());
  EXPECT_EQ(app.world().resource<State<GameMode>>().get(), GameMode::Loading);

  app.world().resource_mut<Log>().lines.clear();
  request(app, GameMode::Global);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"exit Loading", "enter Global"}));

  // Leaving the parent: the child exits first, then the parent; the sub-state is removed.
  app.world().resource_mut<Log>().lines.clear();
  request(app, GameState::Menu);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"exit Global", "exit Game", "enter Menu"}));
  EXPECT_FALSE(app.world().contains_resource<State<GameMode>>());

  // A request for a sub-state that does not exist is dropped; re-entering the parent starts at the default.
  request(app, GameMode::Mekframe);
  app.update();
  EXPECT_FALSE(app.world().contains_resource<State<GameMode>>());
  request(app, GameState::Game);
  app.update();
  // Had the Mekframe request been kept, the sub-state would now stand there instead of at Loading.
  EXPECT_EQ(app.world().resource<State<GameMode>>().get(), GameMode::Loading);
}

TEST(State, SameValueIsNoTransitionAndInStateGates) {
  App app = game_app();
  int game_frames = 0, changed = 0;
  app.add_systems(Update, systems([&] { ++game_frames; }).run_if(in_state(GameState::Game)));
  app.add_systems(Update, systems([&] { ++changed; }).run_if(state_changed<GameState>()));
  app.update();
  // The first entry into Splash counts as a change too.
  EXPECT_EQ(changed, 1);
  app.world().resource_mut<Log>().lines.clear();
  // Asks for the value already held: no exit, no enter, and state_changed stays false.
  request(app, GameState::Splash);
  app.update();
  EXPECT_TRUE(app.world().resource<Log>().lines.empty());
  EXPECT_EQ(changed, 1);
  request(app, GameState::Game);
  app.update();
  app.update();
  // Game is entered before Update in the first of the two frames, so both frames count, while the
  // change itself counts once.
  EXPECT_EQ(game_frames, 2);
  EXPECT_EQ(changed, 2);
}

TEST(State, NextStateSetInOnEnterAppliesNextFrame) {
  App app = game_app();
  // Runs while the change to Menu is being carried out. Its own request waits for the next update,
  // so Menu lasts one full frame instead of being skipped.
  app.add_systems(OnEnter(GameState::Menu), [](ResMut<NextState<GameState>> n) { n->set(GameState::Game); });
  app.update();
  request(app, GameState::Menu);
  app.update();
  EXPECT_EQ(app.world().resource<State<GameState>>().get(), GameState::Menu);
  app.update();
  EXPECT_EQ(app.world().resource<State<GameState>>().get(), GameState::Game);
}

TEST(State, ScopedDespawnOnExitAndOnEnter) {
  App app = game_app();
  app.update();
  Entity splash_screen = app.world().spawn(DespawnOnExit(GameState::Splash)).id();
  // Carries no state marker of its own; it has to go because its parent is despawned.
  Entity child = app.world().spawn(ChildOf{splash_screen}).id();
  Entity menu_only = app.world().spawn(DespawnOnEnter(GameState::Game)).id();
  Entity keep = app.world().spawn(DespawnOnExit(GameState::Menu)).id();
  request(app, GameState::Menu);
  app.update();
  EXPECT_FALSE(app.world().contains(splash_screen));
  EXPECT_FALSE(app.world().contains(child));
  EXPECT_TRUE(app.world().contains(menu_only));
  // Bound to leaving Menu, so entering Menu does not touch it; it goes with the next switch.
  EXPECT_TRUE(app.world().contains(keep));
  request(app, GameState::Game);
  app.update();
  EXPECT_FALSE(app.world().contains(menu_only));
  EXPECT_FALSE(app.world().contains(keep));
}

TEST(State, OnTransitionAndTransitionMessages) {
  App app = game_app();
  app.add_systems(OnTransition(GameState::Splash, GameState::Menu), [](World& w) { note(w, "splash->menu"); });
  // Pairs of the state left and the state entered, with an empty optional where there was none.
  std::vector<std::pair<std::optional<GameState>, std::optional<GameState>>> seen;
  app.add_systems(Update, [&](MessageReader<StateTransitionEvent<GameState>> r) {
    for (auto& e : r.read()) seen.push_back({e.exited, e.entered});
  });
  app.update();
  app.world().resource_mut<Log>().lines.clear();
  request(app, GameState::Menu);
  app.update();
  // The system for this one transition runs between the exit from the old state and the entry into
  // the new one.
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"exit Splash", "splash->menu", "enter Menu"}));
  // One message for the initial entry into Splash and one for the switch to Menu. The reader ran
  // in both frames and got each message once.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, std::nullopt);
  EXPECT_EQ(seen[0].second, GameState::Splash);
  EXPECT_EQ(seen[1].first, GameState::Splash);
  EXPECT_EQ(seen[1].second, GameState::Menu);
}

TEST(State, ComputedAndDataCarryingStates) {
  App app = game_app();
  // Derives InGame from GameMode. An empty result means the state does not exist, which covers
  // both loading stages; in every other mode it exists and tells whether that mode is Mekframe.
  app.add_computed_state<InGame, GameMode>([](const GameMode& m) -> std::optional<InGame> {
    if (m == GameMode::Loading || m == GameMode::StageTwoLoading) return std::nullopt;
    return InGame{m == GameMode::Mekframe};
  });
  app.add_systems(OnEnter(InGame{true}), [](World& w) { note(w, "piloting"); });
  // The predicate decides for which parent values Overlay exists: all but Splash, so a switch from
  // Game to Menu does not remove it.
  app.add_sub_state_if<Overlay, GameState>([](const GameState& s) { return s != GameState::Splash; });
  app.update();
  request(app, GameState::Game);
  app.update();
  // Game begins at Loading, for which the function gives nothing.
  EXPECT_FALSE(app.world().contains_resource<State<InGame>>());
  EXPECT_EQ(app.world().resource<State<Overlay>>().get(), Overlay::Hidden);
  // Going from Loading to Mekframe makes InGame{true} appear within the same update, and its enter
  // system writes the last line.
  request(app, GameMode::Mekframe);
  app.update();
  ASSERT_TRUE(app.world().contains_resource<State<InGame>>());
  EXPECT_TRUE(app.world().resource<State<InGame>>().get().mekframe);
  EXPECT_EQ(app.world().resource<Log>().lines.back(), "piloting");
  request(app, GameState::Menu);
  app.update();
  // Leaving Game removes GameMode, and InGame goes with it, having no source value left.
  EXPECT_FALSE(app.world().contains_resource<State<InGame>>());
  EXPECT_TRUE(app.world().contains_resource<State<Overlay>>()) << "exists for Menu as well";
}
