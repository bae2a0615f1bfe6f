#pragma once

// An in-memory datagram network between endpoints with loss, duplication, delay and reordering, driven by a
// manual clock.

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "net/clock.hpp"
#include "net/socket.hpp"

namespace tw::net::test {

struct SimConditions {
  double loss = 0;       // probability that a datagram is lost
  double duplicate = 0;  // probability that a datagram arrives twice
  Nanos delay{0};        // fixed one-way delay
  Nanos jitter{0};       // extra uniform delay; reorders datagrams
};

class SimNetwork {
 public:
  SimNetwork(const ManualClock& clock, SimConditions c, std::uint32_t seed) : clock_(clock), c_(c), rng_(seed) {}

  std::unique_ptr<DatagramSocket> socket(const Address& addr);
  void set_conditions(SimConditions c) { c_ = c; }
  // Drops everything a socket sends from now on (a silent peer).
  void mute(const Address& addr, bool muted) { muted_[addr.to_string()] = muted; }
  std::uint64_t bytes_sent_by(const Address& addr) { return sent_bytes_[addr.to_string()]; }
  std::uint64_t datagrams_delivered() const { return delivered_; }

  void send(const Address& from, const Address& to, std::span<const std::uint8_t> data) {
    sent_bytes_[from.to_string()] += data.size();
    if (muted_[from.to_string()]) return;
    int copies = chance(c_.duplicate) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (chance(c_.loss)) continue;
      Nanos extra{0};
      if (c_.jitter.count() > 0)
        extra = Nanos{std::uniform_int_distribution<std::int64_t>(0, c_.jitter.count())(rng_)};
      queues_[to.to_string()].emplace(std::make_pair(clock_.now() + c_.delay + extra, order_++),
                                      Datagram{from, std::vector<std::uint8_t>(data.begin(), data.end())});
    }
  }
  std::optional<std::size_t> recv(const Address& self, Address& from, std::span<std::uint8_t> buf) {
    auto& q = queues_[self.to_string()];
    if (q.empty() || q.begin()->first.first > clock_.now()) return std::nullopt;
    auto node = q.extract(q.begin());
    from = node.mapped().from;
    auto& d = node.mapped().bytes;
    if (!d.empty()) std::memcpy(buf.data(), d.data(), std::min(buf.size(), d.size()));
    ++delivered_;
    return d.size();
  }

 private:
  struct Datagram {
    Address from;
    std::vector<std::uint8_t> bytes;
  };
  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  const ManualClock& clock_;
  SimConditions c_;
  std::mt19937 rng_;
  std::uint64_t order_ = 0;
  std::uint64_t delivered_ = 0;
  std::map<std::string, std::multimap<std::pair<Nanos, std::uint64_t>, Datagram>> queues_;
  std::map<std::string, std::uint64_t> sent_bytes_;
  std::map<std::string, bool> muted_;
};

class SimSocket final : public DatagramSocket {
 public:
  SimSocket(SimNetwork& net, Address self) : net_(net), self_(self) {}
  bool send_to(const Address& to, std::span<const std::uint8_t> data) override {
    net_.send(self_, to, data);
    return true;
  }
  std::optional<std::size_t> recv_from(Address& from, std::span<std::uint8_t> buf) override {
    return net_.recv(self_, from, buf);
  }
  Address local_address() const override { return self_; }

 private:
  SimNetwork& net_;
  Address self_;
};

inline std::unique_ptr<DatagramSocket> SimNetwork::socket(const Address& addr) {
  return std::make_unique<SimSocket>(*this, addr);
}

}  // namespace tw::net::test
