/*
 * Adds up what a deleted building gives back, tests it against an inventory and carries out the
 * removal. Build cost, buffers, storage slots and queues pass through add_refund, while counted
 * belt items come in by merge_belt_refunds; both end in add_total, which sums per item. A problem
 * is noted in the gathering's fault and does not stop the count, so the sums are complete only
 * when no fault is set. The fit test rehearses the deposit on a copy, and the removal repeats that
 * test before it changes the world.
 */
#include "core_game/building_management/refund.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core_game/building_management/inventory_ops.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "transform/transform.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

// Compares with the room left, since the sum itself would wrap around. With 4294967290 held and 10
// to add, the limit is 4294967285, so the addition is refused and the total keeps its old value.
void add_total(RefundGathering& g, ItemType item, std::uint32_t quantity, std::string_view building_id,
               std::string_view source, const char* what) {
  std::uint32_t& total = g.refunds[item];
  if (total > std::numeric_limits<std::uint32_t>::max() - quantity) {
    // The first fault is kept; later ones are dropped.
    if (!g.fault)
      g.fault = fmt::format("{}: refund overflow {} {} via {} (current {} + add {})", building_id, what,
                            item_type_id(item), source, total, quantity);
    return;
  }
  total += quantity;
}

// The fifo holds slot indexes. An index beyond the slots or one of an empty slot is passed over
// without a fault, while a filled slot of quantity zero becomes a fault in add_refund.
void add_queue(RefundGathering& g, const LogisticsBuffer& buffer, std::string_view id, std::string_view source) {
  for (const auto index : buffer.fifo) {
    const auto i = static_cast<std::size_t>(index);
    if (i >= buffer.inventory.slots.size()) continue;
    const auto& slot = buffer.inventory.slots[i];
    if (slot) add_refund(g, slot->item, slot->quantity, id, source);
  }
}

}  // namespace

RefundSources refund_sources_of(const World& world, Entity building) {
  return {world.get<BeltInputBuffer>(building), world.get<BeltOutputBuffer>(building),
          world.get<Tier1CoreInventory>(building), world.get<Splitter>(building), world.get<Merger>(building)};
}

void add_refund(RefundGathering& g, ItemType item, std::uint32_t quantity, std::string_view building_id,
                std::string_view source) {
  if (quantity == 0) {
    if (!g.fault)
      g.fault = fmt::format("{}: {} attempted to refund zero of {}", building_id, source, item_type_id(item));
    return;
  }
  add_total(g, item, quantity, building_id, source, "for");
}

RefundGathering gather_building_refunds(const BuildingDefinition& def, const RefundSources& s) {
  RefundGathering g;
  const std::string_view id = def.id;
  for (const BuildCost& c : def.cost) add_refund(g, c.item, c.amount, id, "build_cost");
  const auto buffer = [&](const std::optional<ItemType>& item, std::uint32_t quantity, const char* label) {
    // Tested before the item type, so an emptied buffer is no fault, whether or not it still names
    // an item.
    if (quantity == 0) return;
    if (!item) {
      if (!g.fault) g.fault = fmt::format("{}: {} has quantity {} without item type", id, label, quantity);
      return;
    }
    add_refund(g, *item, quantity, id, label);
  };
  if (s.input) buffer(s.input->item_type, s.input->quantity, "belt_input_buffer");
  if (s.output) buffer(s.output->item_type, s.output->quantity, "belt_output_buffer");
  if (s.core) {
    for (const auto& slot : s.core->inner.slots) {
      if (!slot) continue;
      if (slot->quantity == 0 && !g.fault)
        g.fault = fmt::format("{}: tier1_core_inventory slot holds zero quantity for {}", id, item_type_id(slot->item));
      else if (slot->quantity > 0)
        add_refund(g, slot->item, slot->quantity, id, "tier1_core_inventory");
    }
  }
  if (s.splitter) add_queue(g, s.splitter->buffer, id, "splitter_queue");
  if (s.merger) add_queue(g, s.merger->buffer, id, "merger_queue");
  return g;
}

void merge_belt_refunds(RefundGathering& g, const std::map<ItemType, std::uint32_t>& belt_counts,
                        std::string_view building_id) {
  // A zero count is passed over here, while add_refund treats it as a fault.
  for (const auto& [item, count] : belt_counts)
    if (count > 0) add_total(g, item, count, building_id, "belt_drop_refund", "while merging");
}

std::vector<std::pair<ItemType, std::uint32_t>> sorted_refunds(const RefundMap& refunds) {
  std::vector<std::pair<ItemType, std::uint32_t>> list(refunds.begin(), refunds.end());
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return item_type_id(a.first) < item_type_id(b.first); });
  return list;
}

std::vector<CostLine> check_refund_fit(const Inventory& inventory, const ItemRegistry& items,
                                       const RefundMap& refunds) {
  // All refunds go into one copy in turn, so each item meets the space that earlier ones have
  // taken. If 20 of 50 are left over, the line reads 30 available of 50.
  Inventory trial = inventory;
  std::vector<CostLine> lines;
  for (const auto& [item, quantity] : sorted_refunds(refunds)) {
    const std::uint32_t left = inventory_add_items(trial, item, quantity, items);
    if (left > 0) lines.push_back({quantity - left, quantity, item});
  }
  return lines;  // already in id-text order
}

bool remove_building_with_refund(World& world, Entity building, const RefundMap& refunds, Inventory& receiver) {
  const auto& items = world.resource<ItemRegistry>();
  if (!check_refund_fit(receiver, items, refunds).empty()) return true;
  // The hash map's own order is unspecified; sorting here as in the check makes the items claim
  // slots just as they did in the trial.
  for (const auto& [item, quantity] : sorted_refunds(refunds)) inventory_add_items(receiver, item, quantity, items);
  const Building* b = world.get<Building>(building);
  const auto* anchor = world.get<GridAnchor>(building);
  const auto* rot = world.get<BuildingRotation>(building);
  const auto* off = world.get<PositionOffset>(building);
  auto& grid = world.resource_mut<SpatialGrid>();
  if (b && anchor) {
    const FootprintBox box = footprint_box(*b, *anchor, rot ? *rot : BuildingRotation::Degrees0,
                                           off ? std::optional<PositionOffset>(*off) : std::nullopt);
    spatial_grid_clear_box(grid, box);
  }
  // Also drops cells that the entity's list names outside the box, or all of them when no box
  // could be built.
  spatial_grid_remove(grid, building);
  // Comes last because b, anchor, rot and off point to components of this entity.
  world.despawn(building);
  return false;
}

}  // namespace tarn
