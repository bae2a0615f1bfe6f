// Transport throughput and steady-state bandwidth over the loopback interface.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "net/transport.hpp"

namespace {

using namespace tw::net;
using namespace std::chrono_literals;

// Pair gives this one value to the server and to each client, so both ends name the same protocol.
constexpr std::uint64_t kProtocol = 0x42454e4348ull;

// Port 0 lets the system pick a free port, so a server and sixteen clients can each bind a socket
// of their own on one address.
std::unique_ptr<UdpSocket> loopback_socket() {
  std::string err;
  return UdpSocket::bind(*Address::from_ip("127.0.0.1", 0), err);
}

// Both ends of the connection on one thread: packets move only when a benchmark calls tick(),
// which is what makes ticks countable.
struct Pair {
  explicit Pair(const Clock& clock, std::size_t clients = 1) {
    auto s = loopback_socket();
    // The port is known only after the bind, and the socket is moved into the server below, so the
    // address has to be read here.
    Address addr = s->local_address();
    ServerConfig sc;
    sc.protocol_id = kProtocol;
    sc.max_clients_per_address = sc.max_clients;  // every client here shares the loopback address
    server = std::make_unique<Server>(sc, std::move(s), clock);
    for (std::size_t i = 0; i < clients; ++i) {
      ClientConfig cc;
      cc.protocol_id = kProtocol;
      // Ids start at 1, so clients[0] is the client the server addresses as 1.
      cc.client_id = i + 1;
      // The parameter `clients` hides the member of the same name, hence `this->`.
      this->clients.push_back(std::make_unique<Client>(cc, loopback_socket(), addr, clock));
    }
  }
  // Both sides send before either updates, so packets written to the loopback can be picked up
  // within the same tick; whatever an update queues waits for the next tick.
  void tick() {
    for (auto& c : clients) c->send_packets();
    server->send_packets();
    server->update();
    for (auto& c : clients) c->update();
  }
  bool all_connected() const {
    for (auto& c : clients)
      if (!c->is_connected()) return false;
    return true;
  }
  std::unique_ptr<Server> server;
  std::vector<std::unique_ptr<Client>> clients;
};

// Reliable ordered messages from a client to the server, ticking as fast as the machine allows; each tick may
// send 60,000 bytes per connection.
void BM_ReliableOrderedThroughput(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  constexpr int kBatch = 500;
  Pair p(steady_clock());
  // Connecting takes several ticks and stays outside the timed loop; the cap turns a failed
  // handshake into a skipped benchmark instead of a hang.
  for (int i = 0; i < 10000 && !p.all_connected(); ++i) p.tick();
  if (!p.all_connected()) {
    state.SkipWithError("no connection over loopback");
    return;
  }
  std::vector<std::uint8_t> msg(size, 0x5a);
  std::int64_t ticks = 0;
  for (auto _ : state) {
    // The whole batch is queued before the first tick, so the per-tick allowance sets the pace:
    // 500 messages of 16 KiB are 8,192,000 bytes, at least 137 ticks, while 500 of 64 bytes are
    // 32,000 and fit the allowance of one.
    for (int i = 0; i < kBatch; ++i) p.clients[0]->send(Channel::ReliableOrdered, msg);
    int got = 0;
    // Receiving after each tick until all 500 are in means the next iteration starts with no
    // message of this one outstanding.
    for (int guard = 0; got < kBatch && guard < 1'000'000; ++guard) {
      p.tick();
      ++ticks;
      while (p.server->receive(1, Channel::ReliableOrdered)) ++got;
    }
    if (got < kBatch) {
      state.SkipWithError("messages did not arrive");
      return;
    }
  }
  // Counts message payload only, not headers, acknowledgements or resends.
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<std::int64_t>(size));
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["ticks_per_batch"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReliableOrderedThroughput)->Arg(64)->Arg(1000)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

// One world-sized message (512 KiB), server to client.
void BM_LargeMessageTransfer(benchmark::State& state) {
  Pair p(steady_clock());
  for (int i = 0; i < 10000 && !p.all_connected(); ++i) p.tick();
  if (!p.all_connected()) {
    state.SkipWithError("no connection over loopback");
    return;
  }
  std::vector<std::uint8_t> world(512 * 1024, 0x33);
  std::int64_t ticks = 0;
  for (auto _ : state) {
    p.server->send(1, Channel::ReliableOrdered, world);
    bool got = false;
    // The message counts as received only once it is whole, so the ticks spent here cover its full
    // transfer.
    for (int guard = 0; !got && guard < 1'000'000; ++guard) {
      p.tick();
      ++ticks;
      got = p.clients[0]->receive(Channel::ReliableOrdered).has_value();
    }
    if (!got) {
      state.SkipWithError("message did not arrive");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(world.size()));
  state.counters["ticks"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LargeMessageTransfer)->Unit(benchmark::kMillisecond);

// Sixteen clients at 60 ticks a second (manual clock): each sends a 48-byte movement input (unreliable) and a
// 24-byte request (reliable ordered) per tick; the server sends each a 256-byte state update (reliable ordered).
// One iteration is one tick of all seventeen endpoints.
void BM_SixteenClientsSteadyState(benchmark::State& state) {
  // Time moves only through advance(), so the transport sees 60 ticks a second however fast the
  // loop really runs.
  ManualClock clock;
  Pair p(clock.fn(), 16);
  for (int i = 0; i < 1000 && !p.all_connected(); ++i) {
    p.tick();
    clock.advance(16'667us);
  }
  if (!p.all_connected()) {
    state.SkipWithError("clients did not connect over loopback");
    return;
  }
  std::vector<std::uint8_t> input(48, 1), request(24, 2), update(256, 3);
  // Running totals of bytes sent by each side; the first snapshot follows the handshake, so the
  // difference leaves connection traffic out.
  auto bytes_now = [&] {
    std::uint64_t server = 0, client = 0;
    for (ClientId id = 1; id <= 16; ++id) server += p.server->stats(id)->bytes_sent;
    for (auto& c : p.clients) client += c->stats().bytes_sent;
    return std::pair{server, client};
  };
  auto [s0, c0] = bytes_now();
  std::uint64_t received = 0;
  for (auto _ : state) {
    for (auto& c : p.clients) {
      c->send(Channel::Unreliable, input);
      c->send(Channel::ReliableOrdered, request);
    }
    for (ClientId id = 1; id <= 16; ++id) p.server->send(id, Channel::ReliableOrdered, update);
    p.tick();
    clock.advance(16'667us);
    // Emptying the queues every tick keeps them from growing over the run.
    for (ClientId id = 1; id <= 16; ++id) {
      while (p.server->receive(id, Channel::Unreliable)) ++received;
      while (p.server->receive(id, Channel::ReliableOrdered)) ++received;
    }
    for (auto& c : p.clients)
      while (c->receive(Channel::ReliableOrdered)) ++received;
  }
  auto [s1, c1] = bytes_now();
  double ticks = static_cast<double>(state.iterations());
  // Bytes per tick times 60, in units of 1,000 bytes: 5,000 bytes a tick gives 300 kB/s.
  state.counters["server_out_kB_per_s_at_60Hz"] = static_cast<double>(s1 - s0) / ticks * 60 / 1000;
  state.counters["per_client_out_kB_per_s_at_60Hz"] = static_cast<double>(c1 - c0) / ticks / 16 * 60 / 1000;
  // With nothing lost this nears 48: two messages from each of the sixteen clients and one to
  // each.
  state.counters["messages_delivered_per_tick"] = static_cast<double>(received) / ticks;
}
BENCHMARK(BM_SixteenClientsSteadyState)->Unit(benchmark::kMicrosecond);

}  // namespace
