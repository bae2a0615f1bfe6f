#pragma once
// Keeps the cameras' render settings in line with the settings record.
#include "app/app.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"

namespace tarn::core_game {

// The overview camera entity and the first-person camera of a mekframe.
struct GlobalCamera {};
struct MekframeCamera {};

inline constexpr float kDegreesToRadians = 0.017453292f;

void sync_camera_fov_from_settings(
    tw::ecs::Res<settings::SettingsGlobal> settings,
    tw::ecs::Query<tw::render::Camera3d&, tw::ecs::Has<GlobalCamera>, tw::ecs::Has<MekframeCamera>,
                   tw::ecs::Or<tw::ecs::With<GlobalCamera>, tw::ecs::With<MekframeCamera>>>
        cameras);

}  // namespace tarn::core_game
