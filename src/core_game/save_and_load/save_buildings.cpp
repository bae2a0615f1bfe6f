// Collecting the buildings: one record per building, its components in the fixed save order.
#include <type_traits>

#include "core_game/building_management/model.hpp"
#include "core_game/panic.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

// The remaining time and the length of the running cycle, from the cycle timer beside the record.
BuildingCycle saved_cycle(const World& w, Entity e, const BuildingCycle& cycle) {
  BuildingCycle saved{0.0f, 0.0f, cycle.has_cycle, cycle.active};
  if (!cycle.has_cycle) return saved;
  if (const BuildingCycleTimer* t = w.get<BuildingCycleTimer>(e)) {
    saved.timer_remaining_secs = static_cast<float>(t->timer.remaining_secs());
    saved.cycle_duration_secs = static_cast<float>(tw::app::as_secs(t->timer.duration()));
  } else {
    saved.timer_remaining_secs = cycle.timer_remaining_secs;
    saved.cycle_duration_secs = cycle.cycle_duration_secs;
  }
  return saved;
}

// The record saved for component C: a copy, except the core's storage (its filled stacks) and the cycle (its
// timer as it stands).
template <class C>
void append_saved(const World& w, Entity e, std::vector<BuildingComponentData>& out) {
  const C* c = w.get<C>(e);
  if (!c) return;
  if constexpr (std::is_same_v<C, Tier1CoreStorage>) {
    const Tier1CoreInventory* inventory = w.get<Tier1CoreInventory>(e);
    if (!inventory) panic("tier1_core: storage present without inventory during save");
    out.push_back(BuildingComponentData{Tier1CoreStorage{c->slot_count, filled_stacks(inventory->inner)}});
  } else if constexpr (std::is_same_v<C, BuildingCycle>) {
    out.push_back(BuildingComponentData{saved_cycle(w, e, *c)});
  } else {
    out.push_back(BuildingComponentData{*c});
  }
}

// The components a saved building keeps, in the order its record lists them.
template <class... C>
struct SavedComponents {
  static void append(const World& w, Entity e, std::vector<BuildingComponentData>& out) {
    (append_saved<C>(w, e, out), ...);
  }
};
using BuildingSaveOrder =
    SavedComponents<Fabricator, BeltConnections, BeltOutputBuffer, BeltInputBuffer, MachineProduction,
                    ExtractionSiteAssignment, Tier1CoreStorage, BuildingCycle, ProductionTelemetry, StraightBelt,
                    CurvedBelt, PlayerDeletable, Splitter, Merger, LifterLevel1, LowererLevel1, PositionOffset,
                    PowerProducer, PowerConsumer, PowerGridNode>;

}  // namespace

std::vector<ItemStack> filled_stacks(const Inventory& inventory) {
  std::vector<ItemStack> out;
  for (const auto& slot : inventory.slots)
    if (slot && slot->quantity > 0) out.push_back(*slot);
  return out;
}

std::vector<BuildingComponentData> collect_building_components(const World& w, Entity e) {
  std::vector<BuildingComponentData> out;
  BuildingSaveOrder::append(w, e, out);
  return out;
}

std::vector<BuildingSaveData> collect_building_save_data(const World& w) {
  std::vector<BuildingSaveData> out;
  for (const Entity e : entities_with<Building>(w)) {
    const auto* transform = w.get<tw::transform::Transform>(e);
    const auto* rotation = w.get<BuildingRotation>(e);
    if (!transform || !rotation) continue;  // not yet a placed building
    out.push_back(BuildingSaveData{w.get<Building>(e)->kind, transform->translation, *rotation,
                                   collect_building_components(w, e)});
  }
  return out;
}

}  // namespace tarn
