/*
 * Keeps the overview's crosshair in step with the input overrides by handing the crosshairs found
 * to keep_crosshair each frame of Global.
 */
#include "core_game/global_mode_ui/global_mode_ui.hpp"

#include "core_game/game_modes.hpp"
#include "core_game/global_mode_ui/global_mode_ui_assets.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui.hpp"
#include "core_game/shell_resources.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

void update_global_crosshair_visibility(Commands cmd, Res<InputOverrideState> overrides, Res<GlobalModeUiAssets> assets,
                                        Query<Entity, With<GlobalCrosshair>> crosshairs) {
  // The mode passed here has to match the run condition in build, since the crosshair is tied to
  // it.
  keep_crosshair(cmd, *overrides, assets->crosshair, crosshairs, GameMode::Global);
}

void GlobalModeUI::build(App& app) const {
  add_global_mode_ui_assets(app);
  app.add_systems(Update, systems(update_global_crosshair_visibility).run_if(in_state(GameMode::Global)));
}

}  // namespace tarn
