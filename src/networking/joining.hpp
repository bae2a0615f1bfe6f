#pragma once
// Joining a host by address: a `DirectConnectJoinRequest` (host text, port text) becomes a client transport to
// that host, and ClientConnectionState follows the handshake: Connecting, then Connected (the game is entered),
// Failed with the reason, or Idle after a lost connection. Every failure is logged and shown through the state;
// none stops the program.
//
//   writer.write(DirectConnectJoinRequest{"127.0.0.1", "6000"});
//   world.resource<ClientConnectionState>().phase == Phase::Connected
#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "ecs/ecs.hpp"
#include "game_state.hpp"
#include "networking/events.hpp"
#include "replication/replication.hpp"

namespace tarn {

// An established connection ended while this copy was a client: the game is left, and the main menu shows
// `reason` (the transport's text) until the player confirms it.
struct ConnectionLost {
  std::string reason;
};

// Handles one request: replaces any client transport with a new one, or leaves the state Failed.
void join_by_address(tw::ecs::World& world, const DirectConnectJoinRequest& request);

// Per frame: every request of the frame, in order (applied with the frame's commands, before the next
// handle_client_events).
void handle_direct_connect_requests(tw::ecs::MessageReader<DirectConnectJoinRequest> requests, tw::ecs::Commands cmd);
// Per frame: the transport's status into ClientConnectionState; a lost connection inserts ConnectionLost.
void handle_client_events(tw::ecs::ResMut<ClientConnectionState> state,
                          std::optional<tw::ecs::Res<tw::replication::ClientTransport>> transport,
                          tw::ecs::Commands cmd);
// In the game, once ConnectionLost exists: back to the main menu (leaving the game resets the rest).
void leave_game_after_lost_connection(std::optional<tw::ecs::Res<ConnectionLost>> lost,
                                      std::optional<tw::ecs::Res<tw::app::State<GameState>>> game,
                                      tw::ecs::ResMut<tw::app::NextState<GameState>> next);
// Leaving the game as a client ends the connection, so the host releases what this client held at once, and
// despawns what the host had sent, so the next game starts empty. Does nothing on a host or in single player.
void leave_host_on_game_exit(tw::ecs::World& world);

}  // namespace tarn
