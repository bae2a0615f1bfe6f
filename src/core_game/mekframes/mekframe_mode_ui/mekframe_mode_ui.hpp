#pragma once
// The crosshair of mekframe mode: a full-window overlay centring one image, present in Mekframe mode while no
// pop-up is up. `spawn_crosshair_node` is the image both modes' overlays show.
//
//   app.add_plugins(MekframeModeUI{});
#include "app/app.hpp"
#include "asset/image.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui_assets.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct MekframeCrosshair {};

inline constexpr float kCrosshairPx = 76.0f;

// The 76 x 76 px crosshair at half opacity, as a child of `parent` (which covers the window and centres it).
void spawn_crosshair_node(tw::ecs::Commands& cmd, tw::ecs::Entity parent,
                          const tw::asset::Handle<tw::asset::Image>& image);

// A full-window overlay that centres its child, passes focus and takes no picks, tied to the game and `mode`.
tw::ecs::EntityCommands spawn_crosshair_overlay(tw::ecs::Commands& cmd, GameMode mode);

// The rule of both crosshairs: while a pop-up is up, despawn every overlay carrying Marker; otherwise spawn
// one (tied to `mode`) when there is none.
template <class Marker>
void keep_crosshair(tw::ecs::Commands& cmd, const InputOverrideState& overrides,
                    const tw::asset::Handle<tw::asset::Image>& image,
                    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Marker>>& crosshairs, GameMode mode) {
  if (overrides.popup_open) {
    for (tw::ecs::Entity e : crosshairs) cmd.entity(e).despawn();
    return;
  }
  if (!crosshairs.is_empty()) return;
  const tw::ecs::Entity overlay = spawn_crosshair_overlay(cmd, mode).insert(Marker{}).id();
  spawn_crosshair_node(cmd, overlay, image);
}

void update_mekframe_crosshair_visibility(tw::ecs::Commands cmd, tw::ecs::Res<InputOverrideState> overrides,
                                          tw::ecs::Res<MekframeModeUiAssets> assets,
                                          tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<MekframeCrosshair>> crosshairs);

struct MekframeModeUI {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
