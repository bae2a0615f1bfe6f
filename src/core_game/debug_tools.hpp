#pragma once
// Developer tools worked by function keys while a game runs: HUD toggle, camera slow mode, asset diagnostics
// switch, and the two cheat requests.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core_game/authority.hpp"
#include "core_game/shell_resources.hpp"
#include "input/button_input.hpp"
#include "input/input.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct AssetDiagnosticsEnabled {
  bool value = false;
};
struct AssetDiagnosticsTimer {
  tw::app::Timer timer = tw::app::Timer::from_seconds(5.0, tw::app::TimerMode::Repeating);
};

// Client-to-server requests without payload; the server honours them only from its own id.
struct CheatRefillInventoryRequest {};
struct CheatUnlockBuildingsRequest {};
TW_UNIT_RECORD(CheatRefillInventoryRequest)
TW_UNIT_RECORD(CheatUnlockBuildingsRequest)

// The server's side of the two cheats. A request from any id but the server's own (the host's player or the
// single-player game) is logged and ignored: a remote client must not unlock or fill anything.
void handle_cheat_refill_inventory(tw::ecs::World& world, ClientId sender);
void handle_cheat_unlock_buildings(tw::ecs::World& world, ClientId sender);

// ---- asset diagnostics
struct ImageFootprint {
  std::uint32_t id = 0;
  std::uint32_t width = 0, height = 0;
  std::size_t bytes = 0;
};
struct AssetCensus {
  std::vector<ImageFootprint> images;
  std::size_t meshes = 0;
  std::size_t mesh_bytes = 0;
  std::size_t standard_materials = 0;
  std::size_t scenes = 0;
  std::size_t animation_clips = 0;
};
// The report's lines, in order: image total, the 20 largest images (stopping at the first empty one), meshes.
std::vector<std::string> asset_diagnostics_lines(AssetCensus census);

struct AssetDiagnosticsPlugin {
  void build(tw::app::App& app) const;
};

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

}  // namespace tarn
