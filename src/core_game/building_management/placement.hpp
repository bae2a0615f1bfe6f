#pragma once
// Server handling of the placement and deletion client messages. The server trusts neither the mekframe a
// message names nor its range: it must be the sender's own controlled mekframe, within the range rules.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/authority.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spawn.hpp"
#include "ecs/ecs.hpp"
#include "replication/entity_serial.hpp"
#include "replication/registry.hpp"

namespace tarn {

struct ExtractionLocations;
class RecipeRegistry;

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

inline constexpr float kDeletionRange = 5.0f;
// Placement anchors beyond this on any axis are refused before any cell arithmetic.
inline constexpr std::int32_t kMaxAnchorMagnitude = 1 << 24;

// Why a placement cannot be made, in the order the status line ranks them.
enum class PlacementIssue : std::uint8_t { OutOfRange, AreaOccupied, MissingExtractionPoint, InsufficientMaterials };

// One cost entry against what an inventory holds of it (available saturates).
struct CostLine {
  std::uint32_t available = 0;
  std::uint32_t required = 0;
  ItemType item{};
  friend bool operator==(const CostLine&, const CostLine&) = default;
};

// The placement rule's verdict; empty issues means placeable. `fault` names shipped data that contradicts
// itself under this footprint (a site without recipe, a footprint over two resources): the pilot's copy stops
// on it, the server refuses the request with a warning, as the anchor came from a peer.
struct PlacementEvaluation {
  std::vector<PlacementIssue> issues;
  std::vector<CostLine> cost_lines;
  float extraction_cycle_time = 0;
  std::optional<ItemType> extraction_resource;
  glm::ivec3 anchor{0};
  glm::vec3 center{0.0f};
  BuildingRotation rotation{};
  BuildingType building{};
  std::optional<std::string> fault;

  bool placeable() const { return issues.empty() && !fault; }
  bool has(PlacementIssue i) const;
};

enum class FootprintCheck : std::uint8_t { UnknownBuilding, Occupied, Free };

FootprintCheck check_footprint_area_free(glm::ivec3 anchor, BuildingType building, BuildingRotation rotation,
                                         const BuildingRegistry& registry, const SpatialGrid& grid);

struct CostCheck {
  std::vector<CostLine> lines;
  bool short_of_something = false;
};
// One line per cost entry in definition order.
CostCheck check_placement_cost(const std::vector<BuildCost>& cost, const Inventory& inventory);

// What the placement rule reads: the definitions, the occupied cells, the extraction sites and the recipes
// (the last two absent in worlds without them).
struct PlacementData {
  const BuildingRegistry& registry;
  const SpatialGrid& grid;
  const ExtractionLocations* sites = nullptr;
  const RecipeRegistry* recipes = nullptr;

  static PlacementData of(const tw::ecs::World& world);
};

// One building at a known anchor: footprint free, a site under an extractor, cost affordable. No range rule:
// the pilot's copy adds its own, the server applies its own from the sender's mekframe.
PlacementEvaluation evaluate_building_placement(const PlacementData& rules, BuildingType building, glm::ivec3 anchor,
                                                BuildingRotation rotation, const Inventory& inventory);
PlacementEvaluation evaluate_building_placement(const tw::ecs::World& world, BuildingType building, glm::ivec3 anchor,
                                                BuildingRotation rotation, const Inventory& inventory);

// The server's reach rule: the mekframe at `from` reaches the building's footprint box within the definition's
// placement range. The pilot's copy rates drag pieces by it, so what it shows as placeable the server places.
bool within_placement_reach(glm::vec3 from, const BuildingDefinition& def, glm::ivec3 anchor,
                            BuildingRotation rotation);

// Takes each cost entry from the slots in slot order; a shortfall is simply not taken. Returns what was taken.
std::vector<ItemStack> take_build_cost(Inventory& inventory, const std::vector<BuildCost>& cost);

// The handlers; they run at once against the world, one message at a time.
void handle_building_placement(tw::ecs::World& world, ClientId sender, const PlaceBuildingMessage& m);
void handle_building_deletion(tw::ecs::World& world, ClientId sender, const DeleteBuildingMessage& m);

}  // namespace tarn
