#include "core_game/global_mode_ui/global_mode_ui.hpp"

#include "core_game/game_modes.hpp"
#include "core_game/shell_resources.hpp"
#include "ui/draw.hpp"
#include "ui/style.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using core_game::GameMode;

void update_global_crosshair_visibility(Commands cmd, Res<InputOverrideState> overrides,
                                        Res<core_game::global_mode_ui::GlobalModeUiAssets> assets,
                                        Query<Entity, With<GlobalCrosshair>> crosshairs) {
  if (overrides->popup_open) {
    for (Entity e : crosshairs) cmd.entity(e).despawn();
    return;
  }
  if (!crosshairs.is_empty()) return;
  tw::ui::Node node;
  node.position_type = tw::ui::PositionType::Absolute;
  node.left = tw::ui::Val::Percent(50);
  node.top = tw::ui::Val::Percent(50);
  node.width = tw::ui::Val::Px(kGlobalCrosshairPx);
  node.height = tw::ui::Val::Px(kGlobalCrosshairPx);
  node.margin = tw::ui::UiRect::px(-kGlobalCrosshairPx / 2, 0, -kGlobalCrosshairPx / 2, 0);
  cmd.spawn(GlobalCrosshair{}, core_game::HudElement{}, node, tw::ui::ImageNode{assets->crosshair},
            DespawnOnExit(GameMode::Global));
}

void GlobalModeUI::build(App& app) const {
  app.add_systems(Update, systems(update_global_crosshair_visibility).run_if(in_state(GameMode::Global)));
}

}  // namespace tarn
