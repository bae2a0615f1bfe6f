#pragma once
// The power view's coverage volumes as entities: one translucent solid per grid, blue while the grid has
// power and red otherwise, built from its nodes' cylinders and kept in step with rebuilds and grid state.
#include <map>
#include <vector>

#include <glm/vec4.hpp>

#include "app/app.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/marching_cubes.hpp"
#include "ecs/ecs.hpp"
#include "render/render.hpp"
#include "transform/transform.hpp"

namespace tarn {

struct PowerGridVolume {
  tw::ecs::Entity grid_entity;
  friend bool operator==(const PowerGridVolume&, const PowerGridVolume&) = default;
};

// sRGB with alpha 0.18.
inline constexpr glm::vec4 kVolumePoweredColor{0.2f, 0.4f, 0.9f, 0.18f};
inline constexpr glm::vec4 kVolumeUnpoweredColor{0.9f, 0.2f, 0.2f, 0.18f};

// Blue when the grid exists, carries capacity and is not tripped; red otherwise (also for a vanished grid).
glm::vec4 grid_volume_color(const PowerGrid* grid);

// Blended, unlit, both faces drawn, base colour = the grid colour (linear in the material).
tw::render::StandardMaterial grid_volume_material(glm::vec4 srgb_color);

using VolumeNodeQuery = tw::ecs::Query<const tw::transform::GlobalTransform&, const PowerGridNode&, const Building&>;

// Node samples grouped by grid: every building node whose grid_id is set, at its world position with its
// connection range and its building height.
std::map<tw::ecs::Entity, std::vector<VolumeNodeSample>> collect_volume_samples(const VolumeNodeQuery& nodes);

using VolumeGridQuery = tw::ecs::Query<tw::ecs::Mut<PowerGrid>>;
using VolumeQuery = tw::ecs::Query<tw::ecs::Entity, const PowerGridVolume&, tw::ecs::Mut<tw::render::Mesh3d>,
                                   const tw::render::MeshMaterial3d&>;

// Creates one volume per grid when the power view comes on (nothing while any volume exists), reusing a
// grid's cached mesh.
void spawn_grid_volumes(tw::ecs::Commands commands, tw::ecs::Res<GlobalViewModeState> mode,
                        tw::ecs::Res<PlacementVisualizationState> placement, VolumeQuery volumes, VolumeNodeQuery nodes,
                        VolumeGridQuery grids, tw::ecs::ResMut<tw::render::Meshes> meshes,
                        tw::ecs::ResMut<tw::render::Materials> materials);

// Removes every volume when the power view goes away; the grids keep their cached meshes.
void despawn_grid_volumes(tw::ecs::Commands commands, tw::ecs::Res<GlobalViewModeState> mode,
                          tw::ecs::Res<PlacementVisualizationState> placement,
                          tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<PowerGridVolume>> volumes);

// While shown: rebuilds the volumes of grids whose nodes were added or rewritten, spawns missing ones and
// drops volumes whose grid no node names any more. Removed nodes count as a change too, so deleting the
// last pole of a grid does not leave its volume behind.
void update_grid_volumes(
    tw::ecs::Commands commands,
    tw::ecs::Query<const PowerGridNode&, tw::ecs::Or<tw::ecs::Added<PowerGridNode>, tw::ecs::Changed<PowerGridNode>>>
        changed,
    tw::ecs::RemovedComponents<PowerGridNode> removed, VolumeQuery volumes, VolumeNodeQuery nodes,
    VolumeGridQuery grids, tw::ecs::ResMut<tw::render::Meshes> meshes,
    tw::ecs::ResMut<tw::render::Materials> materials);

// Recolour the volumes of grids whose PowerGrid changed, and of grids named by changed nodes (red when the
// grid entity is gone). The material is changed in place.
void update_volume_colors_on_grid_change(
    tw::ecs::Query<tw::ecs::Entity, const PowerGrid&, tw::ecs::Changed<PowerGrid>> grids,
    tw::ecs::Query<const PowerGridVolume&, const tw::render::MeshMaterial3d&> volumes,
    tw::ecs::ResMut<tw::render::Materials> materials);
void update_volume_colors_on_node_change(
    tw::ecs::Query<const PowerGridNode&, tw::ecs::Or<tw::ecs::Added<PowerGridNode>, tw::ecs::Changed<PowerGridNode>>>
        changed,
    tw::ecs::Query<const PowerGrid&> grids,
    tw::ecs::Query<const PowerGridVolume&, const tw::render::MeshMaterial3d&> volumes,
    tw::ecs::ResMut<tw::render::Materials> materials);

// The volume systems of the power view with their run conditions. The view-mode resources must exist
// (GlobalViewModesPlugin); the render stores are created when missing.
struct PowerVolumesPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
