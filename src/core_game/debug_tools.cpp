#include "core_game/debug_tools.hpp"

#include "game_state.hpp"
#include "log/log.hpp"
#include "render/render.hpp"

namespace tarn::core_game {

using namespace tw::ecs;
using namespace tw::app;
using tw::input::ButtonInput;
using tw::input::KeyCode;

void handle_hud_toggle(Res<ButtonInput<KeyCode>> keys, ResMut<HudHidden> hud) {
  if (keys->just_pressed(KeyCode::F3)) hud->value = !hud.get().value;
}

void handle_camera_speed_toggle(Res<ButtonInput<KeyCode>> keys, ResMut<CameraSpeedState> speed) {
  if (!keys->just_pressed(KeyCode::F4)) return;
  const bool was = speed.get().slow_mode;
  speed->slow_mode = !was;
  speed->speed_multiplier = was ? 1.0f : 0.2f;
}

void toggle_asset_diagnostics(Res<ButtonInput<KeyCode>> keys, ResMut<AssetDiagnosticsEnabled> on) {
  if (!keys->just_pressed(KeyCode::F5)) return;
  on->value = !on.get().value;
  tw::log::target("tarnwright::debug")->info(on.get().value ? "[asset_diag] enabled — logging every 5s"
                                                            : "[asset_diag] disabled");
}

namespace {

// Writes only values that differ, so change detection stays quiet.
void apply_hud(Res<HudHidden> hud, Query<Mut<tw::render::Visibility>, With<HudElement>> nodes,
               Query<Entity, With<HudElement>, Without<tw::render::Visibility>> bare, Commands cmd) {
  const auto want = hud->value ? tw::render::Visibility::Hidden : tw::render::Visibility::Inherited;
  for (auto v : nodes) v.set_if_neq(want);
  for (Entity e : bare) cmd.entity(e).insert(want);
}

}  // namespace

void DebugToolsPlugin::build(App& app) const {
  app.init_resource<HudHidden>().init_resource<CameraSpeedState>().init_resource<AssetDiagnosticsEnabled>()
      .init_resource<AssetDiagnosticsTimer>();
  if (!app.world().contains_resource<ButtonInput<KeyCode>>()) app.init_resource<ButtonInput<KeyCode>>();
  app.configure_sets(Update, sets(DebugToolSystems::Toggles, DebugToolSystems::Apply).chain());
  app.add_systems(Update, systems(handle_hud_toggle, handle_camera_speed_toggle, toggle_asset_diagnostics)
                              .in_set(DebugToolSystems::Toggles)
                              .run_if(in_state(GameState::Game)));
  app.add_systems(Update, systems(apply_hud).in_set(DebugToolSystems::Apply).run_if(in_state(GameState::Game)));
}

void DebugHacks::build(App& app) const {
  app.add_message<CheatRefillInventoryRequest>().add_message<CheatUnlockBuildingsRequest>();
  if (!app.world().contains_resource<ButtonInput<KeyCode>>()) app.init_resource<ButtonInput<KeyCode>>();
  app.add_systems(Update, systems([](Res<ButtonInput<KeyCode>> keys, MessageWriter<CheatRefillInventoryRequest> w) {
                            if (keys->just_pressed(KeyCode::F2)) w.write({});
                          }, [](Res<ButtonInput<KeyCode>> keys, MessageWriter<CheatUnlockBuildingsRequest> w) {
                            if (keys->just_pressed(KeyCode::F5)) w.write({});
                          }).run_if(in_state(GameState::Game)));
}

}  // namespace tarn::core_game
