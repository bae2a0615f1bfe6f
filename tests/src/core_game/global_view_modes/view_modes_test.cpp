/*
 * Checks how the view mode is cycled, saved and restored, first on a bare state, then through
 * single systems and run conditions in a small app, and last with the whole plug-in driven by key
 * presses and game mode changes. `current` is the mode on show, and `saved` keeps the one to
 * return to after Mekframe mode. A test changes a mode, a flag or an input and then runs a frame,
 * because transitions and conditions are evaluated there. Presses are edges: they have to be
 * cleared after their frame or a held key would count again.
 */
#include <gtest/gtest.h>

#include "core_game/game_modes.hpp"
#include "core_game/global_view_modes/view_modes.hpp"

namespace tarn {
namespace {

using M = GlobalViewMode;

TEST(GlobalViewModes, CyclingThreeTimesReturnsToNormal) {
  GlobalViewModeState s;
  const M expected[] = {M::Power, M::Productivity, M::Normal};
  for (M m : expected) {
    EXPECT_TRUE(cycle_view_mode(s, {true, false}));
    EXPECT_EQ(s.current, m);
  }
  // The first flag is the press and the second the block. Without a press, or with a blocked one,
  // the call returns false and leaves the state as it was.
  EXPECT_FALSE(cycle_view_mode(s, {false, false}));
  EXPECT_FALSE(cycle_view_mode(s, {true, true})) << "a popup or blocked camera swallows the press";
  EXPECT_EQ(s.current, M::Normal);
  EXPECT_EQ(view_mode_name(M::Productivity), "Productivity");
}

// The counting system captures `this`, so a ViewApp has to stay where it was built and must not be
// copied or moved.
struct ViewApp {
  tw::app::App app;
  int power_changes = 0;
  ViewApp() {
    app.init_resource<GlobalViewModeState>();
    app.init_resource<PlacementVisualizationState>();
    app.add_systems(tw::app::Update, tw::app::systems([this] { ++power_changes; }).run_if(power_view_state_changed()));
    // Freshly added resources count as changed. This frame uses that up, so the tests count only
    // the changes they make themselves.
    frame();
  }
  void frame() { app.update(std::chrono::milliseconds(16)); }
  GlobalViewModeState& state() { return app.world().resource_mut<GlobalViewModeState>(); }
  // Reads through the const resource, so that a check cannot itself count as a change.
  const GlobalViewModeState& peek() { return app.world().resource<GlobalViewModeState>(); }
  // The save and restore systems are run directly, since this app has no game states whose
  // transitions could start them.
  void enter_mekframe() { app.world().run_system_once(save_and_reset_view_mode); }
  void enter_global() { app.world().run_system_once(restore_view_mode); }
};

TEST(GlobalViewModes, SavedAroundMekframeMode) {
  ViewApp v;
  v.state().current = M::Productivity;
  v.enter_mekframe();
  EXPECT_EQ(v.peek().current, M::Normal);
  EXPECT_EQ(v.peek().saved, M::Productivity);
  // By now `current` is Normal. Saving it again would overwrite Productivity, and the return would
  // end in the wrong view.
  v.enter_mekframe();  // again without a return in between: the saved mode is kept
  EXPECT_EQ(v.peek().saved, M::Productivity);
  v.enter_global();
  EXPECT_EQ(v.peek().current, M::Productivity);
  EXPECT_FALSE(v.peek().saved.has_value());
}

// The return touches the state even when nothing was saved, so systems that wait for a change run
// once more after Mekframe mode.
TEST(GlobalViewModes, NormalIsNotSavedButReturnStillCountsAsChange) {
  ViewApp v;
  const int before = v.power_changes;
  v.frame();
  EXPECT_EQ(v.power_changes, before) << "no change, no run";
  v.enter_mekframe();
  v.frame();
  EXPECT_EQ(v.power_changes, before) << "entering mekframe mode in Normal marks nothing";
  v.enter_global();
  v.frame();
  EXPECT_EQ(v.power_changes, before + 1);
  EXPECT_EQ(v.peek().current, M::Normal);
}

// The power condition holds for the power mode or for an active placement, the productivity
// condition only for its own mode. Each frame adds one to a counter whose condition held, so the
// totals show which frames ran.
TEST(GlobalViewModes, ConditionsFollowModeAndPlacement) {
  tw::app::App app;
  app.init_resource<GlobalViewModeState>();
  app.init_resource<PlacementVisualizationState>();
  int power = 0, productivity = 0;
  app.add_systems(tw::app::Update, tw::app::systems([&] { ++power; }).run_if(should_show_power_view_condition()));
  app.add_systems(tw::app::Update, tw::app::systems([&] { ++productivity; }).run_if(is_productivity_view_active()));
  auto frame = [&] { app.update(std::chrono::milliseconds(16)); };
  frame();
  EXPECT_EQ(power, 0);
  app.world().resource_mut<PlacementVisualizationState>().active = true;
  frame();
  EXPECT_EQ(power, 1);
  // Resetting the flag ends the placement case: the next frame must leave the counter at 1.
  app.world().run_system_once(reset_placement_visualization);
  EXPECT_FALSE(app.world().resource<PlacementVisualizationState>().active);
  frame();
  EXPECT_EQ(power, 1);
  app.world().resource_mut<GlobalViewModeState>().current = M::Power;
  frame();
  EXPECT_EQ(power, 2);
  EXPECT_EQ(productivity, 0);
  app.world().resource_mut<GlobalViewModeState>().current = M::Productivity;
  frame();
  EXPECT_EQ(power, 2);
  EXPECT_EQ(productivity, 1);
}

// The plug-in on the real game states, driven by key presses through the input resources.
class ViewModesInGame : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.insert_state(GameState::Game);
    // The sub-state exists only while the game state is Game, so that state is inserted first.
    app.add_sub_state<GameMode>(GameState::Game);
    app.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
    app.init_resource<ActiveActionBindings>();
    app.add_plugins(GlobalViewModesPlugin{});
    mode(GameMode::Global);
  }
  void frame() { app.update(std::chrono::milliseconds(16)); }
  void mode(GameMode m) {
    // set() only queues the change; the frame after it applies the transition and runs the enter
    // and exit systems.
    app.world().resource_mut<tw::app::NextState<GameMode>>().set(m);
    frame();
  }
  // Pressed for one frame, then held (the just-pressed state is what the input layer clears each frame).
  void press_cycle() {
    auto& keys = app.world().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>();
    // Everything is released first, because pressing a key that is still held would not count as a
    // new press.
    keys.reset_all();
    keys.press(tw::input::KeyCode::Tab);
    frame();
    app.world().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().clear();
  }
  M current() { return app.world().resource<GlobalViewModeState>().current; }
  tw::app::App app;
};

