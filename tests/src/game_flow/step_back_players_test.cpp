// Step-back arbitration and the local player, in a small app with the game's states.
#include <gtest/gtest.h>

#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "core_game/players.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "core_game/step_back.hpp"
#include "game_state.hpp"
#include "ui/plugin.hpp"

using namespace tarn;
using tw::app::NextState;
using tw::app::State;

namespace {

// Test doubles of a detector and of a screen in front that consumes requests.
struct Gesture {
  // One-shot trigger: the Detect system below clears it as soon as it has raised a request.
  bool press = false;
  // Copied into the request's opens_menu, which tells the menu key from the plain step-back
  // button.
  bool menu_key = false;
};
struct PanelOpen {
  bool open = false;
};

class StepBack : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_plugins(tw::app::MinimalPlugins{});
    app_.init_state<GameState>();
    // GameMode exists only while GameState is Game, which is why current() returns an optional.
    app_.add_sub_state<GameMode>(GameState::Game);
    app_.init_resource<Gesture>().init_resource<PanelOpen>();
    app_.init_state<MekframeStates>();
    app_.add_message<SaveRequest>().add_message<InputRestrictionEvent>();
    app_.init_resource<tw::ui::DirectionalNavigationMap>().init_resource<tw::ui::InputFocus>();
    app_.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
    app_.init_resource<tw::input::ButtonInput<tw::input::MouseButton>>();
    app_.insert_resource(LoadedLocalization{});
    app_.insert_resource(MainMenuAssets{});
    app_.add_plugins(StepBackPlugin{}, PlayersPlugin{}, InGameMainMenu{});
    // The two systems sit in the Detect and Handle sets of the plugin under test, so its own
    // ordering decides when they run relative to the menu logic.
    app_.add_systems(tw::app::Update,
                     tw::app::systems([](tw::ecs::ResMut<Gesture> g, tw::ecs::ResMut<StepBackRequest> r) {
                       if (!g->press) return;
                       r->active = true;
                       r->opens_menu = g->menu_key;
                       // Without this reset the second update in press() would raise a second
                       // request, and a panel closed by the first would be followed by the menu
                       // opening.
                       g->press = false;
                     }).in_set(StepBackSystems::Detect),
                     tw::app::systems([](tw::ecs::ResMut<PanelOpen> p, tw::ecs::ResMut<StepBackRequest> r) {
                       // Only an active request that nobody has handled is consumed, and only with
                       // the panel open. Marking it handled is what keeps the menu shut for that
                       // press.
                       if (!r->active || r->handled || !p->open) return;
                       p->open = false;
                       r->handled = true;
                     }).in_set(StepBackSystems::Handle));
    // One frame up front lets start-up work and the initial states settle before a test body
    // begins.
    app_.update(std::chrono::milliseconds(16));
  }
  // Queues the new state and runs the one frame in which it is applied, so the caller can check
  // the result at once.
  void go(GameState s) {
    w().resource_mut<NextState<GameState>>().set(s);
    app_.update(std::chrono::milliseconds(16));
  }
  void mode(GameMode m) {
    w().resource_mut<NextState<GameMode>>().set(m);
    app_.update(std::chrono::milliseconds(16));
  }
  // The first update raises the request and lets it be handled or turned into a mode change; the
  // second applies that change. After it returns, current() shows the final mode.
  void press(bool menu_key) {
    w().resource_mut<Gesture>() = {true, menu_key};
    app_.update(std::chrono::milliseconds(16));
    app_.update(std::chrono::milliseconds(16));  // the mode request takes effect
  }
  // Outside GameState::Game the State resource of the sub-state is absent, which comes back as
  // nullopt instead of failing.
  std::optional<GameMode> current() {
    const auto* s = w().get_resource<State<GameMode>>();
    return s ? std::optional<GameMode>(s->get()) : std::nullopt;
  }
  tw::ecs::World& w() { return app_.world(); }
  tw::app::App app_;
};

}  // namespace

