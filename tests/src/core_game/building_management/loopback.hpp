#pragma once
// Two building apps joined over UDP on 127.0.0.1: a host and a client, with the building placement components
// replicated in the same order on both (as the networking layer registers them).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/transport.hpp"
#include "replication/replication.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn::test {

inline constexpr std::uint64_t kTestProtocol = 0x6275'696c'6431ull;

inline void replicate_building_placement(tw::app::App& app) {
  tw::replication::replicate<Building>(app);
  tw::replication::replicate<GridAnchor>(app);
  tw::replication::replicate<BuildingRotation>(app);
  tw::replication::replicate<PositionOffset>(app);
}

inline std::unique_ptr<tw::net::UdpSocket> bind_loopback() {
  std::string err;
  return tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
}

// The port the host listens on, or 0.
inline std::uint16_t host_on_loopback(tw::app::App& app) {
  auto sock = bind_loopback();
  if (!sock) return 0;
  tw::net::ServerConfig cfg;
  cfg.protocol_id = kTestProtocol;
  auto server = std::make_unique<tw::net::Server>(cfg, std::move(sock));
  const std::uint16_t port = server->local_address().port();
  app.insert_resource(tw::replication::ServerTransport{std::move(server)});
  return port;
}

inline bool join_loopback(tw::app::App& app, std::uint16_t port, std::uint64_t transport_id) {
  auto sock = bind_loopback();
  if (!sock) return false;
  tw::net::ClientConfig cfg;
  cfg.protocol_id = kTestProtocol;
  cfg.client_id = transport_id;
  auto to = tw::net::Address::parse("127.0.0.1:" + std::to_string(port));
  app.insert_resource(tw::replication::ClientTransport{std::make_unique<tw::net::Client>(cfg, std::move(sock), *to)});
  return true;
}

// A client transport towards a port nobody answers on: it stays Connecting for the test's lifetime.
inline bool join_nowhere(tw::app::App& app) {
  auto sock = bind_loopback();
  auto nobody = bind_loopback();  // holds the port so no other test can take it
  if (!sock || !nobody) return false;
  tw::net::ClientConfig cfg;
  cfg.protocol_id = kTestProtocol;
  cfg.connect_timeout = std::chrono::hours(1);
  auto client = std::make_unique<tw::net::Client>(cfg, std::move(sock), nobody->local_address());
  app.insert_resource(tw::replication::ClientTransport{std::move(client)});
  app.world().insert_resource(std::shared_ptr<tw::net::UdpSocket>(std::move(nobody)));
  return true;
}

// Frames of both apps until pred() holds; bounded in frames and in time.
inline bool pump_until(const std::function<bool()>& pred, tw::app::App& a, tw::app::App& b) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 1000 && std::chrono::steady_clock::now() < deadline; ++i) {
    a.update(std::chrono::milliseconds(16));
    b.update(std::chrono::milliseconds(16));
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

inline std::optional<tw::ecs::Entity> mirror_of(tw::app::App& client, tw::ecs::Entity server_entity) {
  return client.world().resource<tw::replication::ServerEntityMap>().to_client(server_entity.to_bits());
}

}  // namespace tarn::test
