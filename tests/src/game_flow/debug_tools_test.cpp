// Function-key debug tools: only inside a running game, and toggles visible in the same frame.
#include <gtest/gtest.h>

#include "core_game/debug_tools.hpp"
#include "game_state.hpp"
#include "render/render.hpp"

using namespace tarn;
using namespace tarn::core_game;
using tw::input::ButtonInput;
using tw::input::KeyCode;

namespace {

struct DebugApp {
  tw::app::App app;
  DebugApp() {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.init_state<GameState>();
    app.add_plugins(DebugToolsPlugin{}, DebugHacks{});
    app.update(std::chrono::milliseconds(16));
  }
  void enter_game() {
    app.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    app.update(std::chrono::milliseconds(16));
  }
  void tap(KeyCode k) {
    auto& keys = app.world().resource_mut<ButtonInput<KeyCode>>();
    keys.press(k);
    app.update(std::chrono::milliseconds(16));
    app.world().resource_mut<ButtonInput<KeyCode>>().release(k);
    app.world().resource_mut<ButtonInput<KeyCode>>().clear();
  }
  tw::ecs::World& w() { return app.world(); }
};

}  // namespace

TEST(DebugTools, SlowModeAndHudToggleInsideTheGameOnly) {
  DebugApp d;
  d.tap(KeyCode::F4);
  d.tap(KeyCode::F3);
  EXPECT_FALSE(d.w().resource<CameraSpeedState>().slow_mode) << "splash: keys do nothing";
  EXPECT_FALSE(d.w().resource<HudHidden>().value);

  d.enter_game();
  d.tap(KeyCode::F4);
  EXPECT_TRUE(d.w().resource<CameraSpeedState>().slow_mode);
  EXPECT_FLOAT_EQ(d.w().resource<CameraSpeedState>().speed_multiplier, 0.2f);
  d.tap(KeyCode::F4);
  EXPECT_FALSE(d.w().resource<CameraSpeedState>().slow_mode);
  EXPECT_EQ(d.w().resource<CameraSpeedState>().speed_multiplier, 1.0f);

  tw::ecs::Entity hud = d.w().spawn(HudElement{}, tw::render::Visibility::Inherited).id();
  d.tap(KeyCode::F3);
  EXPECT_EQ(*d.w().get<tw::render::Visibility>(hud), tw::render::Visibility::Hidden) << "same frame as the press";
  tw::ecs::Entity later = d.w().spawn(HudElement{}).id();
  d.app.update(std::chrono::milliseconds(16));
  d.app.update(std::chrono::milliseconds(16));
  ASSERT_NE(d.w().get<tw::render::Visibility>(later), nullptr);
  EXPECT_EQ(*d.w().get<tw::render::Visibility>(later), tw::render::Visibility::Hidden);
  d.tap(KeyCode::F3);
  EXPECT_EQ(*d.w().get<tw::render::Visibility>(hud), tw::render::Visibility::Inherited);
}

TEST(DebugTools, F5TogglesDiagnosticsAndSendsTheUnlockRequest) {
  DebugApp d;
  d.enter_game();
  tw::ecs::MessageCursor cursor;
  d.tap(KeyCode::F5);
  EXPECT_TRUE(d.w().resource<AssetDiagnosticsEnabled>().value);
  std::size_t sent = 0;
  for ([[maybe_unused]] const auto& m :
       tw::ecs::read_messages(d.w().resource<tw::ecs::Messages<CheatUnlockBuildingsRequest>>(), cursor))
    ++sent;
  EXPECT_EQ(sent, 1u);
  d.tap(KeyCode::F5);
  EXPECT_FALSE(d.w().resource<AssetDiagnosticsEnabled>().value);
}
