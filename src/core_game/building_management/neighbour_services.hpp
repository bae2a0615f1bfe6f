#pragma once
// What the building code needs of the story layer, in the smallest form that serves it, and the mekframe records
// it pays from and refunds into (mekframes/components). The shell's types are used as they are.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "core_game/building_management/building_type.hpp"
#include "core_game/entity_schema.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/shell_resources.hpp"
#include "ecs/entity.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tw::ecs {
class World;
}

namespace tarn {

// "Server" or "Client(<bits>)", the form the crafting log lines use.
std::string client_label(const SerializableClientId& c);

// ---- messages for the story layer

// A building was placed (player placements only); the story layer counts it and checks its power.
struct BuildingBuilt {
  tw::ecs::Entity entity;
  BuildingType building_type{};
};

// A machine, the tier-1 core or hand mining produced items.
struct ItemProduced {
  ItemType item{};
  std::uint64_t quantity = 0;
};

// The shell's markers, resources and records the building code reads and writes.

// The stage-two flags the permission initialisers report on.
inline constexpr std::size_t kBuildPermissionsReadyFlag = 5;
inline constexpr std::size_t kRecipePermissionsReadyFlag = 6;

}  // namespace tarn
