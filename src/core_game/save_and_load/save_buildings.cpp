// Collecting the buildings: one record per building, its components in the fixed save order.
#include "core_game/building_management/model.hpp"
#include "core_game/panic.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

template <class C>
void append_copy(const World& w, Entity e, std::vector<BuildingComponentData>& out) {
  if (const C* c = w.get<C>(e)) out.push_back(BuildingComponentData{*c});
}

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

}  // namespace

std::vector<ItemStack> filled_stacks(const Inventory& inventory) {
  std::vector<ItemStack> out;
  for (const auto& slot : inventory.slots)
    if (slot && slot->quantity > 0) out.push_back(*slot);
  return out;
}

std::vector<BuildingComponentData> collect_building_components(const World& w, Entity e) {
  std::vector<BuildingComponentData> out;
  append_copy<Fabricator>(w, e, out);
  append_copy<BeltConnections>(w, e, out);
  append_copy<BeltOutputBuffer>(w, e, out);
  append_copy<BeltInputBuffer>(w, e, out);
  append_copy<MachineProduction>(w, e, out);
  append_copy<ExtractionSiteAssignment>(w, e, out);
  if (const Tier1CoreStorage* storage = w.get<Tier1CoreStorage>(e)) {
    const Tier1CoreInventory* inventory = w.get<Tier1CoreInventory>(e);
    if (!inventory) panic("tier1_core: storage present without inventory during save");
    out.push_back(BuildingComponentData{Tier1CoreStorage{storage->slot_count, filled_stacks(inventory->inner)}});
  }
  if (const BuildingCycle* cycle = w.get<BuildingCycle>(e))
    out.push_back(BuildingComponentData{saved_cycle(w, e, *cycle)});
  append_copy<ProductionTelemetry>(w, e, out);
  append_copy<StraightBelt>(w, e, out);
  append_copy<CurvedBelt>(w, e, out);
  append_copy<PlayerDeletable>(w, e, out);
  append_copy<Splitter>(w, e, out);
  append_copy<Merger>(w, e, out);
  append_copy<LifterLevel1>(w, e, out);
  append_copy<LowererLevel1>(w, e, out);
  append_copy<PositionOffset>(w, e, out);
  append_copy<PowerProducer>(w, e, out);
  append_copy<PowerConsumer>(w, e, out);
  append_copy<PowerGridNode>(w, e, out);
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
