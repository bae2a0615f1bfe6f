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

using tw::ecs::Commands;
using tw::ecs::Entity;
using tw::ecs::Has;
using tw::ecs::Query;
using tw::ecs::Res;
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

void client_attach_replicated_building_scenes(
    Res<BuildingRegistry> registry,
    Query<Entity, const Building&, Has<tw::scene::SceneRoot>, Without<ClientBuildingSceneAttached>> pending,
    Commands cmd) {
  if (registry->assets.scenes.empty()) return;
  for (auto [e, building, has_scene] : pending) {
    auto entity = cmd.entity(e);
    entity.insert(ClientBuildingSceneAttached{});
    if (has_scene) continue;
    if (const auto* scene = registry->assets.scene(building.kind)) {
      logger()->info("Client attaching model scene to building {} ({})", e.to_string(),
                     building_type_id(building.kind));
      // Its colliders, once the scene is in, are what the local player's rays select it by.
      entity.observe(on_building_physics_ready);
      entity.insert(tw::scene::SceneRoot{*scene});
    }
  }
}

void client_attach_replicated_mekframe_scenes(
    Query<Entity, With<Mekframe>, With<tw::replication::Replicated>, Without<ClientMekframeSceneAttached>,
          Without<tw::physics::RigidBody>>
        pending,
    Commands cmd) {
  for (Entity e : pending) {
    logger()->info("Client attaching local components to mekframe {}", e.to_string());
    cmd.entity(e).insert(ClientMekframeSceneAttached{});
    // The physics set-up is shared with the mekframe's spawn, which takes the world.
    cmd.queue([e](World& world) {
      attach_mekframe_physics(world, e, 0.0f);
      // The host simulates the body; here it only follows the replicated transform and velocity, and still
      // collides for the local player's rays and placement.
      world.insert(e, tw::physics::RigidBody::kinematic());
    });
  }
}

}  // namespace tarn
