#pragma once
// The networking layer's own messages and events. Local ones: `ToggleServerRequest` (triggered by the in-game
// multiplayer menu: start or stop hosting, with or without the LAN announcement) and `DirectConnectJoinRequest`
// (written by the join screens and the LAN list: join a host by address and port text). Replicated ones:
// `ClientIdAssigned` (server to one client, on connect), `SelectRecipeRequest`, `InventoryTransferRequest` and
// `ResetGridRequest` (client to server).
//
//   world.trigger(ToggleServerRequest{true});                            // host and announce on the LAN
//   writer.write(DirectConnectJoinRequest{"[::1]", "6000"});             // join
//   writer.write(InventoryTransferRequest{InventoryRef::active_mekframe(), 0, InventoryRef::tier1_core(core),
//                                         kAnyTargetSlot, std::nullopt});
//
// Wire bytes: ClientIdAssigned = varint; SelectRecipeRequest = entity id varint, option tag, recipe index;
// ResetGridRequest = entity id varint;
// InventoryTransferRequest = source ref, varint slot, target ref, varint slot, option tag and varint amount, a
// ref being its variant byte (0 ActiveMekframe, 1 Tier1Core, 2 Splitter, 3 Merger, 4 BeltInputBuffer,
// 5 BeltOutputBuffer) and, but for the first, the building's entity id.
#include <cstdint>
#include <optional>
#include <string>

#include "core_game/production/given_recipe.hpp"
#include "ecs/entity.hpp"
#include "replication/entity_serial.hpp"
#include "replication/registry.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct ToggleServerRequest {
  bool announce_on_lan = false;
};

struct DirectConnectJoinRequest {
  std::string host;
  std::string port;
};

struct ClientIdAssigned {
  std::uint64_t client_id_bits = 0;
  friend bool operator==(const ClientIdAssigned&, const ClientIdAssigned&) = default;
};
TW_RECORD(ClientIdAssigned, client_id_bits)

struct SelectRecipeRequest {
  tw::ecs::Entity building = tw::ecs::Entity::PLACEHOLDER;
  std::optional<GivenRecipe> recipe;
  void map_entities(tw::replication::EntityMapper& m) { building = m.map(building); }
  friend bool operator==(const SelectRecipeRequest&, const SelectRecipeRequest&) = default;
};
TW_RECORD(SelectRecipeRequest, building, recipe)

// A tripped grid reset from the panel of one of its nodes (a pole). The server resets the grid it has the node
// on, never one the peer names.
struct ResetGridRequest {
  tw::ecs::Entity node = tw::ecs::Entity::PLACEHOLDER;
  void map_entities(tw::replication::EntityMapper& m) { node = m.map(node); }
  friend bool operator==(const ResetGridRequest&, const ResetGridRequest&) = default;
};
TW_RECORD(ResetGridRequest, node)

// The container of one side of a transfer. A machine's belt buffer holds one stack, its only slot being 0; it
// trades only with the active mekframe and tier-1 cores.
struct InventoryRef {
  enum class Kind : std::uint8_t { ActiveMekframe, Tier1Core, Splitter, Merger, BeltInputBuffer, BeltOutputBuffer };
  Kind kind = Kind::ActiveMekframe;
  tw::ecs::Entity building = tw::ecs::Entity::PLACEHOLDER;  // unused for ActiveMekframe

  static InventoryRef active_mekframe() { return {}; }
  static InventoryRef tier1_core(tw::ecs::Entity e) { return {Kind::Tier1Core, e}; }
  static InventoryRef splitter(tw::ecs::Entity e) { return {Kind::Splitter, e}; }
  static InventoryRef merger(tw::ecs::Entity e) { return {Kind::Merger, e}; }
  static InventoryRef belt_input_buffer(tw::ecs::Entity e) { return {Kind::BeltInputBuffer, e}; }
  static InventoryRef belt_output_buffer(tw::ecs::Entity e) { return {Kind::BeltOutputBuffer, e}; }
  bool names_building() const { return kind != Kind::ActiveMekframe; }
  bool is_belt_buffer() const { return kind == Kind::BeltInputBuffer || kind == Kind::BeltOutputBuffer; }
  // "ActiveMekframe" or "Tier1Core { building: 5v0 }".
  std::string to_string() const;
  friend bool operator==(const InventoryRef&, const InventoryRef&) = default;
};

// "ActiveMekframe", "Tier1Core", "Splitter", "Merger", "BeltInputBuffer" or "BeltOutputBuffer".
const char* inventory_ref_kind_name(InventoryRef::Kind k);

// Slot index meaning "wherever it fits".
inline constexpr std::uint64_t kAnyTargetSlot = ~std::uint64_t{0};

struct InventoryTransferRequest {
  InventoryRef source;
  std::uint64_t source_slot = 0;
  InventoryRef target;
  std::uint64_t target_slot = kAnyTargetSlot;
  std::optional<std::uint32_t> amount;  // none: the whole stack
  void map_entities(tw::replication::EntityMapper& m) {
    if (source.names_building()) source.building = m.map(source.building);
    if (target.names_building()) target.building = m.map(target.building);
  }
  friend bool operator==(const InventoryTransferRequest&, const InventoryTransferRequest&) = default;
};

// The hand-written codec of InventoryTransferRequest (its references are a tagged union).
tw::replication::Codec<InventoryTransferRequest> inventory_transfer_codec();

}  // namespace tarn
