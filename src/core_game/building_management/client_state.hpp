#pragma once
// This copy's side of the connection as the building systems read it: the replication layer's client state,
// straight from its transport (the app state follows it one transition later).
#include <optional>

#include "ecs/ecs.hpp"
#include "replication/replication.hpp"

namespace tarn {

using OptClientTransport = std::optional<tw::ecs::Res<tw::replication::ClientTransport>>;

inline tw::replication::ClientState client_state_of(const OptClientTransport& t) {
  if (!t || !(*t)->client) return tw::replication::ClientState::Disconnected;
  switch ((*t)->client->state()) {
    case tw::net::ClientState::Disconnected:
      return tw::replication::ClientState::Disconnected;
    case tw::net::ClientState::Connected:
      return tw::replication::ClientState::Connected;
    default:
      return tw::replication::ClientState::Connecting;
  }
}

inline bool client_disconnected(const OptClientTransport& t) {
  return client_state_of(t) == tw::replication::ClientState::Disconnected;
}

}  // namespace tarn
