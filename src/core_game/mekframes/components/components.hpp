#pragma once
// The mekframe records every layer shares: a mekframe's identity and inventory, who controls it, its hand-mining
// task and animation state, the world's id counter, the client id of the control records, and the hook through
// which the building layer (below the mekframe plug-in) has a crafted mekframe spawned.
//
//   world.spawn(Mekframe{0, "Hand 0"}, MekframeInventory{}, ControlledBy{});
//   if (by.controller == sender.bits) ...   // the sender drives this mekframe
//
// Wire bytes (compact binary): Mekframe = id varint, name text; MekframeInventory = its inventory's bytes;
// NextMekframeId = varint; SerializableClientId = option tag, varint; ControlledBy = three option fields, the
// last one a time as RFC 3339 text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/mekframes/components/utc_time.hpp"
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

struct Mekframe {
  std::uint64_t id = 0;
  std::string name;
  friend bool operator==(const Mekframe&, const Mekframe&) = default;
};
TW_RECORD(Mekframe, id, name)
TW_REFLECT(Mekframe, "tarnwright::core_game::mekframes", tw::reflect::kComponent | tw::reflect::kSerialize)

inline constexpr std::size_t kMekframeInventorySlots = 16;

struct MekframeInventory {
  Inventory inner;
  // Sixteen empty slots, as a new mekframe carries.
  static MekframeInventory empty() {
    MekframeInventory m;
    m.inner.slots.resize(kMekframeInventorySlots);
    return m;
  }
  friend bool operator==(const MekframeInventory&, const MekframeInventory&) = default;
};
TW_RECORD(MekframeInventory, inner)
TW_REFLECT(MekframeInventory, "tarnwright::core_game::mekframes", tw::reflect::kComponent | tw::reflect::kSerialize)

// Who drives a mekframe: `controller` now (none while it is free), `last_controller` the most recent claimant
// (kept on release) and `released_at` the moment of the last release. Replicated, never saved.
struct ControlledBy {
  std::optional<std::uint64_t> controller;
  std::optional<std::uint64_t> last_controller;
  std::optional<UtcDateTime> released_at;
  friend bool operator==(const ControlledBy&, const ControlledBy&) = default;
};
TW_RECORD(ControlledBy, controller, last_controller, released_at)

struct NextMekframeId {
  std::uint64_t value = 0;
  friend bool operator==(const NextMekframeId&, const NextMekframeId&) = default;
};
TW_WRAPPER(NextMekframeId, value)
TW_REFLECT(NextMekframeId, "tarnwright::core_game::mekframes", tw::reflect::kComponent | tw::reflect::kSerialize)
struct NextMekframeIdSingleton {
  friend bool operator==(const NextMekframeIdSingleton&, const NextMekframeIdSingleton&) = default;
};
TW_UNIT_RECORD(NextMekframeIdSingleton)
TW_REFLECT(NextMekframeIdSingleton, "tarnwright::core_game::mekframes",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// Hand mining in progress: one item of `resource` every `cycle_duration` seconds (above 0).
struct MekframeMiningTask {
  ItemType resource{};
  float cycle_duration = 0.0f;
  float elapsed = 0.0f;
  friend bool operator==(const MekframeMiningTask&, const MekframeMiningTask&) = default;
};
TW_RECORD(MekframeMiningTask, resource, cycle_duration, elapsed)
TW_REFLECT(MekframeMiningTask, "tarnwright::core_game::mekframes::mining", 0)

enum class MekframeAnimationState : std::uint8_t { Idle, Walking, Jumping };
TW_ENUM(MekframeAnimationState, Idle, Walking, Jumping)
TW_REFLECT(MekframeAnimationState, "tarnwright::core_game::mekframes::movement",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// The kind text of a crafted mekframe, written once per crafted mekframe for the story layer.
inline constexpr const char* kTier0MekframeKind = "tier0_mekframe";
struct MekframeBuilt {
  std::string kind;
};

// Spawns and announces a crafted tier-0 mekframe; the mekframe plug-in installs it. Arguments: id, name,
// position.
struct MekframeSpawner {
  std::function<void(tw::ecs::World&, std::uint64_t, const std::string&, glm::vec3)> spawn;
};

}  // namespace tarn
