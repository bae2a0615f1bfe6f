/*
 * Decides whether this copy runs the world and whether a request's sender may be served. The
 * world, system-parameter and run-condition forms all end in the one two-argument rule, so they
 * cannot disagree.
 */
#include "core_game/authority.hpp"

#include "core_game/game_modes.hpp"
#include "log/log.hpp"

namespace tarn {

using tw::ecs::World;
using tw::replication::ClientState;

namespace {

// The entity may be absent or already despawned, so both are checked before its components are
// read.
bool connection_in_game(const World& world, ClientId client) {
  const auto e = client.entity();
  return e && world.contains(*e) && world.has<tw::replication::ConnectedClient>(*e) &&
         world.has<tw::replication::AuthorizedClient>(*e);
}

}  // namespace

bool is_authoritative(ClientState client_state, bool joined_a_host) {
  return client_state == ClientState::Disconnected && !joined_a_host;
}

bool is_authoritative(const World& world) {
  return is_authoritative(tw::replication::client_state(world), world.contains_resource<ConnectingClient>());
}

// Both parameters are optional because either resource can be absent; a missing ConnectingClient
// simply means no host was joined.
Authority Authority::from_params(std::optional<tw::ecs::Res<tw::replication::ClientTransport>> transport,
                                 std::optional<tw::ecs::Res<ConnectingClient>> joining) {
  return {is_authoritative(tw::replication::client_state(get_ptr(transport)), joining.has_value())};
}

tw::app::Condition authoritative() {
  return tw::app::Condition([](Authority authority) { return bool(authority); });
}

// A server sender counts only while this copy is the authority; after joining a host it is refused
// here.
bool sender_in_game(const World& world, ClientId sender, std::string_view request) {
  const bool known = sender.is_server() ? is_authoritative(world) : connection_in_game(world, sender);
  if (known) return true;
  tw::log::target("tarnwright::networking::server_handlers")
      ->warn("Ignoring {} from {}: not a player of this game", request, sender.to_string());
  return false;
}

}  // namespace tarn
