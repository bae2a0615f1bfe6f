/*
 * Keeps the SpatialGrid in step with replicated buildings, by a full refill or by applying
 * removals and changes. Both systems end in insert_box, which either enters a building's footprint
 * or takes the entity out.
 */
#include "core_game/building_management/client_grid.hpp"

#include "log/log.hpp"

namespace tarn {

namespace {

// The host sends what it likes: a building without its anchor or rotation has no cells until they come.
void insert_box(SpatialGrid& g, tw::ecs::Entity e, const Building& b, const GridAnchor* a, const BuildingRotation* r,
                const PositionOffset* o) {
  // With both parts missing, the warning names only GridAnchor.
  if (!a || !r) {
    tw::log::target("building_management")
        ->warn("spatial_grid cache: entity {} arrived without its {}; left out of the grid", e.to_string(),
               a ? "BuildingRotation" : "GridAnchor");
    // Cells entered by an earlier call would otherwise stay occupied.
    spatial_grid_remove(g, e);
    return;
  }
  spatial_grid_insert(g, e, footprint_box(b, *a, *r, o ? std::optional<PositionOffset>(*o) : std::nullopt));
}

}  // namespace

void rebuild_spatial_grid_cache_on_connect(BuildingPlacementQuery buildings, tw::ecs::ResMut<SpatialGrid> grid) {
  SpatialGrid& g = *grid;
  // Insertion alone would leave entries of entities that the query no longer yields.
  spatial_grid_clear(g);
  for (auto [e, b, a, r, o] : buildings) insert_box(g, e, b, a, r, o);
}

void update_spatial_grid_cache_from_replication(
    tw::ecs::RemovedComponents<Building> removed,
    tw::ecs::Query<tw::ecs::Entity, const Building&, tw::ecs::Opt<const GridAnchor>,
                   tw::ecs::Opt<const BuildingRotation>, tw::ecs::Opt<const PositionOffset>,
                   tw::ecs::Or<tw::ecs::Changed<Building>, tw::ecs::Changed<GridAnchor>,
                               tw::ecs::Changed<BuildingRotation>, tw::ecs::Changed<PositionOffset>>>
        changed,
    tw::ecs::ResMut<SpatialGrid> grid) {
  SpatialGrid& g = *grid;
  // Removals go first: an entity that lost Building and got it back before this run is then
  // entered again by the second loop, not dropped.
  for (tw::ecs::Entity e : removed.read()) spatial_grid_remove(g, e);
  for (auto [e, b, a, r, o] : changed) insert_box(g, e, b, a, r, o);
}

}  // namespace tarn
