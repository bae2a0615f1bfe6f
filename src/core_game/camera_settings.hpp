#pragma once
// The render components of the game's 3D cameras, chosen from the graphics settings at spawn and kept in line
// with the settings record afterwards.
#include "app/app.hpp"
#include "core_game/cameras.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"

namespace tarn {

// Occlusion culling against the camera's previous frame.
using tw::render::OcclusionCulling;

// The lens pass's own settings record, written here from the graphics settings.

inline constexpr float kDegreesToRadians = 0.017453292f;

tw::render::Bloom camera_bloom();
tw::render::ScreenSpaceAmbientOcclusion camera_ssao(const SsaoSettings& s);
tw::render::VolumetricFog camera_volumetric_fog(const VolumetricFogSettings& s);
tw::render::DistanceFog camera_distance_fog();
tw::render::ScatteringMedium camera_scattering_medium();

// Inserts the 3D camera render set on `e` (camera, projection, skybox, bloom, SSAO, TAA, fogs, grading...).
void insert_camera_render_settings(tw::ecs::EntityCommands& e, tw::render::Id<tw::render::Image> skybox, bool active,
                                   const GraphicsCamera& s, float fov_radians);

void sync_camera_fov_from_settings(
    tw::ecs::Res<SettingsGlobal> settings,
    tw::ecs::Query<tw::render::Camera3d&, tw::ecs::Has<GlobalCamera>, tw::ecs::Has<MekframeCamera>,
                   tw::ecs::Or<tw::ecs::With<GlobalCamera>, tw::ecs::With<MekframeCamera>>>
        cameras);
void sync_skybox_brightness_from_settings(tw::ecs::Res<SettingsGlobal> settings,
                                          tw::ecs::Query<tw::render::Skybox&> skyboxes);
void sync_bloom_from_settings(
    tw::ecs::Res<SettingsGlobal> settings,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Has<tw::render::Bloom>, tw::ecs::With<tw::render::Camera3d>> cameras,
    tw::ecs::Commands cmd);
void sync_taa_from_settings(
    tw::ecs::Res<SettingsGlobal> settings,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Has<tw::render::TemporalAntiAliasing>, tw::ecs::With<tw::render::Camera3d>>
        cameras,
    tw::ecs::Commands cmd);
void sync_ssao_from_settings(tw::ecs::Res<SettingsGlobal> settings,
                             tw::ecs::Query<tw::ecs::Entity, tw::ecs::Has<tw::render::ScreenSpaceAmbientOcclusion>,
                                            tw::ecs::With<tw::render::Camera3d>>
                                 cameras,
                             tw::ecs::Commands cmd);
void sync_volumetric_fog_from_settings(
    tw::ecs::Res<SettingsGlobal> settings,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Has<tw::render::VolumetricFog>, tw::ecs::With<tw::render::Camera3d>>
        cameras,
    tw::ecs::Commands cmd);
void sync_volumetric_light_from_settings(
    tw::ecs::Res<SettingsGlobal> settings,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Has<tw::render::VolumetricLight>, tw::ecs::With<tw::render::Camera3d>>
        cameras,
    tw::ecs::Commands cmd);
void sync_chromatic_aberration_from_settings(
    tw::ecs::Res<SettingsGlobal> settings,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Has<MekframeLensSettings>, tw::ecs::With<MekframeCamera>> cameras,
    tw::ecs::Commands cmd);

// The eight syncs, in Update while in Game and only in frames in which SettingsGlobal changed (the lens sync
// also in the frame a mekframe camera appears).
struct CameraSettingsPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