// Each row puts the app into a mode, a mekframe state and a panel state, sends one press, and
// compares the resulting mode and panel. The rows share one app, so each must first undo what the
// row before it left.
TEST_F(StepBack, ScenarioTable) {
  struct Case {
    const char* name;
    GameMode mode;
    // Matters only in the rows whose mode is Mekframe: Moving lets the menu open, Building and
    // Deleting hold it back.
    MekframeStates mekframe;
    bool panel_open;
    bool menu_key;
    GameMode after;
    bool panel_after;
  };
  const Case cases[] = {
      {"menu key in Global opens the menu", GameMode::Global, MekframeStates::Moving, false, true, GameMode::MainMenu,
       false},
      {"menu key with a panel open closes the panel only", GameMode::Global, MekframeStates::Moving, true, true,
       GameMode::Global, false},
      {"step-back button never opens the menu", GameMode::Global, MekframeStates::Moving, false, false,
       GameMode::Global, false},
      {"nothing opens during loading", GameMode::Loading, MekframeStates::Moving, false, true, GameMode::Loading,
       false},
      {"nothing opens during stage two", GameMode::StageTwoLoading, MekframeStates::Moving, false, true,
       GameMode::StageTwoLoading, false},
      {"a walking mekframe opens the menu", GameMode::Mekframe, MekframeStates::Moving, false, true, GameMode::MainMenu,
       false},
      {"a mekframe in build mode does not", GameMode::Mekframe, MekframeStates::Building, false, true,
       GameMode::Mekframe, false},
      {"a mekframe deleting does not", GameMode::Mekframe, MekframeStates::Deleting, false, true, GameMode::Mekframe,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaving the game and entering it again drops the old GameMode, so a row that ended in
    // MainMenu does not leak into the next one.
    go(GameState::Menu);
    go(GameState::Game);
    // Loading is the mode a new game starts in, so it needs no request; the assertion below
    // confirms it.
    if (c.mode != GameMode::Loading) mode(c.mode);
    // No update follows here, so the mekframe state is still pending and is applied by the first
    // update inside press().
    w().resource_mut<NextState<MekframeStates>>().set(c.mekframe);
    ASSERT_EQ(current(), c.mode);
    w().resource_mut<PanelOpen>().open = c.panel_open;
    press(c.menu_key);
    EXPECT_EQ(current(), c.after);
    EXPECT_EQ(w().resource<PanelOpen>().open, c.panel_after);
    if (c.after == GameMode::MainMenu) {
      // This holds for the row that starts in Mekframe as well: the stored mode is Global, not the
      // mode that was interrupted.
      EXPECT_EQ(w().resource<PausedGameMode>().mode, GameMode::Global) << "resuming always lands in the overview";
      EXPECT_TRUE(w().contains_resource<GameMainMenuR>());
      const auto buttons = w().query<tw::ecs::Entity, tw::ecs::With<GameMainMenuButton>>().count();
      EXPECT_EQ(buttons, 6u);
    }
    // The request lives one frame only.
    EXPECT_FALSE(w().resource<StepBackRequest>().active);
    EXPECT_FALSE(w().resource<StepBackRequest>().handled);
  }
}

// The open panel uses up the first press and closes, so the second finds nothing in front and
// reaches the menu. The request of the first press must therefore not linger.
TEST_F(StepBack, PanelThenMenuTakesTwoPresses) {
  go(GameState::Game);
  mode(GameMode::Global);
  w().resource_mut<PanelOpen>().open = true;
  press(true);
  EXPECT_EQ(current(), GameMode::Global);
  press(true);
  EXPECT_EQ(current(), GameMode::MainMenu);
}

// The texts were loaded long before the menu opens: that old change must not rebuild the fresh menu (a rebuilt
// menu lost the clicks of its first opening).
TEST_F(StepBack, TheMenuOpenedLongAfterTheTextsLoadedIsBuiltOnce) {
  go(GameState::Game);
  mode(GameMode::Global);
  // Idle frames let the insertion of the localization resource age, so it no longer counts as a
  // recent change when the menu appears.
  for (int i = 0; i < 5; ++i) app_.update(std::chrono::milliseconds(16));
  // press() is not used because it runs two frames, and the roots must be recorded after the first
  // one, before the mode change is applied.
  w().resource_mut<Gesture>() = {true, true};
  app_.update(std::chrono::milliseconds(16));  // the request builds the menu and asks for the mode
  auto roots = [&] {
    std::vector<tw::ecs::Entity> out;
    for (tw::ecs::Entity e : w().query<tw::ecs::Entity, tw::ecs::With<GameMainMenu>>()) out.push_back(e);
    return out;
  };
  const auto first = roots();
  // Exactly one root is required here, otherwise the comparison at the end could pass on two empty
  // lists.
  ASSERT_EQ(first.size(), 1u);
  for (int i = 0; i < 5; ++i) app_.update(std::chrono::milliseconds(16));
  ASSERT_EQ(current(), GameMode::MainMenu);
  // Compares entity ids, not counts: a rebuilt menu would also have one root, but a different
  // entity.
  EXPECT_EQ(roots(), first);
}

// Follows the player through a whole game: created once on entering stage two, linked only while
// exactly one mekframe is active, removed on leaving the game, and replaced by a new entity in the
// next one.
TEST_F(StepBack, OneLocalPlayerPerGameLinkedToTheSingleActiveMekframe) {
  go(GameState::Game);
  mode(GameMode::StageTwoLoading);
  mode(GameMode::Loading);
  mode(GameMode::StageTwoLoading);  // entering stage two twice keeps one player
  // Queries afresh on each call, since the set of players changes during the test, and checks on
  // the way that each one has id 0.
  auto players = [&] {
    std::vector<tw::ecs::Entity> out;
    for (auto [e, id] : w().query<tw::ecs::Entity, const PlayerId&>()) {
      EXPECT_EQ(id.value, 0u);
      out.push_back(e);
    }
    return out;
  };
  ASSERT_EQ(players().size(), 1u);
  tw::ecs::Entity p = players()[0];
  EXPECT_EQ(w().get<tw::ecs::Name>(p)->value, "local_player");

  tw::ecs::Entity a = w().spawn(ActiveMekFrame{}).id();
  tw::ecs::Entity b = w().spawn(ActiveMekFrame{}).id();
  app_.update(std::chrono::milliseconds(16));
  EXPECT_FALSE(w().has<ControlledMekframe>(p)) << "two active mekframes: no link";
  // Removing the marker from a leaves b as the only active mekframe, so the link must now appear
  // and point to b.
  w().remove<ActiveMekFrame>(a);
  app_.update(std::chrono::milliseconds(16));
  ASSERT_TRUE(w().has<ControlledMekframe>(p));
  EXPECT_EQ(w().get<ControlledMekframe>(p)->entity, b);

  go(GameState::Menu);
  EXPECT_TRUE(players().empty());
  go(GameState::Game);
  mode(GameMode::StageTwoLoading);
  ASSERT_EQ(players().size(), 1u);
  // The new player must be a new entity; finding p again would mean the old one had outlived its
  // game.
  EXPECT_NE(players()[0], p);
  // The still-active mekframe links to the fresh player.
  ASSERT_TRUE(w().has<ControlledMekframe>(players()[0]));
  // b was spawned directly by the test and outlives the return to the menu, so the new player
  // finds it without another change to ActiveMekFrame.
  EXPECT_EQ(w().get<ControlledMekframe>(players()[0])->entity, b);
}

// Both detectors, the step-back action and the menu key: a pop-up can always be stepped back from, a story
// block of the menu stops both otherwise, and only the menu key (unblocked, no pop-up) opens the menu.
TEST_F(StepBack, PopUpsAndStoryBlocksDecideWhatEachKeyRaises) {
  ActiveActionBindings bindings;
  // The two actions get different keys so that a row can raise one without the other.
  bindings.step_back.key = tw::input::KeyCode::Backspace;
  bindings.toggle_menu.key = tw::input::KeyCode::Escape;
  w().insert_resource(bindings);
  struct Case {
    const char* name;
    tw::input::KeyCode key;
    // popup and blocked feed the input overrides, while panel_open gives the request something to
    // close. With popup and blocked both set the pop-up wins: Backspace still closes the panel.
    bool popup, blocked, panel_open;
    bool panel_after;
    GameMode after;
  };
  using K = tw::input::KeyCode;
  const Case cases[] = {
      {"step back closes the panel", K::Backspace, false, false, true, false, GameMode::Global},
      {"step back is held by a story block", K::Backspace, false, true, true, true, GameMode::Global},
      {"step back from a pop-up despite the block", K::Backspace, true, true, true, false, GameMode::Global},
      {"step back alone never opens the menu", K::Backspace, false, false, false, false, GameMode::Global},
      {"menu key opens the menu", K::Escape, false, false, false, false, GameMode::MainMenu},
      {"menu key is held by a story block", K::Escape, false, true, false, false, GameMode::Global},
      {"menu key over a pop-up steps back only", K::Escape, true, false, true, false, GameMode::Global},
      {"menu key over a pop-up with nothing to close", K::Escape, true, true, false, false, GameMode::Global},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    go(GameState::Menu);
    go(GameState::Game);
    mode(GameMode::Global);
    // Built anew for each row, so no flag from the row before survives the insert.
    InputOverrideState overrides;
    overrides.popup_open = c.popup;
    overrides.menu_disabled = c.blocked;
    w().insert_resource(overrides);
    w().resource_mut<PanelOpen>().open = c.panel_open;
    auto& keys = w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>();
    // Goes through the real key input instead of Gesture, so the plugin's own detectors decide
    // what is raised.
    keys.press(c.key);
    app_.update(std::chrono::milliseconds(16));
    // Release and clear remove both the held and the just-pressed state; otherwise the second
    // update would see the same press again and could open the menu after the panel had closed.
    keys.release(c.key);
    keys.clear();
    app_.update(std::chrono::milliseconds(16));  // the mode request takes effect
    EXPECT_EQ(w().resource<PanelOpen>().open, c.panel_after);
    EXPECT_EQ(current(), c.after);
  }
}
