/*
 * Works out each frame who has power, in steps that feed one another through flags on the grids
 * and consumers. Drawing flags decide the demand, demand against capacity decides the trip, and
 * trip and capacity decide the powered flags. The restored trips belong between the totals and the
 * powered flags, since they read the first and change the second.
 */
#include "core_game/power/grid_evaluation.hpp"

#include <unordered_map>

#include "log/log.hpp"

namespace tarn {

using tw::ecs::Changed;
using tw::ecs::Entity;
using tw::ecs::Mut;
using tw::ecs::Query;
using tw::ecs::With;

void sync_consumer_drawing_state(
    Query<Entity, Mut<PowerConsumer>, const BuildingCycle&, Changed<BuildingCycle>> consumers) {
  auto log = tw::log::target("power");
  for (auto [e, consumer, cycle] : consumers) {
    const bool drawing = cycle.has_cycle && cycle.active;
    const bool old = consumer.get().drawing;
    if (drawing == old) continue;  // untouched, so it does not count as changed
    log->trace("[power] Consumer {} drawing: {} -> {} (cycle.active={}, has_cycle={})", e, old, drawing, cycle.active,
               cycle.has_cycle);
    consumer->drawing = drawing;
  }
}

void recalculate_all_grid_totals(Query<Entity, Mut<PowerGrid>, With<PowerGridMarker>> grids,
                                 Query<const PowerConsumer&> consumers, Query<const PowerProducer&> producers) {
  auto log = tw::log::target("power");
  struct Totals {
    float capacity = 0, output = 0, demand = 0;
  };
  // One pass over the members instead of one per grid; the sums are the same.
  std::unordered_map<Entity, Totals> totals;
  // Every grid starts at zero, so one that lost its last member has its old totals cleared.
  // Members whose grid is not in the map are skipped below.
  for (auto [e, grid] : grids) {
    (void)grid;
    totals.try_emplace(e);
  }
  for (const PowerProducer& p : producers) {
    if (!p.active || !p.grid) continue;
    auto it = totals.find(*p.grid);
    if (it == totals.end()) continue;
    it->second.capacity += p.capacity_mw;
    it->second.output += p.current_output_mw;
  }
  for (const PowerConsumer& c : consumers) {
    // Demand follows drawing, not powered, so the load of a tripped grid still counts.
    if (!c.drawing || !c.grid) continue;
    auto it = totals.find(*c.grid);
    if (it == totals.end()) continue;
    it->second.demand += c.demand_mw;
  }
  for (auto [e, grid] : grids) {
    const Totals& t = totals[e];
    const PowerGrid& old = grid.get();
    const bool changed =
        t.capacity != old.total_capacity_mw || t.output != old.total_output_mw || t.demand != old.total_demand_mw;
    // The trip compares demand with capacity, not with current output. With 10 MW of capacity, a
    // demand of 10 holds and 10.5 trips; with 0 MW nothing trips, but grid_has_power already
    // denies power.
    const bool trips = !old.tripped && t.capacity > 0.0f && t.demand > t.capacity;
    // Both tests are needed: after a reset the totals may be unchanged while the overload
    // persists, and the grid must trip again.
    if (!changed && !trips) continue;  // untouched: a running factory's grids are not resent every frame
    PowerGrid& g = grid.get_mut();
    g.total_capacity_mw = t.capacity;
    g.total_output_mw = t.output;
    g.total_demand_mw = t.demand;
    if (trips) {
      g.tripped = true;
      log->trace("[power] Grid {} TRIPPED! Demand {:.1f} MW > Capacity {:.1f} MW", e, t.demand, t.capacity);
    }
    log->trace("[power] Grid {}: {:.1f}/{:.1f} MW capacity, {:.1f} MW demand, tripped={}", e, t.output, t.capacity,
               t.demand, g.tripped);
  }
}

void restore_saved_trips(Query<Entity, const PowerConsumer&, With<RestoredUnpowered>> marked,
                         Query<PowerGrid&, With<PowerGridMarker>> grids, tw::ecs::Commands cmd) {
  for (auto [e, consumer] : marked) {
    if (!consumer.grid) continue;  // not attached yet: the rebuild has still to run
    if (auto grid = grids.get(*consumer.grid); grid && (*grid).total_capacity_mw > 0.0f) (*grid).tripped = true;
    // The mark goes even when the grid has no capacity, so it works once. Run before the totals, a
    // new grid would still show 0 MW and the mark would be spent without a trip.
    cmd.entity(e).remove<RestoredUnpowered>();
  }
}

void update_consumer_powered_state(Query<Entity, const PowerGrid&, With<PowerGridMarker>> grids,
                                   Query<Entity, Mut<PowerConsumer>> consumers) {
  auto log = tw::log::target("power");
  std::unordered_map<Entity, bool> has_power;
  for (auto [e, grid] : grids) has_power[e] = grid_has_power(grid);
  for (auto [e, consumer] : consumers) {
    // A consumer with no grid, or whose grid is no longer found, ends up unpowered.
    bool powered = false;
    if (const auto& g = consumer.get().grid) {
      auto it = has_power.find(*g);
      powered = it != has_power.end() && it->second;
    }
    const bool old = consumer.get().powered;
    if (powered == old) continue;
    log->trace("[power] Consumer {} powered: {} -> {}", e, old, powered);
    consumer->powered = powered;
  }
}

// Clears only the latch; consumers regain power at the next update_consumer_powered_state. If
// demand is still 12 MW on 10 MW of capacity, the next recalculation trips the grid again.
bool reset_grid_trip(tw::ecs::World& world, Entity grid) {
  if (!world.contains(grid) || !world.has<PowerGridMarker>(grid)) return false;
  auto* g = world.get_mut<PowerGrid>(grid);
  if (!g) return false;
  g->tripped = false;
  return true;
}

}  // namespace tarn
