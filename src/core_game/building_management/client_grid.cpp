#include "core_game/building_management/client_grid.hpp"

#include <fmt/format.h>

#include "core_game/panic.hpp"

namespace tarn {

namespace {

FootprintBox box_of(tw::ecs::Entity e, const Building& b, const GridAnchor* a, const BuildingRotation* r,
                    const PositionOffset* o) {
  if (!a) panic(fmt::format("spatial_grid cache: entity {} missing GridAnchor", e.to_string()));
  if (!r) panic(fmt::format("spatial_grid cache: entity {} missing BuildingRotation", e.to_string()));
  return footprint_box(b, *a, *r, o ? std::optional<PositionOffset>(*o) : std::nullopt);
}

}  // namespace

void rebuild_spatial_grid_cache_on_connect(BuildingPlacementQuery buildings, tw::ecs::ResMut<SpatialGrid> grid) {
  SpatialGrid& g = *grid;
  spatial_grid_clear(g);
  for (auto [e, b, a, r, o] : buildings) spatial_grid_insert(g, e, box_of(e, b, a, r, o));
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
  for (tw::ecs::Entity e : removed.read()) spatial_grid_remove(g, e);
  for (auto [e, b, a, r, o] : changed) spatial_grid_insert(g, e, box_of(e, b, a, r, o));
}

}  // namespace tarn
