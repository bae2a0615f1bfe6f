#pragma once
// Who runs the world, and who sent a request. One rule for every feature: this copy is the authority (it
// simulates, spawns the world's singletons and carries out the clients' requests) while its replication client
// state is Disconnected and it has not joined a host (no ConnectingClient): single player and a host. A copy
// that joins a host is no authority from the join on: while it connects, once connected, and after a lost
// connection until it has left the game; it follows the host's world by replication.
//
//   app.add_systems(Update, systems(tick_machines).run_if(authoritative()));
//   app.add_observer([](On<Add, PowerGridNode> ev, Authority authority) { if (!authority) return; ... });
//   receive_client_requests<SelectRecipeRequest>(app, handle_select_recipe_request);
#include <optional>
#include <string_view>
#include <type_traits>

#include "app/app.hpp"
#include "core_game/game_modes.hpp"
#include "ecs/ecs.hpp"
#include "replication/client_id.hpp"
#include "replication/registry.hpp"
#include "replication/replication.hpp"

namespace tarn {

// A peer of a game: the server itself (the host's and the single-player game's own player) or a client by
// its connection.
using ClientId = tw::replication::ClientId;

// The rule itself.
bool is_authoritative(tw::replication::ClientState client_state, bool joined_a_host);
// The rule on this copy: its client transport's state and ConnectingClient.
bool is_authoritative(const tw::ecs::World& world);

// As a system parameter, for observers and systems that decide inside their body.
struct Authority {
  bool held = false;
  explicit operator bool() const { return held; }
  static Authority from_params(std::optional<tw::ecs::Res<tw::replication::ClientTransport>> transport,
                               std::optional<tw::ecs::Res<ConnectingClient>> joining);
};

// Run condition: this copy is the authority.
tw::app::Condition authoritative();

// A request may be carried out when its sender is this copy's own player on the authority, or a client whose
// connection is in the game (connected and past the protocol check). Otherwise it logs one warning naming the
// request and is false.
bool sender_in_game(const tw::ecs::World& world, ClientId sender, std::string_view request);

// Observes the client request M: each one is handled whole, in arrival order, each seeing the previous one's
// result, and only from a sender in the game. The handler takes (World&, ClientId, const M&) or, for requests
// without content, (World&, ClientId).
template <class M, class Handler>
void receive_client_requests(tw::app::App& app, Handler handler) {
  using tw::ecs::World;
  app.add_observer([handler](tw::ecs::On<tw::replication::FromClient<M>> ev, tw::ecs::Commands cmd) {
    // Queued, whole: each request sees the world its predecessor left, and a handler reaches every inventory,
    // building and connection its request names.
    cmd.queue([handler, r = *ev](World& w) {
      if (!sender_in_game(w, r.client_id, tw::ecs::type_name<M>())) return;
      if constexpr (std::is_invocable_v<Handler, World&, ClientId, const M&>)
        handler(w, r.client_id, r.message);
      else
        handler(w, r.client_id);
    });
  });
}

}  // namespace tarn
