#pragma once
// One cable entity per recorded power link, kept in step with the link list on every peer.
#include "app/app.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/mesh_data.hpp"
#include "ecs/ecs.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"

namespace tarn {

// Does work only when PowerWireConnections changed since it last ran: despawns the wires of links that are
// gone and spawns a wire (own mesh, freed with the wire; one shared black double-sided material) for every new link,
// from the grid anchor of `from` to that of `to`, dropped onto the ground below it with buildings ignored. Without the
// physics world the cable keeps the straight line; without the render stores wires carry no mesh.
void sync_wire_entities(
    tw::ecs::Commands commands,
    tw::ecs::Query<tw::ecs::Ref<PowerWireConnections>, tw::ecs::With<PowerWireConnectionsSingleton>> links,
    tw::ecs::Query<tw::ecs::Entity, const PowerWire&> wires, tw::ecs::Query<const GridAnchor&> anchors,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<Building>> buildings,
    tw::ecs::Query<const tw::ecs::Children&> children, std::optional<tw::ecs::Res<tw::physics::PhysicsWorld>> physics,
    std::optional<tw::ecs::ResMut<tw::render::Meshes>> meshes,
    std::optional<tw::ecs::ResMut<tw::render::Materials>> materials,
    tw::ecs::Local<tw::render::Id<tw::render::Material>> wire_material);

// The wire material: black, drawn from both sides.
tw::render::StandardMaterial power_wire_material();

tw::render::Mesh to_render_mesh(const TriangleMeshData& data);

// Adds sync_wire_entities after the grid rebuild, while the game runs and is not loading, on every peer.
struct WiresPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
