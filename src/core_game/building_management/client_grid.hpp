/*
 * Declares a full rebuild and an incremental update of the spatial grid from building components.
 * The placement parts are optional in both queries, so incomplete buildings are still visited.
 */
#pragma once
// On a connected client the buildings arrive by replication; these systems keep its spatial grid in step.
#include "core_game/building_management/spatial_grid.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

using BuildingPlacementQuery = tw::ecs::Query<tw::ecs::Entity, const Building&, tw::ecs::Opt<const GridAnchor>,
                                              tw::ecs::Opt<const BuildingRotation>, tw::ecs::Opt<const PositionOffset>>;

// Discards whatever the grid held before.
void rebuild_spatial_grid_cache_on_connect(BuildingPlacementQuery buildings, tw::ecs::ResMut<SpatialGrid> grid);

// A change to one of the four components is enough to recompute the whole footprint.
void update_spatial_grid_cache_from_replication(
    tw::ecs::RemovedComponents<Building> removed,
    tw::ecs::Query<tw::ecs::Entity, const Building&, tw::ecs::Opt<const GridAnchor>,
                   tw::ecs::Opt<const BuildingRotation>, tw::ecs::Opt<const PositionOffset>,
                   tw::ecs::Or<tw::ecs::Changed<Building>, tw::ecs::Changed<GridAnchor>,
                               tw::ecs::Changed<BuildingRotation>, tw::ecs::Changed<PositionOffset>>>
        changed,
    tw::ecs::ResMut<SpatialGrid> grid);

}  // namespace tarn
