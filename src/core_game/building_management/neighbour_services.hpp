#pragma once
// What the building code needs of the mekframes and the story layer, in the smallest form that serves it: the
// mekframe's inventory and controller, the crafting client id, the mekframe spawn hook and the messages the
// story layer listens to. The owning subsystems replace these definitions. The shell's types are used as they
// are.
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
#include "core_game/shell_resources.hpp"
#include "ecs/entity.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tw::ecs {
class World;
}

namespace tarn {

// A network client's id: the host (and the single-player game) is all ones.
inline constexpr std::uint64_t kServerClientBits = ~std::uint64_t{0};

struct SerializableClientId {
  std::optional<std::uint64_t> id;
  static SerializableClientId server() { return {kServerClientBits}; }
  friend bool operator==(const SerializableClientId&, const SerializableClientId&) = default;
};
TW_WRAPPER(SerializableClientId, id)
TW_REFLECT(SerializableClientId, "tarnwright::networking::control", 0)

struct SerializableClientIdHash {
  std::size_t operator()(const SerializableClientId& c) const noexcept {
    return c.id ? std::hash<std::uint64_t>{}(*c.id) : 0x9e3779b97f4a7c15ull;
  }
};

// "Server" or "Client(<bits>)", the form the crafting log lines use.
std::string client_label(const SerializableClientId& c);

struct Mekframe {
  std::uint64_t id = 0;
  std::string name;
};
TW_RECORD(Mekframe, id, name)
TW_REFLECT(Mekframe, "tarnwright::core_game::mekframes", tw::reflect::kComponent | tw::reflect::kSerialize)

struct MekframeInventory {
  Inventory inner;
};
TW_RECORD(MekframeInventory, inner)
TW_REFLECT(MekframeInventory, "tarnwright::core_game::mekframes", tw::reflect::kComponent | tw::reflect::kSerialize)

// The client that drives a mekframe now; none while nobody does.
struct ControlledBy {
  std::optional<std::uint64_t> controller;
};

struct NextMekframeId {
  std::uint64_t value = 0;
};
TW_WRAPPER(NextMekframeId, value)
TW_REFLECT(NextMekframeId, "tarnwright::core_game::mekframes", tw::reflect::kComponent | tw::reflect::kSerialize)
struct NextMekframeIdSingleton {
  friend bool operator==(const NextMekframeIdSingleton&, const NextMekframeIdSingleton&) = default;
};
TW_UNIT_RECORD(NextMekframeIdSingleton)
TW_REFLECT(NextMekframeIdSingleton, "tarnwright::core_game::mekframes", tw::reflect::kComponent | tw::reflect::kSerialize)

// Spawns a tier-0 mekframe; installed by the mekframe subsystem. Arguments: id, name, position.
struct MekframeSpawner {
  std::function<void(tw::ecs::World&, std::uint64_t, const std::string&, glm::vec3)> spawn;
};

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

struct MekframeBuilt {
  std::uint64_t id = 0;
};

// Every building carries it from its spawn; the audio mix keys on it.
struct MachineAudio {};

// The shell's markers, resources and records the building code reads and writes.
using core_game::CameraBoundsFootprint;
using core_game::ConnectingClient;
using core_game::StageTwoActivities;
using core_game::StillLoading;

// The stage-two flags the permission initialisers report on.
inline constexpr std::size_t kBuildPermissionsReadyFlag = 5;
inline constexpr std::size_t kRecipePermissionsReadyFlag = 6;

}  // namespace tarn
