#pragma once
// The joining client's side: its own id from ClientIdAssigned, and the local completion of what replication
// sends, which carries data only: a replicated building gets its model scene (the scene-ready observers give it
// physics and animation), a replicated mekframe its physics, controller and camera. Each entity is completed
// once; its marker keeps it out of the queries afterwards.
#include <cstdint>

#include "ecs/ecs.hpp"

namespace tw::physics {
struct RigidBody;
}
namespace tw::replication {
struct Replicated;
}
namespace tw::scene {
struct SceneRoot;
}

namespace tarn {

struct Building;
struct BuildingRegistry;
struct Mekframe;

struct ClientBuildingSceneAttached {};
struct ClientMekframeSceneAttached {};

void handle_client_id_assigned(tw::ecs::World& world, std::uint64_t client_id_bits);
// Per frame on a joining client once the building registry has its scenes.
void client_attach_replicated_building_scenes(
    tw::ecs::Res<BuildingRegistry> registry,
    tw::ecs::Query<tw::ecs::Entity, const Building&, tw::ecs::Has<tw::scene::SceneRoot>,
                   tw::ecs::Without<ClientBuildingSceneAttached>>
        pending,
    tw::ecs::Commands cmd);
// Per frame on a joining client once the model, terrain and settings resources exist.
void client_attach_replicated_mekframe_scenes(
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Mekframe>, tw::ecs::With<tw::replication::Replicated>,
                   tw::ecs::Without<ClientMekframeSceneAttached>, tw::ecs::Without<tw::physics::RigidBody>>
        pending,
    tw::ecs::Commands cmd);

}  // namespace tarn
