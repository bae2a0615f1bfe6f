/*
 * Turns a join request into a client transport and then follows its handshake, with the steps
 * meeting in two shared resources, ClientTransport and ClientConnectionState. join_by_address
 * needs the whole world, so it runs as a queued command, and handle_client_events later moves the
 * phase on from Connecting. A connection that drops after Connected leaves a ConnectionLost
 * resource behind. leave_game_after_lost_connection answers it with a change of game state, and
 * leave_host_on_game_exit reads it to know that received entities still need clearing.
 */
#include "networking/joining.hpp"

#include <vector>

#include "core_game/game_modes.hpp"
#include "log/log.hpp"
#include "net/resolve.hpp"
#include "net/socket.hpp"
#include "net/transport.hpp"
#include "networking/hosting.hpp"
#include "replication/replication.hpp"

namespace tarn {

using tw::ecs::World;
using Phase = ClientConnectionState::Phase;

namespace {

auto logger() { return tw::log::target("tarnwright::networking"); }

// Replaces the whole resource, so the text of an earlier failure goes away unless a new one is
// passed.
void set_state(World& world, Phase phase, std::string failure = {}) {
  world.resource_mut<ClientConnectionState>() = ClientConnectionState{phase, std::move(failure)};
}

void fail(World& world, std::string text) { set_state(world, Phase::Failed, std::move(text)); }

}  // namespace

void join_by_address(World& world, const DirectConnectJoinRequest& request) {
  logger()->info("Direct connect join requested: host={} port={}", quoted(request.host), quoted(request.port));
  // The old transport goes first, so an attempt that fails below leaves no earlier connection
  // behind a Failed state.
  world.remove_resource<tw::replication::ClientTransport>();
  set_state(world, Phase::Connecting);
  const std::string joined = request.host + ":" + request.port;
  std::string err;
  const auto addresses = tw::net::resolve(joined, err);
  // An error counts here only if it left no address at all; with at least one address the join
  // goes on.
  if (!err.empty() && addresses.empty()) {
    logger()->error("Failed to resolve address {}: {}", joined, err);
    return fail(world, err);
  }
  // Here err is empty, so the state gets a text of its own to show.
  if (addresses.empty()) {
    logger()->error("Failed to resolve address: no addresses found for {}", joined);
    return fail(world, "No addresses found");
  }
  const tw::net::Address server = addresses.front();
  // The local socket must be of the server's address family. Port 0 lets the system pick a free
  // port.
  const auto local = tw::net::Address::parse(server.is_ipv4() ? "0.0.0.0:0" : "[::]:0");
  auto socket = tw::net::UdpSocket::bind(*local, err);
  if (!socket) {
    logger()->error("Failed to bind UDP socket: {}", err);
    return fail(world, err);
  }
  tw::net::ClientConfig cc;
  cc.protocol_id = kNetcodeProtocolId;
  cc.client_id = tw::net::random_client_id();
  cc.connection.bytes_per_tick = kBytesPerTick;
  cc.timeout = kPeerTimeout;
  world.insert_resource(
      tw::replication::ClientTransport{std::make_unique<tw::net::Client>(cc, std::move(socket), server)});
  // Inserted once the transport exists, so the early returns above do not add the marker.
  world.insert_resource(ConnectingClient{});
  logger()->info("Connection initiated, waiting for handshake...");
}

void handle_direct_connect_requests(tw::ecs::MessageReader<DirectConnectJoinRequest> requests, tw::ecs::Commands cmd) {
  // Queued, in order: a join replaces the client transport and the connection state, which take the world.
  for (const auto& r : requests.read()) cmd.queue([r](World& w) { join_by_address(w, r); });
}

void handle_client_events(tw::ecs::ResMut<ClientConnectionState> state,
                          std::optional<tw::ecs::Res<tw::replication::ClientTransport>> transport,
                          tw::ecs::Commands cmd) {
  // One copy of the phase decides the branch, so a call makes at most one transition.
  const Phase phase = state.get().phase;
  if (!transport || !(*transport)->client) {
    // A handshake whose transport is gone goes back to the default state. Failed is left alone, so
    // its text stays readable.
    if (phase == Phase::Connecting) *state = ClientConnectionState{};
    return;
  }
  const auto& client = *(*transport)->client;
  const auto reason = [&] {
    return client.disconnect_reason() ? client.disconnect_reason()->to_string() : std::string("disconnected");
  };
  if (phase == Phase::Connecting && client.state() == tw::net::ClientState::Connected) {
    logger()->info("Client connected successfully!");
    state->phase = Phase::Connected;
  } else if (phase == Phase::Connecting && client.state() == tw::net::ClientState::Disconnected) {
    const std::string why = reason();
    logger()->error("Client connection failed: {}", why);
    *state = ClientConnectionState{Phase::Failed, why};
    cmd.remove_resource<tw::replication::ClientTransport>();
    // No longer joining: a game started next from the menu is this copy's own, not a client's.
    cmd.remove_resource<ConnectingClient>();
  } else if (phase == Phase::Connected && client.state() == tw::net::ClientState::Disconnected) {
    // The reason goes into ConnectionLost rather than a Failed state, because the game must be
    // left before the menu can show it.
    const std::string why = reason();
    logger()->warn("Client connection lost: {}", why);
    *state = ClientConnectionState{};
    cmd.remove_resource<tw::replication::ClientTransport>();
    cmd.insert_resource(ConnectionLost{why});
  }
}

void leave_game_after_lost_connection(std::optional<tw::ecs::Res<ConnectionLost>> lost,
                                      std::optional<tw::ecs::Res<tw::app::State<GameState>>> game,
                                      tw::ecs::ResMut<tw::app::NextState<GameState>> next) {
  if (!lost || !game || (*game)->get() != GameState::Game) return;
  next->set(GameState::Menu);
}

void leave_host_on_game_exit(World& world) {
  const bool lost = world.contains_resource<ConnectionLost>();
  // After a lost connection handle_client_events has already removed the transport, so its absence
  // alone does not prove there is nothing to clear; hence the separate test for ConnectionLost.
  const bool left = world.remove_resource<tw::replication::ClientTransport>().has_value();
  if (!lost && !left) return;
  if (left) logger()->info("Left the host's game");
  // Collected first, because despawning while the query runs would change what it walks over. An
  // entity may also be gone by its turn, hence the check before each despawn.
  std::vector<tw::ecs::Entity> received;
  for (auto e : world.query<tw::ecs::Entity, tw::ecs::With<tw::replication::Replicated>>()) received.push_back(e);
  for (auto e : received)
    if (world.contains(e)) world.despawn(e);
}

}  // namespace tarn
