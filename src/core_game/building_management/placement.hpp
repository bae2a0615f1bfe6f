#pragma once
// Server handling of the placement and deletion client messages. The server trusts neither the mekframe a
// message names nor its range: it must be the sender's own controlled mekframe, within the range rules.
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spawn.hpp"
#include "ecs/ecs.hpp"
#include "replication/entity_serial.hpp"
#include "replication/registry.hpp"

namespace tarn {

// Client messages on the reliable ordered channel; entities travel as the server's.
struct PlaceBuildingMessage {
  tw::ecs::Entity sender_mekframe;
  glm::ivec3 anchor{0};
  BuildingType kind{};
  BuildingRotation rotation{};
  void map_entities(tw::replication::EntityMapper& m) { sender_mekframe = m.map(sender_mekframe); }
  friend bool operator==(const PlaceBuildingMessage&, const PlaceBuildingMessage&) = default;
};
// On the wire: kind, cell, rotation, then the mekframe.
TW_RECORD(PlaceBuildingMessage, kind, anchor, rotation, sender_mekframe)

struct DeleteBuildingMessage {
  tw::ecs::Entity sender_mekframe;
  tw::ecs::Entity building;
  void map_entities(tw::replication::EntityMapper& m) {
    sender_mekframe = m.map(sender_mekframe);
    building = m.map(building);
  }
  friend bool operator==(const DeleteBuildingMessage&, const DeleteBuildingMessage&) = default;
};
TW_RECORD(DeleteBuildingMessage, sender_mekframe, building)

// A client message as the server's observers receive it: the sender and the payload.
template <class M>
using ClientRequest = tw::replication::FromClient<M>;

inline constexpr float kDeletionRange = 5.0f;
// Placement anchors beyond this on any axis are refused before any cell arithmetic.
inline constexpr std::int32_t kMaxAnchorMagnitude = 1 << 24;

enum class PlacementIssue : std::uint8_t { AreaOccupied, Unaffordable, OutOfRange, NoExtractionSite, NoDefinition };

// The server's placement evaluation: empty issues means placeable.
struct PlacementEvaluation {
  std::vector<PlacementIssue> issues;
  glm::ivec3 anchor{0};
  glm::vec3 world_position{0.0f};
  BuildingType kind{};
  BuildingRotation rotation{};
  std::optional<ItemType> extraction_resource;
  float extraction_cycle_secs = 0;
};

PlacementEvaluation evaluate_building_placement(const tw::ecs::World& world, BuildingType kind, glm::ivec3 anchor,
                                                BuildingRotation rotation, const Inventory& inventory,
                                                glm::vec3 mekframe_position);

// Takes each cost entry from the slots in slot order; a shortfall is simply not taken. Returns what was taken.
std::vector<ItemStack> take_build_cost(Inventory& inventory, const std::vector<BuildCost>& cost);

// Adds all stacks or nothing: false, inventory unchanged, when they do not all fit.
bool inventory_add_all_or_nothing(Inventory& inventory, const std::vector<ItemStack>& stacks,
                                  const ItemRegistry& items);

// The handlers; they run at once against the world, one message at a time.
void handle_building_placement(tw::ecs::World& world, std::uint64_t client_id, const PlaceBuildingMessage& m);
void handle_building_deletion(tw::ecs::World& world, std::uint64_t client_id, const DeleteBuildingMessage& m);

}  // namespace tarn
