#include "core_game/camera_settings.hpp"

namespace tarn::core_game {

using namespace tw::ecs;

void sync_camera_fov_from_settings(
    Res<settings::SettingsGlobal> settings,
    Query<tw::render::Camera3d&, Has<GlobalCamera>, Has<MekframeCamera>, Or<With<GlobalCamera>, With<MekframeCamera>>>
        cameras) {
  const auto& cam = settings->graphics.camera;
  for (auto [c, global, mekframe] : cameras) {
    (void)mekframe;
    c.projection.fov = (global ? cam.global_fov_degrees : cam.mekframe_fov_degrees) * kDegreesToRadians;
  }
}

}  // namespace tarn::core_game
