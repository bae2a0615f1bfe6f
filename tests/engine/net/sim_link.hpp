#pragma once

// An in-memory datagram network between endpoints with loss (steady or in bursts), duplication, delay,
// reordering, corruption and a bandwidth limit, driven by a manual clock. Conditions may differ per sender,
// so one direction of a link can be worse than the other.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "net/clock.hpp"
#include "net/socket.hpp"

namespace tw::net::test {

struct SimConditions {
  double loss = 0;                      // probability that a datagram is lost
  double duplicate = 0;                 // probability that a datagram arrives twice
  Nanos delay{0};                       // fixed one-way delay
  Nanos jitter{0};                      // extra uniform delay; reorders datagrams
  double corrupt = 0;                   // probability that a datagram arrives with one to four bytes changed
  std::size_t corrupt_from = 0;         // first byte that may change (9 leaves a packet's type and session intact)
  double burst_start = 0;               // per datagram: probability that a loss burst begins
  double burst_end = 0;                 // per datagram in a burst: probability that it ends; a burst loses everything
  std::uint64_t bytes_per_second = 0;   // the sender's uplink; 0 is unlimited
  std::size_t queue_bytes = 64 * 1024;  // what waits for the uplink before datagrams are dropped
};

class SimNetwork {
 public:
  SimNetwork(const ManualClock& clock, SimConditions c, std::uint32_t seed) : clock_(clock), c_(c), rng_(seed) {}

  std::unique_ptr<DatagramSocket> socket(const Address& addr);
  void set_conditions(SimConditions c) { c_ = c; }
  // Conditions for what one endpoint sends, in place of the common ones.
  void set_conditions_from(const Address& from, SimConditions c) { from_[from.to_string()] = c; }
  // Drops everything a socket sends from now on (a silent peer).
  void mute(const Address& addr, bool muted) { muted_[addr.to_string()] = muted; }
  std::uint64_t bytes_sent_by(const Address& addr) { return sent_bytes_[addr.to_string()]; }
  std::uint64_t bytes_sent_to(const Address& addr) { return received_bytes_[addr.to_string()]; }
  std::uint64_t datagrams_sent_to(const Address& addr) { return received_datagrams_[addr.to_string()]; }
  std::uint64_t datagrams_delivered() const { return delivered_; }

  // Sees every datagram as it is sent, before the link acts on it.
  std::function<void(const Address& from, const Address& to, std::span<const std::uint8_t> bytes)> tap;

  void send(const Address& from, const Address& to, std::span<const std::uint8_t> data) {
    if (tap) tap(from, to, data);
    std::string key = from.to_string();
    sent_bytes_[key] += data.size();
    received_bytes_[to.to_string()] += data.size();
    ++received_datagrams_[to.to_string()];
    if (muted_[key]) return;
    auto found = from_.find(key);
    const SimConditions& c = found != from_.end() ? found->second : c_;
    bool& burst = in_burst_[key];
    burst = burst ? !chance(c.burst_end) : chance(c.burst_start);
    if (burst) return;
    Nanos depart = clock_.now();
    if (c.bytes_per_second > 0) {
      Nanos& busy = busy_until_[key];
      busy = std::max(busy, clock_.now());
      auto waiting = static_cast<std::uint64_t>((busy - clock_.now()).count()) * c.bytes_per_second / 1'000'000'000ull;
      if (waiting + data.size() > c.queue_bytes) return;  // the uplink's queue is full
      busy += Nanos{static_cast<std::int64_t>(data.size() * 1'000'000'000ull / c.bytes_per_second)};
      depart = busy;
    }
    int copies = chance(c.duplicate) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (chance(c.loss)) continue;
      Nanos extra{0};
      if (c.jitter.count() > 0) extra = Nanos{std::uniform_int_distribution<std::int64_t>(0, c.jitter.count())(rng_)};
      std::vector<std::uint8_t> bytes(data.begin(), data.end());
      if (chance(c.corrupt) && bytes.size() > c.corrupt_from) {
        int changes = 1 + static_cast<int>(rng_() % 4);
        for (int k = 0; k < changes; ++k)
          bytes[c.corrupt_from + rng_() % (bytes.size() - c.corrupt_from)] ^=
              static_cast<std::uint8_t>(1 + rng_() % 255);
      }
      queues_[to.to_string()].emplace(std::make_pair(depart + c.delay + extra, order_++),
                                      Datagram{from, std::move(bytes)});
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
  std::map<std::string, std::uint64_t> received_bytes_;
  std::map<std::string, std::uint64_t> received_datagrams_;
  std::map<std::string, bool> muted_;
  std::map<std::string, SimConditions> from_;
  std::map<std::string, bool> in_burst_;
  std::map<std::string, Nanos> busy_until_;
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
