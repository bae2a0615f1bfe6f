#pragma once
// Ordering a set of belts into flow order, and carrying items across when a segment's path changes.
#include <functional>
#include <utility>
#include <vector>

#include "core_game/item_logistics/logistics_networks/connection_utils.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"

namespace tarn {

// What chain ordering needs of a belt: its placement and connection points.
struct BeltGeometry {
  BuildingPlacement placement;
  const BeltConnections* connections = nullptr;
};
// The belt data of an entity, null when it has none; the building occupying a cell, if any.
using BeltGeometryOf = std::function<const BeltGeometry*(tw::ecs::Entity)>;
using OccupantAt = std::function<std::optional<tw::ecs::Entity>(glm::ivec3)>;

// The belts (those with geometry) in flow order: each chain from its head, a closed loop from an arbitrary belt.
std::vector<tw::ecs::Entity> order_belt_chain(const std::vector<tw::ecs::Entity>& belts, const BeltGeometryOf& geometry,
                                              const OccupantAt& occupant);

struct PartitionedTraffic {
  BeltItems moved;  // on belts of the new path, with progress re-based onto it
  BeltItems left;   // on belts the new path lacks
};
// Splits items between the belts that stay (new path) and those that go. `offset` is 1.0 for a sourced segment.
PartitionedTraffic partition_segment_traffic(const BeltItems& items, const std::vector<tw::ecs::Entity>& old_path,
                                             const std::vector<tw::ecs::Entity>& new_path, float offset);

}  // namespace tarn
