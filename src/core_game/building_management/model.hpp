#pragma once
// The components every building entity carries beside its definition's records: kind and size, anchor cell,
// rotation, the cycle timer, the tier-1 core's storage and crafting sessions, the two permission sets.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "app/time.hpp"
#include "core_game/building_management/building_type.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/production/given_recipe.hpp"
#include "reflect/traits.hpp"
#include "serial/glm.hpp"
#include "serial/schema.hpp"

namespace tarn {

// Its presence marks an entity as a building. Sizes are the definition's, unrotated.
struct Building {
  BuildingType kind{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;
  friend bool operator==(const Building&, const Building&) = default;
};
TW_RECORD(Building, kind, width, height, depth)
TW_REFLECT(Building, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// The cell named when the building was placed, before any offset shift.
struct GridAnchor {
  glm::ivec3 cell{0};
  friend bool operator==(const GridAnchor&, const GridAnchor&) = default;
};
TW_WRAPPER(GridAnchor, cell)
TW_REFLECT(GridAnchor, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

enum class BuildingRotation : std::uint8_t { Degrees0, Degrees90, Degrees180, Degrees270 };
TW_ENUM(BuildingRotation, Degrees0, Degrees90, Degrees180, Degrees270)
TW_REFLECT(BuildingRotation, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

inline constexpr std::uint8_t rotation_index(BuildingRotation r) { return static_cast<std::uint8_t>(r); }
// Index 0..3 as a rotation; values of 4 and above are taken modulo 4 only by callers that mean it.
inline constexpr BuildingRotation rotation_from_index(std::uint8_t i) { return static_cast<BuildingRotation>(i & 3u); }
// A right-handed quarter turn about +Y per step (one step takes +X to -Z).
glm::quat rotation_quat(BuildingRotation r);

// Scene ready, colliders not added yet. Server only.
struct NeedsBuildingPhysics {
  friend bool operator==(const NeedsBuildingPhysics&, const NeedsBuildingPhysics&) = default;
};
TW_UNIT_RECORD(NeedsBuildingPhysics)

// The in-memory timer beside BuildingCycle: neither saved nor replicated, rebuilt when the cycle time changes.
struct BuildingCycleTimer {
  tw::app::Timer timer;
};

struct Tier1CoreInventory {
  Inventory inner;
  friend bool operator==(const Tier1CoreInventory&, const Tier1CoreInventory&) = default;
};
TW_RECORD(Tier1CoreInventory, inner)
TW_REFLECT(Tier1CoreInventory, "tarnwright::core_game::building_management::components", 0)

// One player's handcraft at the tier-1 core. A cycle duration of 0 marks a session waiting for inputs or room.
struct CraftingSession {
  GivenRecipe recipe_id{};
  float cycle_duration_secs = 0;
  float elapsed_secs = 0;
  std::vector<std::pair<ItemType, std::uint32_t>> consumed_inputs;
  friend bool operator==(const CraftingSession&, const CraftingSession&) = default;
};
TW_RECORD(CraftingSession, recipe_id, cycle_duration_secs, elapsed_secs, consumed_inputs)
TW_REFLECT(CraftingSession, "tarnwright::core_game::building_management::components", 0)

struct Tier1CoreCrafters {
  std::unordered_map<SerializableClientId, CraftingSession, SerializableClientIdHash> sessions;
  friend bool operator==(const Tier1CoreCrafters&, const Tier1CoreCrafters&) = default;
};
TW_RECORD(Tier1CoreCrafters, sessions)
TW_REFLECT(Tier1CoreCrafters, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// ---- permissions: each set lives on its own singleton entity so that replication carries it.

struct BuildPermissions {
  std::unordered_set<BuildingType> kinds;
  friend bool operator==(const BuildPermissions&, const BuildPermissions&) = default;
};
TW_WRAPPER(BuildPermissions, kinds)

struct RecipePermissions {
  std::unordered_set<GivenRecipe> recipes;
  friend bool operator==(const RecipePermissions&, const RecipePermissions&) = default;
};
TW_WRAPPER(RecipePermissions, recipes)

struct BuildPermissionsSingleton {
  friend bool operator==(const BuildPermissionsSingleton&, const BuildPermissionsSingleton&) = default;
};
TW_UNIT_RECORD(BuildPermissionsSingleton)

struct RecipePermissionsSingleton {
  friend bool operator==(const RecipePermissionsSingleton&, const RecipePermissionsSingleton&) = default;
};
TW_UNIT_RECORD(RecipePermissionsSingleton)

}  // namespace tarn
