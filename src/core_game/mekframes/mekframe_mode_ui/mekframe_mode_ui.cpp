/*
 * Builds the crosshair's interface nodes and registers the system that keeps the Mekframe-mode
 * overlay in step with pop-ups. Each update hands the current overlays to keep_crosshair, which
 * removes them or spawns a missing one with the image as its child.
 */
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui.hpp"

#include "core_game/shell_resources.hpp"
#include "game_state.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using namespace tw::ui;

void spawn_crosshair_node(Commands& cmd, Entity parent, const tw::asset::Handle<tw::asset::Image>& image) {
  Node n;
  n.width = Val::Px(kCrosshairPx);
  n.height = Val::Px(kCrosshairPx);
  cmd.entity(parent).add_child(
      cmd.spawn(ImageNode{image, Color::srgb(1, 1, 1, 0.5f)}, n, ZIndex{5000}, Pickable::ignore(), FocusPolicy::Pass)
          .id());
}

EntityCommands spawn_crosshair_overlay(Commands& cmd, GameMode mode) {
  return cmd.spawn(full_window_centered(), FocusPolicy::Pass, Pickable::ignore(), HudElement{},
                   DespawnOnExit(GameState::Game), DespawnOnExit(mode));
}

void update_mekframe_crosshair_visibility(Commands cmd, Res<InputOverrideState> overrides,
                                          Res<MekframeModeUiAssets> assets,
                                          Query<Entity, With<MekframeCrosshair>> crosshairs) {
  keep_crosshair(cmd, *overrides, assets->crosshair, crosshairs, GameMode::Mekframe);
}

void MekframeModeUI::build(App& app) const {
  add_mekframe_mode_ui_assets(app);
  // Since this stops running outside Mekframe mode, the overlay's DespawnOnExit(mode) has to clear
  // the crosshair when the mode ends.
  app.add_systems(Update, systems(update_mekframe_crosshair_visibility).run_if(in_state(GameMode::Mekframe)));
}

}  // namespace tarn
