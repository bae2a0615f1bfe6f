#pragma once
// What deleting a building gives back (its whole cost, its buffers, a tier-1 core's storage, a splitter's or
// merger's queue), whether that fits into an inventory, and the removal itself. Delete mode previews with the
// same functions the server removes with:
//
//   RefundGathering g = gather_building_refunds(def, {in, out, core, splitter, merger});
//   merge_belt_refunds(g, count_belt_refund_items(world, belt), def.id);
//   if (!g.fault && check_refund_fit(inventory, items, g.refunds).empty()) ...   // everything fits
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_game/building_management/placement.hpp"

namespace tarn {

using RefundMap = std::unordered_map<ItemType, std::uint32_t>;

// A refund and, when the building's own records broke an invariant on the way, what broke. The pilot's copy
// stops on a fault; the server refuses the deletion with a warning and never stops.
struct RefundGathering {
  RefundMap refunds;
  std::optional<std::string> fault;
};

// The optional holders of a building.
struct RefundSources {
  const BeltInputBuffer* input = nullptr;
  const BeltOutputBuffer* output = nullptr;
  const Tier1CoreInventory* core = nullptr;
  const Splitter* splitter = nullptr;
  const Merger* merger = nullptr;
};

// The sources of a building entity as the world holds them now.
RefundSources refund_sources_of(const tw::ecs::World& world, tw::ecs::Entity building);

// Adds under a source label; a zero quantity or a total beyond u32 is a fault.
void add_refund(RefundGathering& g, ItemType item, std::uint32_t quantity, std::string_view building_id,
                std::string_view source);
RefundGathering gather_building_refunds(const BuildingDefinition& def, const RefundSources& sources);
void merge_belt_refunds(RefundGathering& g, const std::map<ItemType, std::uint32_t>& belt_counts,
                        std::string_view building_id);
// Ascending by the item's id text.
std::vector<std::pair<ItemType, std::uint32_t>> sorted_refunds(const RefundMap& refunds);
// The part of each refund that would not fit (available = what fits), sorted by id text; empty: all fits.
std::vector<CostLine> check_refund_fit(const Inventory& inventory, const ItemRegistry& items, const RefundMap& refunds);

// Deposits the refund (without belt items) into the inventory, frees the footprint and despawns the building.
// Returns true (blocked, nothing changed) when the refund does not fit.
bool remove_building_with_refund(tw::ecs::World& world, tw::ecs::Entity building, const RefundMap& refunds,
                                 Inventory& receiver);

}  // namespace tarn
