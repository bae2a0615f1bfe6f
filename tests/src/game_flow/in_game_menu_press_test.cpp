// The in-game menu opened over the overview camera at slow frames, in a small app with the game's states, the
// UI and the camera's cursor lock: the menu frees the cursor in the frame it is shown, so its buttons take the
// first press made on them, and every press counts once.
#include <gtest/gtest.h>

#include <chrono>

#include "character/controller.hpp"
#include "core_game/camera_bounds.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/global_camera.hpp"
#include "core_game/in_game_main_menu/in_game_main_menu.hpp"
#include "core_game/players.hpp"
#include "core_game/save_and_load/autosave.hpp"
#include "core_game/step_back.hpp"
#include "game_state.hpp"
#include "physics/physics.hpp"
#include "src/splash_screen/input_layer_ready.hpp"
#include "transform/transform.hpp"
#include "ui/plugin.hpp"

using namespace tarn;
using tw::app::NextState;
using tw::app::State;
using tw::ecs::Entity;

namespace {

struct SavesAsked {
  int count = 0;
};

class MenuAtSlowFrames : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, tw::physics::PhysicsPlugin{},
                     tw::character::ControllerPlugin<CameraControlScheme>{}, tw::ui::UiPlugin{});
    app_.init_state<GameState>();
    app_.add_sub_state<GameMode>(GameState::Game);
    app_.init_state<MekframeStates>();
    app_.add_message<SaveRequest>().add_message<tw::input::MouseMotion>().add_message<tw::input::MouseWheel>();
    app_.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
    app_.init_resource<tw::input::ButtonInput<tw::input::MouseButton>>();
    app_.init_resource<SettingsGlobal>().init_resource<CameraBoundsGrid>().init_resource<SavesAsked>();
    app_.insert_resource(LoadedLocalization{}).insert_resource(MainMenuAssets{});
    tarn::testing::add_ready_input_layer(app_);
    app_.add_plugins(InputOverrides{}, StepBackPlugin{}, PlayersPlugin{}, InGameMainMenu{}, GlobalCameraPlugin{});
    app_.add_systems(tw::app::Last, [](tw::ecs::MessageReader<SaveRequest> saves, tw::ecs::ResMut<SavesAsked> n) {
      for (const SaveRequest& s : saves.read()) {
        (void)s;
        ++n->count;
      }
    });
    window_ = w().spawn(tw::window::Window{}, tw::window::PrimaryWindow{}).id();
    frame();
    w().resource_mut<NextState<GameState>>().set(GameState::Game);
    frame();
    w().resource_mut<NextState<GameMode>>().set(GameMode::Global);
    frame();
    tw::ecs::Commands cmd = w().commands();
    spawn_global_camera(cmd, {}, tw::transform::Transform::from_xyz(0, 6, 0), SettingsGlobal{}.graphics.camera);
    w().flush();
    frame();
    ASSERT_EQ(cursor().grab_mode, tw::window::CursorGrabMode::Locked) << "the overview camera holds the cursor";
  }
  tw::ecs::World& w() { return app_.world(); }
  void frame() { app_.update(std::chrono::milliseconds(GetParam())); }
  tw::window::CursorOptions cursor() { return w().get<tw::window::Window>(window_)->cursor_options; }
  std::optional<Entity> save_button() {
    for (auto [e, a] : w().query<Entity, const GameMainMenuButtonAction&>())
      if (a == GameMainMenuButtonAction::SaveGame) return e;
    return std::nullopt;
  }
  // One frame with the pointer on `e`: held down (`down`), or pressed and let go within the frame.
  void pointer_on(Entity e, bool down, bool pressed_since_last) {
    tw::ui::PointerInput in;
    in.position = w().get<tw::ui::ComputedNode>(e)->center();
    in.pressed[0] = down;
    in.just_pressed[0] = pressed_since_last;
    w().resource_mut<tw::ui::PointerInputs>().pointers = {in};
    frame();
  }

  tw::app::App app_;
  Entity window_{};
};

}  // namespace

TEST_P(MenuAtSlowFrames, TheFrameThatShowsTheMenuFreesTheCursorAndItsButtonsCountEachPressOnce) {
  auto& keys = w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>();
  keys.press(tw::input::KeyCode::Escape);
  frame();
  keys.release(tw::input::KeyCode::Escape);
  keys.clear();
  const auto button = save_button();
  ASSERT_TRUE(button) << "the menu is shown by the frame the key was pressed in";
  EXPECT_TRUE(cursor().visible);
  EXPECT_EQ(cursor().grab_mode, tw::window::CursorGrabMode::None) << "freed before the menu is drawn";

  // A click shorter than the frame, in the first frame after the one that showed the menu.
  pointer_on(*button, false, true);
  EXPECT_EQ(w().resource<State<GameMode>>().get(), GameMode::MainMenu);
  EXPECT_EQ(w().resource<SavesAsked>().count, 1);
  pointer_on(*button, false, false);
  // A press held over three frames, then let go.
  for (int i = 0; i < 3; ++i) pointer_on(*button, true, i == 0);
  pointer_on(*button, false, false);
  EXPECT_EQ(w().resource<SavesAsked>().count, 2);
}

INSTANTIATE_TEST_SUITE_P(FrameMs, MenuAtSlowFrames, ::testing::Values(250, 1000, 1500),
                         [](const auto& p) { return std::to_string(p.param) + "ms"; });
