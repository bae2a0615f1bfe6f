#pragma once
// Repairing the belt network when a member belt leaves its segment: the segment is despawned, shortened or split,
// items move to the piece their belt now belongs to, and the items of the removed belt go back to a mekframe.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// The mekframe whose player deleted a belt, by belt: the belt's items go into that mekframe's inventory.
struct PendingBeltDeposits {
  std::unordered_map<tw::ecs::Entity, tw::ecs::Entity, EntityHash> targets;
};

// Set while the running game is being torn down: its belts and segments go together and nothing is refunded.
struct BeltNetworkTeardown {
  bool active = false;
};

// The items standing on a belt, by kind; a one-belt segment counts all of its items. Empty for a belt in no
// segment.
std::map<ItemType, std::uint32_t> count_belt_refund_items(tw::ecs::World& world, tw::ecs::Entity belt);
// The same over what it reads, for systems: the belt's segment link, every segment's path, and any entity's
// path, traffic and feeders (a link may name an entity that is no segment).
struct BeltItemsView {
  tw::ecs::Query<const BelongToSegment&> links;
  tw::ecs::Query<tw::ecs::Entity, const RawSegmentTopology&> paths;
  tw::ecs::Query<tw::ecs::Opt<const RawSegmentTopology>, tw::ecs::Opt<const SegmentTraffic>,
                 tw::ecs::Opt<const SourcedBy>>
      segments;
};
std::map<ItemType, std::uint32_t> count_belt_refund_items(const BeltItemsView& view, tw::ecs::Entity belt);

// Records that the items of `belt` go to `mekframe` once the belt is removed.
void record_belt_deposit(tw::ecs::World& world, tw::ecs::Entity belt, tw::ecs::Entity mekframe);

// Gives items back for a removed belt: to the mekframe recorded for it, else to the mekframes near `origin`.
// What does not fit anywhere is logged and dropped; a refund never stops the program.
void refund_deleted_belt_items(tw::ecs::World& world, tw::ecs::Entity belt, glm::vec3 origin, const BeltItems& items);

// Runs while `belt` loses its BelongToSegment (the belt still holds its other components). Does nothing on a
// connected client or during teardown.
void on_belt_deletion(tw::ecs::World& world, tw::ecs::Entity belt);

}  // namespace tarn
