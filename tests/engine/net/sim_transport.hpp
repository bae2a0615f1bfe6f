/*
 * Builds the fixture the transport tests share: a server and its clients on one simulated network,
 * reading one manual clock. A test calls make_server first, since make_client and step use the
 * network and server it creates, then drives both sides with step or run_until. Simulated time
 * moves as step advances the clock, so timeouts of many seconds need no real waiting.
 */
#pragma once

// A server and its clients on the simulated link, stepped by a manual clock, and numbered messages that say
// which one arrived.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/transport.hpp"
#include "sim_link.hpp"

namespace tw::net::test {

using namespace std::chrono_literals;

constexpr std::uint64_t kProtocol = 0x7477'6e65'7430'0001ull;

// Sizes below 4 are raised to 4 to hold the number, low byte first: 300 starts 0x2C, 0x01, 0, 0.
// The filler also depends on n, so comparing whole messages catches mixed-up contents.
inline std::vector<std::uint8_t> numbered(std::uint32_t n, std::size_t size) {
  std::vector<std::uint8_t> v(std::max<std::size_t>(size, 4));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(n * 31 + i);
  v[0] = static_cast<std::uint8_t>(n);
  v[1] = static_cast<std::uint8_t>(n >> 8);
  v[2] = static_cast<std::uint8_t>(n >> 16);
  v[3] = static_cast<std::uint8_t>(n >> 24);
  return v;
}
inline std::uint32_t number_of(const std::vector<std::uint8_t>& v) {
  return std::uint32_t{v[0]} | std::uint32_t{v[1]} << 8 | std::uint32_t{v[2]} << 16 | std::uint32_t{v[3]} << 24;
}

class SimTransport : public ::testing::Test {
 protected:
  // Replaces net_ before server_, so a test that calls it again must reset server_ first.
  void make_server(SimConditions c, std::uint32_t seed = 1, ConnectionConfig connection = {}) {
    net_ = std::make_unique<SimNetwork>(clock_, c, seed);
    ServerConfig sc;
    sc.protocol_id = kProtocol;
    sc.connection = connection;
    server_ = std::make_unique<Server>(sc, net_->socket(server_addr_), clock_.fn());
  }
  std::unique_ptr<Client> make_client(ClientId id, int port, std::uint64_t protocol = kProtocol,
                                      const char* ip = "10.0.0.2", ConnectionConfig connection = {}) {
    ClientConfig cc;
    cc.protocol_id = protocol;
    cc.client_id = id;
    cc.connection = connection;
    return std::make_unique<Client>(cc, net_->socket(*Address::from_ip(ip, static_cast<std::uint16_t>(port))),
                                    server_addr_, clock_.fn());
  }
  void step(std::vector<Client*> clients, Nanos dt = 16ms) {
    for (auto* c : clients) c->send_packets();
    server_->send_packets();
    clock_.advance(dt);
    server_->update();
    for (auto* c : clients) c->update();
  }
  // The predicate runs before each step and once after the last, so it may drain channels as it
  // checks. The default limit is 2000 steps of 16 ms, 32 simulated seconds.
  template <class Pred>
  bool run_until(std::vector<Client*> clients, Pred pred, int max_steps = 2000) {
    for (int i = 0; i < max_steps; ++i) {
      if (pred()) return true;
      step(clients);
    }
    return pred();
  }
  std::vector<ServerEvent> events() {
    std::vector<ServerEvent> out;
    while (auto e = server_->poll_event()) out.push_back(*e);
    return out;
  }

  // Members are destroyed in reverse order: the server goes before the network and clock it uses.
  ManualClock clock_;
  Address server_addr_ = *Address::from_ip("10.0.0.1", 6000);
  std::unique_ptr<SimNetwork> net_;
  std::unique_ptr<Server> server_;
};

}  // namespace tw::net::test
