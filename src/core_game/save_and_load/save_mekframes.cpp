// Collecting the mekframes: id, name, pose, whether this copy drives it, its camera's pitch and its stacks.
#include <fmt/format.h>

#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/cameras.hpp"
#include "core_game/panic.hpp"
#include "core_game/players.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "ecs/hierarchy.hpp"
#include "transform/euler.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;
using tw::transform::Transform;

namespace {

// The pitch of the first child that is a mekframe camera; 0 without one.
float camera_pitch(const World& w, Entity mekframe) {
  const auto* children = w.get<tw::ecs::Children>(mekframe);
  if (!children) return 0.0f;
  for (Entity child : *children) {
    if (!w.has<MekframeCamera>(child)) continue;
    const auto* t = w.get<Transform>(child);
    return t ? tw::transform::to_euler_yxz(t->rotation).y : 0.0f;
  }
  return 0.0f;
}

}  // namespace

std::vector<MekframeSaveData> collect_mekframe_save_data(const World& w) {
  std::vector<MekframeSaveData> out;
  for (const Entity e : entities_with<Mekframe>(w)) {
    const Transform* t = w.get<Transform>(e);
    if (!t) continue;
    const Mekframe& m = *w.get<Mekframe>(e);
    const auto* inventory = w.get<MekframeInventory>(e);
    if (!inventory) panic(fmt::format("Mekframe {} missing MekframeInventory", m.id));
    out.push_back(MekframeSaveData{m.id, m.name, t->translation, tw::transform::to_euler_yxz(t->rotation),
                                   w.has<ActiveMekFrame>(e), camera_pitch(w, e), filled_stacks(inventory->inner)});
  }
  return out;
}

}  // namespace tarn
