#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "ecs/entity.hpp"

namespace tw::replication {

// A peer as the replication layer names it: the server itself (all 64 bits set; the host's own player and
// the player of a single-player game) or a connected client, by the 64-bit id of its connection entity on
// the server.
struct ClientId {
  static constexpr std::uint64_t kServerBits = ~std::uint64_t{0};
  std::uint64_t bits = kServerBits;

  static constexpr ClientId server() noexcept { return ClientId{kServerBits}; }
  static constexpr ClientId from_entity(ecs::Entity e) noexcept { return ClientId{e.to_bits()}; }
  constexpr bool is_server() const noexcept { return bits == kServerBits; }
  // The connection entity; empty for the server (and for bits that name no entity).
  std::optional<ecs::Entity> entity() const noexcept {
    if (is_server()) return std::nullopt;
    return ecs::Entity::try_from_bits(bits);
  }
  // "Server" or "Client(5v0)".
  std::string to_string() const;
  friend constexpr bool operator==(ClientId, ClientId) = default;
  friend constexpr auto operator<=>(ClientId, ClientId) = default;
};

// Who receives a server event.
struct SendMode {
  enum class Kind : std::uint8_t { Broadcast, BroadcastExcept, Direct };
  Kind kind = Kind::Broadcast;
  ClientId client;

  static SendMode broadcast() { return {}; }
  static SendMode broadcast_except(ClientId c) { return {Kind::BroadcastExcept, c}; }
  static SendMode direct(ClientId c) { return {Kind::Direct, c}; }
  bool includes(ClientId c) const {
    switch (kind) {
      case Kind::Broadcast:
        return true;
      case Kind::BroadcastExcept:
        return c != client;
      case Kind::Direct:
        return c == client;
    }
    return false;
  }
};

}  // namespace tw::replication
