#pragma once
// The one client message that moves items between containers: the driven mekframe's inventory, a tier-1
// core's inventory, or a splitter's or merger's buffer. Every peer sends it, the host and a single-player game
// too (the replication layer loops it back to the server's handler), so one set of rules decides every move.
//
//   writer.write(InventoryTransferRequest{ActiveMekframeRef{}, 3, Tier1CoreRef{core}, kAnyInventorySlot});
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "ecs/ecs.hpp"
#include "replication/entity_serial.hpp"
#include "replication/replication.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct ActiveMekframeRef {
  friend bool operator==(const ActiveMekframeRef&, const ActiveMekframeRef&) = default;
};
TW_UNIT_RECORD(ActiveMekframeRef)
struct Tier1CoreRef {
  tw::ecs::Entity building;
  friend bool operator==(const Tier1CoreRef&, const Tier1CoreRef&) = default;
};
TW_RECORD(Tier1CoreRef, building)
struct SplitterRef {
  tw::ecs::Entity building;
  friend bool operator==(const SplitterRef&, const SplitterRef&) = default;
};
TW_RECORD(SplitterRef, building)
struct MergerRef {
  tw::ecs::Entity building;
  friend bool operator==(const MergerRef&, const MergerRef&) = default;
};
TW_RECORD(MergerRef, building)

// A container, by variant index 0 to 3 in this order (drop rules compare the variant first).
using InventoryRef = std::variant<ActiveMekframeRef, Tier1CoreRef, SplitterRef, MergerRef>;

constexpr auto tw_describe(tw::serial::Tag<InventoryRef>) {
  using namespace tw::serial;
  return data_enum<InventoryRef>("InventoryRef", unit_variant("ActiveMekframe"), struct_variant("Tier1Core"),
                                 struct_variant("Splitter"), struct_variant("Merger"));
}

// The building a reference names; none for the active mekframe.
inline std::optional<tw::ecs::Entity> building_of(const InventoryRef& r) {
  return std::visit(
      [](const auto& v) -> std::optional<tw::ecs::Entity> {
        if constexpr (requires { v.building; })
          return v.building;
        else
          return std::nullopt;
      },
      r);
}

// "ActiveMekframe", or "Tier1Core { building: 5v0 }".
std::string to_string(const InventoryRef& r);

// All 64 bits set: the target takes the items wherever they fit.
inline constexpr std::uint64_t kAnyInventorySlot = std::numeric_limits<std::uint64_t>::max();

struct InventoryTransferRequest {
  InventoryRef source;
  std::uint64_t source_slot = 0;
  InventoryRef target;
  std::uint64_t target_slot = kAnyInventorySlot;
  std::optional<std::uint32_t> amount;  // absent: the whole stack

  void map_entities(tw::replication::EntityMapper& m) {
    for (InventoryRef* r : {&source, &target})
      std::visit(
          [&m](auto& v) {
            if constexpr (requires { v.building; }) v.building = m.map(v.building);
          },
          *r);
  }
  friend bool operator==(const InventoryTransferRequest&, const InventoryTransferRequest&) = default;
};
TW_RECORD(InventoryTransferRequest, source, source_slot, target, target_slot, amount)

inline std::string to_string(const InventoryRef& r) {
  static constexpr const char* kNames[] = {"ActiveMekframe", "Tier1Core", "Splitter", "Merger"};
  const auto b = building_of(r);
  if (!b) return kNames[r.index()];
  return std::string(kNames[r.index()]) + " { building: " + b->to_string() + " }";
}

}  // namespace tarn
