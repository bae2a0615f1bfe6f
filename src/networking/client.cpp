#include "networking/client.hpp"

#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "log/log.hpp"
#include "networking/hosting.hpp"
#include "physics/physics.hpp"
#include "replication/replication.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::With;
using tw::ecs::Without;
using tw::ecs::World;

namespace {
auto logger() { return tw::log::target("tarnwright::networking::client"); }
}  // namespace

void handle_client_id_assigned(World& world, std::uint64_t bits) {
  world.insert_resource(LocalClientId{SerializableClientId{bits}});
  logger()->info("Received ClientIdAssigned: bits={}", bits);
}

void client_attach_replicated_building_scenes(World& world) {
  const auto& registry = world.resource<BuildingRegistry>();
  if (registry.assets.scenes.empty()) return;
  std::vector<std::pair<Entity, BuildingType>> pending;
  for (auto [e, b] : world.query<Entity, const Building&, Without<ClientBuildingSceneAttached>>())
    pending.emplace_back(e, b.kind);
  for (auto [e, kind] : pending) {
    world.insert(e, ClientBuildingSceneAttached{});
    if (world.has<tw::scene::SceneRoot>(e)) continue;
    if (const auto* scene = registry.assets.scene(kind)) {
      logger()->info("Client attaching model scene to building {} ({})", e.to_string(), building_type_id(kind));
      // Its colliders, once the scene is in, are what the local player's rays select it by.
      world.entity_mut(e).observe(on_building_physics_ready);
      world.insert(e, tw::scene::SceneRoot{*scene});
    }
  }
}

void client_attach_replicated_mekframe_scenes(World& world) {
  std::vector<Entity> pending;
  for (Entity e : world.query<Entity, With<Mekframe>, With<tw::replication::Replicated>,
                              Without<ClientMekframeSceneAttached>, Without<tw::physics::RigidBody>>())
    pending.push_back(e);
  for (Entity e : pending) {
    logger()->info("Client attaching local components to mekframe {}", e.to_string());
    world.insert(e, ClientMekframeSceneAttached{});
    attach_mekframe_physics(world, e, 0.0f);
    // The host simulates the body; here it only follows the replicated transform and velocity, and still
    // collides for the local player's rays and placement.
    world.insert(e, tw::physics::RigidBody::kinematic());
  }
}

}  // namespace tarn
