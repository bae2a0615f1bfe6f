// Replication over real UDP sockets on 127.0.0.1, all peers in one process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "net/transport.hpp"
#include "replication/replication.hpp"
#include "serial/schema.hpp"

namespace {

using tw::ecs::Entity;
using namespace tw::replication;

// Measures how long a joining client takes to receive a large world, and what a steady session
// costs in time and bytes. make_app gives server and clients the same set of replicated components
// and messages, then host or join adds the transport that makes the app one or the other. Nothing
// runs in the background of these functions: data moves as frame() is called on each app in turn,
// server first. Both benchmarks count BKind entities on a client to tell whether the world has
// arrived, and give up after 30 seconds.
struct BPosition {
  float x = 0, y = 0, z = 0;
};
TW_RECORD(BPosition, x, y, z)
struct BHealth {
  std::uint32_t hp = 0;
  std::uint32_t max = 0;
};
TW_RECORD(BHealth, hp, max)
struct BKind {
  std::uint8_t kind = 0;
  std::string name;
};
TW_RECORD(BKind, kind, name)
struct BMove {
  float dx = 0, dz = 0;
};
TW_RECORD(BMove, dx, dz)

constexpr std::uint64_t kProtocol = 0xbe7c4;

std::unique_ptr<tw::app::App> make_app() {
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{}, ReplicationPlugin{});
  replicate<BPosition>(*app);
  replicate<BHealth>(*app);
  // Once suits a component that does not change after spawning; the benchmarks never write BKind
  // again.
  replicate<BKind>(*app, ReplicationMode::Once);
  add_client_message<BMove>(*app, tw::net::Channel::Unreliable);
  return app;
}

std::uint16_t host(tw::app::App& app) {
  std::string err;
  // Port 0 lets the system pick a free port, so runs do not collide. The clients get the real one
  // from the return value.
  auto sock = tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
  tw::net::ServerConfig cfg;
  cfg.protocol_id = kProtocol;
  cfg.max_clients_per_address = cfg.max_clients;  // every client here shares the loopback address
  auto server = std::make_unique<tw::net::Server>(cfg, std::move(sock));
  // Read before the server is moved into the resource, after which this pointer is empty.
  auto port = server->local_address().port();
  app.insert_resource(ServerTransport{std::move(server)});
  return port;
}

// id must differ between clients of one server, since the benchmarks use it to look up a client's
// statistics.
void join(tw::app::App& app, std::uint16_t port, std::uint64_t id) {
  std::string err;
  auto sock = tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
  tw::net::ClientConfig cfg;
  cfg.protocol_id = kProtocol;
  cfg.client_id = id;
  app.insert_resource(ClientTransport{std::make_unique<tw::net::Client>(
      cfg, std::move(sock), *tw::net::Address::parse("127.0.0.1:" + std::to_string(port)))});
}

void frame(tw::app::App& app) { app.update(std::chrono::milliseconds(16)); }

