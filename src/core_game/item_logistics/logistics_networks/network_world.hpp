#pragma once
// What formation and destruction read of the world: belt geometry by entity, the building in a cell, segment
// look-ups, segment spawning and the mekframe refunds. Used while one observer runs; the geometry is copied so
// that changes made meanwhile cannot move it.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/item_logistics/logistics_networks/chain.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// Mekframes within this distance of a deleted or displaced belt receive its items, nearest first.
inline constexpr float kBeltRefundRadius = 20.0f;

class NetworkView {
 public:
  explicit NetworkView(tw::ecs::World& world) : world_(world) {}

  tw::ecs::World& world() { return world_; }
  const BeltGeometry* geometry(tw::ecs::Entity e);
  std::optional<tw::ecs::Entity> occupant(glm::ivec3 cell) const;
  BeltGeometryOf geometry_fn() {
    return [this](tw::ecs::Entity e) { return geometry(e); };
  }
  OccupantAt occupant_fn() const {
    return [this](glm::ivec3 c) { return occupant(c); };
  }
  std::vector<glm::vec3> centres(const std::vector<tw::ecs::Entity>& belts);

  // The segment a belt's relation names, when that segment is alive.
  std::optional<tw::ecs::Entity> segment_of(tw::ecs::Entity belt);
  // True when any building's LogisticsSource names the segment.
  bool is_sourced(tw::ecs::Entity segment);
  // The definition's pure_logistics flag; nothing when the building has no definition.
  std::optional<bool> pure_logistics(tw::ecs::Entity building);

 private:
  struct Cached {
    BeltGeometry geometry;
    BeltConnections connections;
  };
  tw::ecs::World& world_;
  std::map<tw::ecs::Entity, std::optional<Cached>> cache_;
};

// Spawns a segment entity: replicated, scoped to the running game.
tw::ecs::Entity spawn_segment(tw::ecs::World& world, std::vector<tw::ecs::Entity> path,
                              std::vector<glm::vec3> visual_path, BeltItems items);

// Items counted per kind, in kind order.
std::map<ItemType, std::uint32_t> count_items(const BeltItems& items);

// Adds counted items to the mekframes within kBeltRefundRadius of `origin`, nearest first, each kind filling the
// nearest inventory before the next. Returns what no inventory took.
std::map<ItemType, std::uint32_t> refund_to_nearby_mekframes(tw::ecs::World& world, glm::vec3 origin,
                                                             std::map<ItemType, std::uint32_t> counts);

}  // namespace tarn
