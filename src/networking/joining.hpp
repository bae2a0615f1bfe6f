#pragma once
// Joining a host by address: a `DirectConnectJoinRequest` (host text, port text) becomes a client transport to
// that host, and ClientConnectionState follows the handshake: Connecting, then Connected (the game is entered),
// Failed with the reason, or Idle after a lost connection. Every failure is logged and shown through the state;
// none stops the program.
//
//   writer.write(DirectConnectJoinRequest{"127.0.0.1", "6000"});
//   world.resource<ClientConnectionState>().phase == Phase::Connected
#include "ecs/ecs.hpp"
#include "networking/events.hpp"

namespace tarn {

// Handles one request: replaces any client transport with a new one, or leaves the state Failed.
void join_by_address(tw::ecs::World& world, const DirectConnectJoinRequest& request);

// Per frame: every request of the frame, in order (applied with the frame's commands, before the next
// handle_client_events).
void handle_direct_connect_requests(tw::ecs::MessageReader<DirectConnectJoinRequest> requests, tw::ecs::Commands cmd);
// Per frame: the transport's status into ClientConnectionState.
void handle_client_events(tw::ecs::World& world);

}  // namespace tarn
