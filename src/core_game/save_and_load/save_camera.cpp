// Collecting the overview camera: its pose and its controller's pitch and yaw.
#include "core_game/cameras.hpp"
#include "core_game/panic.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "transform/transform.hpp"

namespace tarn {

GlobalCameraSaveData collect_global_camera_save_data(const tw::ecs::World& w) {
  for (const tw::ecs::Entity e : entities_with<GlobalCameraController>(w)) {
    const auto* t = w.get<tw::transform::Transform>(e);
    if (!t || !w.has<GlobalCamera>(e)) continue;
    const auto& c = *w.get<GlobalCameraController>(e);
    return GlobalCameraSaveData{t->translation, t->rotation, c.pitch, c.yaw};
  }
  panic("Global camera not found");
}

}  // namespace tarn
