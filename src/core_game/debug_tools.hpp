#pragma once
// Developer tools worked by function keys while a game runs: HUD toggle, camera slow mode, asset diagnostics
// switch, and the two cheat requests.
#include "app/app.hpp"
#include "core_game/shell_resources.hpp"
#include "input/button_input.hpp"
#include "input/input.hpp"

namespace tarn::core_game {

// On the HUD's root nodes; hidden while HudHidden holds.
struct HudElement {};

struct AssetDiagnosticsEnabled {
  bool value = false;
};
struct AssetDiagnosticsTimer {
  tw::app::Timer timer = tw::app::Timer::from_seconds(5.0, tw::app::TimerMode::Repeating);
};

// Client-to-server requests without payload; the server honours them only from its own id.
struct CheatRefillInventoryRequest {};
struct CheatUnlockBuildingsRequest {};

enum class DebugToolSystems { Toggles, Apply };

void handle_hud_toggle(tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys, tw::ecs::ResMut<HudHidden> hud);
void handle_camera_speed_toggle(tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                                tw::ecs::ResMut<CameraSpeedState> speed);
void toggle_asset_diagnostics(tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                              tw::ecs::ResMut<AssetDiagnosticsEnabled> on);

struct DebugToolsPlugin {
  void build(tw::app::App& app) const;
};
struct DebugHacks {
  void build(tw::app::App& app) const;
};

}  // namespace tarn::core_game