// A fresh client joins a server holding 10,000 entities with 3 components each; time until the client holds
// all of them. Frames run back to back.
void BM_InitialReplication10k(benchmark::State& state) {
  auto server = make_app();
  auto port = host(*server);
  for (int i = 0; i < 10000; ++i)
    server->world().spawn(Replicated{}, BPosition{float(i), 1, float(-i)}, BHealth{100, 100},
                          BKind{std::uint8_t(i % 23), "building"});
  // Runs the server's first frame over the new entities before the clock starts.
  frame(*server);
  std::uint64_t id = 1, frames = 0, bytes = 0;
  for (auto _ : state) {
    // Building the client app and binding its socket are part of the measured time.
    auto client = make_app();
    join(*client, port, id++);
    std::uint64_t f = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline keeps a failed connection from looping for ever, so the count has to be checked
    // again afterwards.
    while (client->world().query<const BKind&>().count() < 10000 && std::chrono::steady_clock::now() < deadline) {
      frame(*server);
      frame(*client);
      ++f;
    }
    if (client->world().query<const BKind&>().count() < 10000) state.SkipWithError("client never got the world");
    frames += f;
    // What the server sent this client (the transport counts bytes on the sending side).
    auto& srv = *server->world().resource<ServerTransport>().server;
    // id was already advanced by join, so id - 1 is this client. Read while the client still
    // exists, before the server handles its departure; without statistics the iteration adds no
    // bytes.
    if (auto* st = srv.stats(id - 1)) bytes += st->bytes_sent;
    state.PauseTiming();
    // Destroyed before the ten server frames, so that they can see it go and the next client meets
    // a server without it.
    client.reset();
    for (int i = 0; i < 10; ++i) frame(*server);  // the server notices the departure
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
  state.counters["bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_InitialReplication10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// 16 clients each drive one entity with an unreliable move message per frame; the server moves the entities
// and replicates the changes to everyone, in a world of 1,000 further entities that do not change.
void BM_SteadyState16ClientsMoving(benchmark::State& state) {
  auto server = make_app();
  auto port = host(*server);
  for (int i = 0; i < 1000; ++i)
    server->world().spawn(Replicated{}, BPosition{float(i), 0, 0}, BHealth{1, 1}, BKind{1, "static"});
  std::unordered_map<std::uint64_t, Entity> avatars;  // ClientId bits -> the entity that client drives
  // Each client that becomes authorized gets its own entity, and the map remembers which, so a
  // move message needs to carry no entity.
  server->add_observer([&](tw::ecs::On<tw::ecs::Add, AuthorizedClient> ev, tw::ecs::Commands cmd) {
    avatars[ClientId::from_entity(ev.entity()).bits] =
        cmd.spawn(Replicated{}, BPosition{}, BHealth{100, 100}, BKind{0, "mekframe"}).id();
  });
  server->add_observer([&](tw::ecs::On<FromClient<BMove>> ev, tw::ecs::Query<BPosition&> q) {
    auto it = avatars.find(ev->client_id.bits);
    // A move from a client without an entity is dropped.
    if (it == avatars.end()) return;
    if (auto p = q.get(it->second)) {
      p->x += ev->message.dx;
      p->z += ev->message.dz;
    }
  });
  std::vector<std::unique_ptr<tw::app::App>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(make_app());
    join(*clients.back(), port, 100 + i);
  }
  auto all_frame = [&] {
    // Server first: clients can pick up what it just sent, while what they send in their own
    // frames waits for the server's next one.
    frame(*server);
    for (auto& c : clients) frame(*c);
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto synced = [&] {
    // 1,000 static entities plus 16 avatars. Waiting for all 1,016 on every client also means that
    // all 16 have joined before measuring starts.
    for (auto& c : clients)
      if (c->world().query<const BKind&>().count() < 1016) return false;
    return true;
  };
  while (!synced() && std::chrono::steady_clock::now() < deadline) all_frame();
  if (!synced()) {
    state.SkipWithError("clients never got the world");
    return;
  }
  auto& srv = *server->world().resource<ServerTransport>().server;
  auto server_bytes = [&] {
    std::uint64_t n = 0;
    for (auto id : srv.clients()) n += srv.stats(id)->bytes_sent;
    return n;
  };
  auto client_bytes = [&] {
    std::uint64_t n = 0;
    for (auto& c : clients) n += c->world().resource<ClientTransport>().client->stats().bytes_sent;
    return n;
  };
  // Taken after the sync, so the traffic of joining is left out of the rates.
  std::uint64_t s0 = server_bytes(), c0 = client_bytes();
  float t = 0;
  for (auto _ : state) {
    t += 0.1f;
    // dx is never zero, so every move that arrives changes its avatar's position and gives the
    // server something to replicate.
    for (auto& c : clients) c->world().write_message(BMove{0.1f, std::sin(t)});
    all_frame();
  }
  double frames = double(state.iterations());
  // Bytes per client and frame. For example, 32,000 bytes over 100 frames and 16 clients is 20,
  // which at 60 frames a second gives 1.2 kB/s below.
  double down = double(server_bytes() - s0) / frames / 16.0;
  double up = double(client_bytes() - c0) / frames / 16.0;
  state.counters["down_B_per_client_frame"] = benchmark::Counter(down);
  state.counters["up_B_per_client_frame"] = benchmark::Counter(up);
  state.counters["down_kB_s_per_client_60Hz"] = benchmark::Counter(down * 60 / 1000);
}
BENCHMARK(BM_SteadyState16ClientsMoving)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
