#pragma once
// The overview's crosshair: a full-window overlay centring the crosshair image, present while GameMode is
// Global and no pop-up is open. It is tied to Global and to the game, so leaving either removes it.
#include "app/app.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/global_mode_ui/global_mode_ui_assets.hpp"

namespace tarn {

struct GlobalCrosshair {};

// While a pop-up is open: despawns every crosshair. Otherwise spawns one when there is none.
void update_global_crosshair_visibility(tw::ecs::Commands cmd, tw::ecs::Res<InputOverrideState> overrides,
                                        tw::ecs::Res<GlobalModeUiAssets> assets,
                                        tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<GlobalCrosshair>> crosshairs);

// Registers the one system, only while GameMode is Global.
struct GlobalModeUI {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
