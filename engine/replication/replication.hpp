#pragma once
// Server-authoritative replication of entities and components over the UDP transport, client messages and
// server events, and the local loop-back that lets a host and a single-player game run the same server code.
// Wire format and rules: docs/replication.md.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "app/app.hpp"
#include "net/transport.hpp"
#include "replication/client_id.hpp"
#include "replication/entity_serial.hpp"
#include "replication/registry.hpp"

namespace tw::replication {

// ---- transports: the game inserts one of these to host or to join, and removes it to stop.
struct ServerTransport {
  std::unique_ptr<net::Server> server;
};
struct ClientTransport {
  std::unique_ptr<net::Client> client;
};

// ---- server side

// One entity per connected client, spawned when the transport reports the connection and despawned when it
// ends (observe On<Remove, ConnectedClient> for departures). Its id is the client's ClientId.
struct ConnectedClient {
  net::ClientId transport_id = 0;
};
// Inserted on the connection entity once the client's registration fingerprint matched ours (observe
// On<Add, AuthorizedClient> for arrivals). Only authorized clients receive replication and events, and only
// their messages are read.
struct AuthorizedClient {};

// The text a client sees when its registrations differ from the server's.
inline constexpr std::string_view kProtocolMismatch = "replication protocol mismatch";
// A connection that has not sent its fingerprint this long after connecting (app real time) is closed.
inline constexpr std::chrono::seconds kHelloTimeout{10};
inline constexpr std::string_view kHelloTimedOut = "replication handshake timed out";
// Despawning a connection entity disconnects its client with this text.
inline constexpr std::string_view kRemovedByServer = "removed by the server";

// ---- client side

// This copy's client connection, as an application state (Disconnected also while no ClientTransport exists).
enum class ClientState { Disconnected, Connecting, Connected };

// The current value straight from the transport (the app state follows it at the next state transition).
ClientState client_state(const World& w);
// The same from the transport, which may be absent.
ClientState client_state(const ClientTransport* transport);

// Server entity (64-bit id) to client entity and back. Cleared when a connection starts or ends.
class ServerEntityMap {
 public:
  std::optional<Entity> to_client(std::uint64_t server_bits) const;
  std::optional<std::uint64_t> to_server(Entity client) const;
  void insert(std::uint64_t server_bits, Entity client);
  // Removes a mapping; returns the client entity it named.
  std::optional<Entity> erase(std::uint64_t server_bits);
  void clear();
  std::size_t size() const { return to_client_.size(); }

 private:
  std::unordered_map<std::uint64_t, Entity> to_client_;
  std::unordered_map<Entity, std::uint64_t> to_server_;
};

// Counters for tests and diagnostics.
struct ReplicationStats {
  std::uint64_t updates_sent = 0;
  std::uint64_t updates_applied = 0;
  std::uint64_t updates_rejected = 0;
  std::uint64_t messages_dropped = 0;
};

// Adds the registry, the client state and the systems: receiving in PreUpdate, sending in Last.
struct ReplicationPlugin {
  void build(app::App& app);
};

// Upper size of one update message; entities linked by a registered relation are never split across two.
inline constexpr std::size_t kUpdateChunkBytes = 32 * 1024;

// ---- registration (after ReplicationPlugin; both peers in the same order)

namespace detail {
ReplicationRegistry& registry(app::App& app);
}

// A replicated component with its codec and mode. A type registered twice is sent once; the second
// registration still counts in the fingerprint.
template <class T>
void replicate(app::App& app, ReplicationMode mode = ReplicationMode::OnChange, Codec<T> codec = wire_codec<T>(),
               MapFn<T> map = detail::default_map_fn<T>()) {
  auto& reg = detail::registry(app);
  auto rule = std::make_unique<detail::TypedRule<T>>(codec, map);
  rule->name = std::string(ecs::type_name<T>());
  rule->type = ecs::type_id<T>();
  rule->mode = mode;
  rule->duplicate_of = reg.find_component(rule->type);
  app.world().pool_or_create<T>();
  reg.components.push_back(std::move(rule));
}

// A relation whose linked entities are replicated together. R needs map_entities (or a mapping function),
// which names the entities it links to.
template <class R>
void replicate_relation(app::App& app, MapFn<R> map = detail::default_map_fn<R>()) {
  if (!map) throw std::logic_error("replicate_relation: the relation type needs an entity mapping");
  auto& reg = detail::registry(app);
  auto rule = std::make_unique<detail::TypedRelation<R>>(map);
  rule->name = std::string(ecs::type_name<R>());
  rule->type = ecs::type_id<R>();
  reg.relations.push_back(std::move(rule));
}

// A client-to-server message: write it with MessageWriter<M>; the server's observers get On<FromClient<M>>.
// Entities inside are sent as the server's entities. Without a client connection (host, single player) the
// message goes straight to the local observers with ClientId::server().
template <class M>
void add_client_message(app::App& app, Channel channel, Codec<M> codec = wire_codec<M>(),
                        MapFn<M> map = detail::default_map_fn<M>()) {
  auto& reg = detail::registry(app);
  auto rule = std::make_unique<detail::ClientMessageRule<M>>(codec, map);
  rule->name = std::string(ecs::type_name<M>());
  rule->channel = channel;
  rule->index = reg.client_messages.size();
  app.add_message<M>();
  reg.client_messages.push_back(std::move(rule));
}

// A server-to-client event: write MessageWriter<ToClients<E>>; clients trigger E (observe On<E>), with
// entities mapped to theirs. A mode that includes ClientId::server() also triggers it on the server itself.
template <class E>
void add_server_event(app::App& app, Channel channel, Codec<E> codec = wire_codec<E>(),
                      MapFn<E> map = detail::default_map_fn<E>()) {
  auto& reg = detail::registry(app);
  auto rule = std::make_unique<detail::ServerEventRule<E>>(codec, map);
  rule->name = std::string(ecs::type_name<E>());
  rule->channel = channel;
  rule->index = reg.server_events.size();
  app.add_message<ToClients<E>>();
  reg.server_events.push_back(std::move(rule));
}

// The entity mapping of ChildOf, for registering the hierarchy: replicate<ecs::ChildOf>(app, mode,
// wire_codec<ecs::ChildOf>(), map_child_of) and replicate_relation<ecs::ChildOf>(app, map_child_of), so a child
// always arrives together with its parent.
inline void map_child_of(ecs::ChildOf& c, EntityMapper& m) { c.parent = m.map(c.parent); }

}  // namespace tw::replication
