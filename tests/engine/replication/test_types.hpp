/*
 * Supplies the components, messages and helpers with which the replication tests build, connect
 * and run apps. make_app gives both sides the same registrations. host then puts a server
 * transport into one app, and join puts a client transport into another, using the port that host
 * returned. Neither call waits for a connection: traffic moves only while the apps are updated, by
 * pump_until or by a test's own loop.
 */
#pragma once
// Types and helpers shared by the replication tests.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/transport.hpp"
#include "replication/replication.hpp"
#include "serial/schema.hpp"

namespace rtest {

using tw::ecs::Entity;
using tw::replication::EntityMapper;

struct Position {
  float x = 0, y = 0;
  // Floats are compared exactly, which suits values that are copied over the wire and not computed
  // again.
  friend bool operator==(const Position&, const Position&) = default;
};
TW_RECORD(Position, x, y)

struct Health {
  std::uint32_t hp = 0;
};
TW_RECORD(Health, hp)

// Sent once: later changes stay on the server.
struct Label {
  std::string text;
};
TW_RECORD(Label, text)

// An entity reference inside a component.
struct Owner {
  Entity target;
  // Entity numbers differ between the two worlds, so the mapper replaces the reference in place. A
  // reference left out here would keep the sender's number.
  void map_entities(EntityMapper& m) { target = m.map(target); }
};
TW_RECORD(Owner, target)

// A relation: a member names its group; members and group travel together.
struct MemberOf {
  Entity group;
  void map_entities(EntityMapper& m) { group = m.map(group); }
};
TW_RECORD(MemberOf, group)

struct Ping {
  std::uint32_t n = 0;
  Entity about;
  // Ping travels from client to server, so a handler on the server sees its own entity here, not
  // the client's.
  void map_entities(EntityMapper& m) { about = m.map(about); }
};
TW_RECORD(Ping, n, about)

struct Pong {
  std::uint32_t n = 0;
  Entity about;
  // Pong goes the other way: the server writes its entity and the client reads its own copy of it.
  void map_entities(EntityMapper& m) { about = m.map(about); }
};
TW_RECORD(Pong, n, about)

// What a test client reports back to a test server.
struct Report {
  // The child process sends 2 to 5 when a step went as expected, and the same number plus 100 when
  // it did not.
  std::uint32_t step = 0;
};
TW_RECORD(Report, step)

struct Input {
  float dx = 0;
};
TW_RECORD(Input, dx)

inline void register_all(tw::app::App& app, bool extra = false) {
  using namespace tw::replication;
  // Updates and messages name their type by its index in the registry, so both sides have to make
  // these calls alike and in the same order.
  replicate_relation<MemberOf>(app);
  replicate<Position>(app);
  replicate<Health>(app);
  replicate<Label>(app, ReplicationMode::Once);
  replicate<Owner>(app);
  replicate<MemberOf>(app);
  replicate_relation<tw::ecs::ChildOf>(app, map_child_of);
  // The mapping function is handed over explicitly here, where the types above bring a
  // map_entities member.
  replicate<tw::ecs::ChildOf>(app, ReplicationMode::OnChange, wire_codec<tw::ecs::ChildOf>(), map_child_of);
  add_client_message<Ping>(app, tw::net::Channel::ReliableOrdered);
  add_client_message<Input>(app, tw::net::Channel::Unreliable);
  add_server_event<Pong>(app, tw::net::Channel::ReliableOrdered);
  add_client_message<Report>(app, tw::net::Channel::ReliableOrdered);
  // One more component makes the registry differ from the peer's, which is how a test provokes a
  // refusal for mismatched registrations.
  if (extra) replicate<Input>(app);
}

inline std::unique_ptr<tw::app::App> make_app(bool extra = false) {
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{}, tw::replication::ReplicationPlugin{});
  register_all(*app, extra);
  return app;
}

// Returns null both for text that is no address and for a failed bind. The error text is not
// passed on, so callers learn only that there is no socket.
inline std::unique_ptr<tw::net::UdpSocket> bind_udp(const std::string& text) {
  std::string err;
  auto a = tw::net::Address::parse(text);
  if (!a) return nullptr;
  return tw::net::UdpSocket::bind(*a, err);
}

inline constexpr std::uint64_t kProtocol = 0x7477'7265'706cull;

// Starts a server transport on `bind` ("127.0.0.1:0", "[::1]:0"); returns its port.
inline std::uint16_t host(tw::app::App& app, const std::string& bind,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  tw::net::ServerConfig cfg;
  cfg.protocol_id = kProtocol;
  cfg.timeout = timeout;
  auto sock = bind_udp(bind);
  if (!sock) return 0;
  auto server = std::make_unique<tw::net::Server>(cfg, std::move(sock));
  // With port 0 the system picks the port, so it is read back here, before the server moves into
  // the resource. A return value of 0 means that hosting failed.
  std::uint16_t port = server->local_address().port();
  app.insert_resource(tw::replication::ServerTransport{std::move(server)});
  return port;
}

inline bool join(tw::app::App& app, const std::string& server_addr, std::uint64_t client_id,
                 std::uint64_t protocol = kProtocol) {
  auto to = tw::net::Address::parse(server_addr);
  if (!to) return false;
  // The local socket must be of the same address family as the server's address.
  auto sock = bind_udp(to->is_ipv6() ? "[::1]:0" : "127.0.0.1:0");
  if (!sock) return false;
  tw::net::ClientConfig cfg;
  cfg.protocol_id = protocol;
  cfg.client_id = client_id;
  app.insert_resource(tw::replication::ClientTransport{std::make_unique<tw::net::Client>(cfg, std::move(sock), *to)});
  // True means only that the client was started. Whether it gets connected shows in later frames.
  return true;
}

// Runs frames of every app until pred() holds; bounded in frames and time.
template <class... Apps>
bool pump_until(const std::function<bool()>& pred, int max_frames, Apps&... apps) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < max_frames && std::chrono::steady_clock::now() < deadline; ++i) {
    (apps.update(std::chrono::milliseconds(16)), ...);
    // Checked once all apps have run the frame, so the predicate sees the same round on each side.
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

// The client entity that mirrors server entity `e`, if any.
inline std::optional<Entity> mirror(tw::app::App& client, Entity server_entity) {
  // The lookup key is the server's entity number. The client's own number for the entity is the
  // result.
  return client.world().resource<tw::replication::ServerEntityMap>().to_client(server_entity.to_bits());
}

}  // namespace rtest
