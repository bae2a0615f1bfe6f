#pragma once
// Per-frame evaluation after the rebuild: which consumers draw, each grid's totals and its latched trip, and
// whether each consumer's grid supplies power.
#include "core_game/building_management/components.hpp"
#include "core_game/power/components.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// drawing = the machine's cycle exists and runs; only consumers whose cycle changed are looked at.
void sync_consumer_drawing_state(
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<PowerConsumer>, const BuildingCycle&, tw::ecs::Changed<BuildingCycle>>
        consumers);

// Sums capacity and output of active producers and demand of drawing consumers per grid; a grid whose demand
// exceeds a positive capacity trips and stays tripped. A grid whose totals and trip stay the same is not written,
// so replication does not send it again.
void recalculate_all_grid_totals(
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<PowerGrid>, tw::ecs::With<PowerGridMarker>> grids,
    tw::ecs::Query<const PowerConsumer&> consumers, tw::ecs::Query<const PowerProducer&> producers);

// After the totals: trips the grid of each marked consumer that has capacity and drops the marks of consumers
// that have a grid.
void restore_saved_trips(tw::ecs::Query<tw::ecs::Entity, const PowerConsumer&, tw::ecs::With<RestoredUnpowered>> marked,
                         tw::ecs::Query<PowerGrid&, tw::ecs::With<PowerGridMarker>> grids, tw::ecs::Commands cmd);

void update_consumer_powered_state(
    tw::ecs::Query<tw::ecs::Entity, const PowerGrid&, tw::ecs::With<PowerGridMarker>> grids,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<PowerConsumer>> consumers);

// The grid reset of the power-pole panel: clears the trip of the given grid. Returns false when it is no grid.
bool reset_grid_trip(tw::ecs::World& world, tw::ecs::Entity grid);

}  // namespace tarn