TEST_F(ViewModesInGame, CyclesInGlobalModeOnly) {
  press_cycle();
  EXPECT_EQ(current(), M::Power);
  press_cycle();
  EXPECT_EQ(current(), M::Productivity);
  mode(GameMode::MainMenu);
  press_cycle();
  EXPECT_EQ(current(), M::Productivity) << "no cycling outside the overview";
  // Nothing was saved on the way through the menu, so the return keeps Productivity and the next
  // press steps on to Normal.
  mode(GameMode::Global);
  press_cycle();
  EXPECT_EQ(current(), M::Normal);
  frame();
  EXPECT_EQ(current(), M::Normal) << "a held key does not cycle again";
}

TEST_F(ViewModesInGame, MekframeModeSavesAndGlobalRestores) {
  press_cycle();
  press_cycle();
  ASSERT_EQ(current(), M::Productivity);
  mode(GameMode::Mekframe);
  EXPECT_EQ(current(), M::Normal);
  // The press inside Mekframe mode must not disturb the saved mode either, which is still needed
  // for the return below.
  press_cycle();
  EXPECT_EQ(current(), M::Normal) << "inside mekframe mode the view stays normal";
  mode(GameMode::Global);
  EXPECT_EQ(current(), M::Productivity);
  EXPECT_FALSE(app.world().resource<GlobalViewModeState>().saved.has_value());
}

TEST_F(ViewModesInGame, AStoryPopupOrABlockedCameraStopsTheCycle) {
  // Each state sets a single flag, and insert_resource replaces the whole previous one, so the
  // three cases do not add up.
  InputOverrideState popup, camera, movement_only;
  popup.popup_open = true;
  camera.camera_disabled = true;
  movement_only.movement_disabled = true;
  app.world().insert_resource(popup);
  press_cycle();
  EXPECT_EQ(current(), M::Normal);
  app.world().insert_resource(camera);
  press_cycle();
  EXPECT_EQ(current(), M::Normal);
  app.world().insert_resource(movement_only);
  press_cycle();
  EXPECT_EQ(current(), M::Power) << "only the popup and the camera block stop it";
}

TEST_F(ViewModesInGame, TheActiveBindingIsWhatFires) {
  using namespace tw::input;
  ActiveActionBindings b;
  // The empty third part leaves this binding without a gamepad button.
  b.cycle_global_view = {KeyCode::KeyV, MouseButton{MouseButton::Middle}, {}};
  app.world().insert_resource(b);
  press_cycle();  // Tab, no longer bound
  EXPECT_EQ(current(), M::Normal);
  auto& keys = app.world().resource_mut<ButtonInput<KeyCode>>();
  keys.reset_all();
  keys.press(KeyCode::KeyV);
  frame();
  EXPECT_EQ(current(), M::Power);
  // The set-up creates no mouse input, so the presses before this point also show that the binding
  // works without that resource.
  app.world().init_resource<ButtonInput<MouseButton>>();
  app.world().resource_mut<ButtonInput<MouseButton>>().press(MouseButton{MouseButton::Middle});
  // The key's fresh press is cleared, so that only the mouse button can cause the next step.
  app.world().resource_mut<ButtonInput<KeyCode>>().clear();
  frame();
  EXPECT_EQ(current(), M::Productivity) << "the mouse part of the binding fires too";
}

TEST_F(ViewModesInGame, DefaultBindingFiresOnceForKeyAndPadTogether) {
  using namespace tw::input;
  Gamepad pad;
  // Press_cycle() adds Tab in the same frame. Two separate steps would end in Productivity instead
  // of Power.
  pad.buttons.press(GamepadButton{GamepadButton::RightTrigger2});
  app.world().spawn(pad);
  press_cycle();
  EXPECT_EQ(current(), M::Power) << "key and pad button together step once";
}

TEST_F(ViewModesInGame, LeavingMekframeModeEndsThePlacementVisualisation) {
  mode(GameMode::Mekframe);
  // The flag is set while Mekframe mode is active, and the transition to Global alone has to clear
  // it.
  app.world().resource_mut<PlacementVisualizationState>().active = true;
  mode(GameMode::Global);
  EXPECT_FALSE(app.world().resource<PlacementVisualizationState>().active);
}

}  // namespace
}  // namespace tarn
