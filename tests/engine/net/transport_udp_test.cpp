// Server and clients over real UDP sockets on the loopback addresses, IPv4 and IPv6.

#include <gtest/gtest.h>

#include <thread>

#include "net/transport.hpp"

namespace tw::net {
namespace {

using namespace std::chrono_literals;

// Runs connecting, messaging, refusal, timeouts and disconnects through one fixture, repeated for
// each loopback address. SetUp binds the server to a port the system picks and keeps that address
// for the clients; pump then makes both sides send and update in turn until a condition holds.
// Fixture and clients share one manual clock, so a timeout depends on how far a test advances it
// and not on the speed of the machine. Server events queue up until events() drains them, which is
// why some tests call it right after connecting.
constexpr std::uint64_t kProtocol = 0x5457'0000'0000'0001ull;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// The parsed address is dereferenced at once, so ip has to be a valid literal. Port 0 lets the
// system choose a free port, which keeps parallel runs from colliding.
std::unique_ptr<UdpSocket> bind_or_fail(const std::string& ip, std::uint16_t port) {
  std::string err;
  auto s = UdpSocket::bind(*Address::from_ip(ip, port), err);
  EXPECT_TRUE(s) << ip << ": " << err;
  return s;
}

class UdpTransport : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    auto sock = bind_or_fail(GetParam(), 0);
    if (!sock) GTEST_SKIP() << "cannot bind " << GetParam() << " (no loopback of this family)";
    // The bind asked for port 0, so the real port is known only from the socket, and it has to be
    // read before the socket is moved into the server.
    server_addr_ = *Address::from_ip(GetParam(), sock->local_address().port());
    ServerConfig sc;
    sc.protocol_id = kProtocol;
    sc.max_clients_per_address = sc.max_clients;  // every client here shares the loopback address
    server_ = std::make_unique<Server>(sc, std::move(sock), clock_.fn());
  }
  // Each client gets a socket, and so a port, of its own. Creating one does not complete a
  // connection: the handshake advances while pump runs both sides.
  std::unique_ptr<Client> client(ClientId id, std::uint64_t protocol = kProtocol) {
    ClientConfig cc;
    cc.protocol_id = protocol;
    cc.client_id = id;
    return std::make_unique<Client>(cc, bind_or_fail(GetParam(), 0), server_addr_, clock_.fn());
  }
  // Real datagrams need real time to cross the loopback; the transport's clock stays manual.
  template <class Pred>
  bool pump(const std::vector<Client*>& clients, Pred pred, int max_rounds = 500) {
    // The default 500 rounds come to 5 s on the manual clock and at least half a second of real
    // time. Both sides send before the sleep and read after it, so a datagram can arrive in the
    // round it was sent.
    for (int i = 0; i < max_rounds; ++i) {
      for (auto* c : clients) c->send_packets();
      server_->send_packets();
      std::this_thread::sleep_for(1ms);
      clock_.advance(10ms);
      server_->update();
      for (auto* c : clients) c->update();
      // Tested after both sides have updated, so even a condition that already holds costs one
      // round. The predicate may itself take messages out, as the receive tests do.
      if (pred()) return true;
    }
    return false;
  }
  std::vector<ServerEvent> events() {
    std::vector<ServerEvent> out;
    while (auto e = server_->poll_event()) out.push_back(*e);
    return out;
  }

  // Declared before server_ and so destroyed after it, since the server keeps reading the time
  // through the function taken from this clock.
  ManualClock clock_;
  Address server_addr_;
  std::unique_ptr<Server> server_;
};

TEST_P(UdpTransport, ConnectAndExchangeOnEveryChannel) {
  auto c = client(0xC0FFEE);
  ASSERT_TRUE(pump({c.get()}, [&] { return c->is_connected(); }));
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(std::get<ClientConnected>(ev[0]).client_id, 0xC0FFEEu);

  for (auto ch : {Channel::Unreliable, Channel::ReliableUnordered, Channel::ReliableOrdered}) {
    SCOPED_TRACE(static_cast<int>(ch));
    std::string up = "up " + std::to_string(static_cast<int>(ch));
    std::string down = "down " + std::to_string(static_cast<int>(ch));
    ASSERT_TRUE(c->send(ch, bytes_of(up)));
    ASSERT_TRUE(server_->send(0xC0FFEE, ch, bytes_of(down)));
    std::optional<std::vector<std::uint8_t>> at_server, at_client;
    ASSERT_TRUE(pump({c.get()}, [&] {
      // The two directions may finish in different rounds. Without the guard, a later receive that
      // finds nothing would overwrite the message already held.
      if (!at_server) at_server = server_->receive(0xC0FFEE, ch);
      if (!at_client) at_client = c->receive(ch);
      return at_server && at_client;
    }));
    EXPECT_EQ(text_of(*at_server), up);
    EXPECT_EQ(text_of(*at_client), down);
  }
}

TEST_P(UdpTransport, LargeMessageIsFragmentedAndReassembled) {
  auto c = client(7);
  ASSERT_TRUE(pump({c.get()}, [&] { return c->is_connected(); }));
  // 614,417 bytes, far more than the 65,535 a UDP datagram's length field allows, so the message
  // cannot travel whole.
  std::vector<std::uint8_t> world(600 * 1024 + 17);
  // The i * 7 part repeats every 256 bytes; i / 1024 shifts it by one per KiB, so swapped blocks
  // show up. Bytes 0, 1024 and 2048 hold 0, 1 and 2, and the whole pattern repeats only after 256
  // KiB.
  for (std::size_t i = 0; i < world.size(); ++i) world[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
  ASSERT_TRUE(server_->send(7, Channel::ReliableOrdered, world));
  ASSERT_TRUE(c->send(Channel::ReliableUnordered, world));
  std::optional<std::vector<std::uint8_t>> a, b;
  ASSERT_TRUE(pump({c.get()}, [&] {
    if (!a) a = c->receive(Channel::ReliableOrdered);
    if (!b) b = server_->receive(7, Channel::ReliableUnordered);
    return a && b;
  }));
  EXPECT_EQ(*a, world);
  EXPECT_EQ(*b, world);
}

TEST_P(UdpTransport, ProtocolIdMismatchIsRefused) {
  auto c = client(8, kProtocol + 1);
  ASSERT_TRUE(pump({c.get()}, [&] { return c->state() == ClientState::Disconnected; }));
  EXPECT_EQ(c->disconnect_reason()->kind, DisconnectReason::Kind::Refused);
  EXPECT_EQ(c->disconnect_reason()->to_string(), "connection refused: protocol id mismatch");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(server_->clients().empty());
}

TEST_P(UdpTransport, SeventeenthClientIsRefused) {
  std::vector<std::unique_ptr<Client>> clients;
  // Borrowed pointers for pump. They stay valid while clients grows, because only the unique_ptrs
  // move, not the Client objects.
  std::vector<Client*> raw;
  for (ClientId id = 1; id <= 16; ++id) {
    clients.push_back(client(id));
    raw.push_back(clients.back().get());
  }
  ASSERT_TRUE(pump(raw, [&] {
    for (auto* c : raw)
      if (!c->is_connected()) return false;
    return true;
  }));
  auto extra = client(17);
  // The sixteen stay in the list and keep sending, so none of them times out and frees a place
  // while the extra client is trying.
  raw.push_back(extra.get());
  ASSERT_TRUE(pump(raw, [&] { return extra->state() == ClientState::Disconnected; }));
  EXPECT_EQ(extra->disconnect_reason()->to_string(), "connection refused: server is full (16 clients)");
  EXPECT_EQ(server_->clients().size(), 16u);
  // A place freed by a leaving client can be taken.
  clients[0]->disconnect("bye");
  auto late = client(18);
  // Replaces the refused client in the list, so pump runs the newcomer in its stead.
  raw.back() = late.get();
  ASSERT_TRUE(pump(raw, [&] { return late->is_connected(); }));
}

// 5,000 requests from 1,000 ports that never answer the challenge take no slot: a player connects at once.
TEST_P(UdpTransport, FloodOfRequestsLeavesRoomForARealClient) {
  std::vector<std::uint8_t> request;
  for (int batch = 0; batch < 20; ++batch) {
    // Closed at the end of each batch, so no more than 50 flooding sockets are open at a time.
    std::vector<std::unique_ptr<UdpSocket>> ports;
    for (int i = 0; i < 50; ++i) ports.push_back(bind_or_fail(GetParam(), 0));
    for (int round = 0; round < 5; ++round)
      for (std::size_t i = 0; i < ports.size(); ++i) {
        request.clear();
        // Ids run from 70000 to 70999 (batch 19, port 49), one per socket, and each socket repeats
        // its own in all five rounds.
        encode_connection_request({kFormatVersion, kProtocol, 70000 + batch * 50 + i, {}}, request);
        ports[i]->send_to(server_addr_, request);
      }
    std::this_thread::sleep_for(1ms);
    // The clock stands still during the flood, so nothing the server may hold for these requests
    // can expire before the real client arrives.
    server_->update();
  }
  auto real = client(1);
  EXPECT_TRUE(pump(
      {real.get()}, [&] { return real->is_connected(); }, 5));
  EXPECT_EQ(server_->clients(), std::vector<ClientId>{1});
}

TEST_P(UdpTransport, SilentClientTimesOut) {
  auto c = client(9);
  ASSERT_TRUE(pump({c.get()}, [&] { return c->is_connected(); }));
  // Drops the ClientConnected event, so the single event counted below is the disconnect.
  events();
  // The client no longer runs; its socket stays open but sends nothing.
  for (int i = 0; i < 5; ++i) {
    // Five steps of 2 s make 10 s of silence without any real waiting.
    clock_.advance(2s);
    server_->update();
  }
  EXPECT_FALSE(server_->is_connected(9));
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(std::get<ClientDisconnected>(ev[0]).reason.to_string(), "connection timed out");
}

TEST_P(UdpTransport, OrderlyDisconnectReasonsReachTheOtherSide) {
  auto a = client(10);
  auto b = client(11);
  ASSERT_TRUE(pump({a.get(), b.get()}, [&] { return a->is_connected() && b->is_connected(); }));
  events();

  // This client is not pumped afterwards, so its notice has to leave the socket within disconnect
  // itself.
  a->disconnect("player quit to menu");
  std::vector<ServerEvent> ev;
  ASSERT_TRUE(pump({b.get()}, [&] {
    for (auto& e : events()) ev.push_back(e);
    return !ev.empty();
  }));
  auto& d = std::get<ClientDisconnected>(ev[0]);
  EXPECT_EQ(d.client_id, 10u);
  EXPECT_EQ(d.reason.kind, DisconnectReason::Kind::ByClient);
  EXPECT_EQ(d.reason.text, "player quit to menu");

  server_->disconnect(11, "kicked for testing");
  ASSERT_TRUE(pump({b.get()}, [&] { return b->state() == ClientState::Disconnected; }));
  EXPECT_EQ(b->disconnect_reason()->kind, DisconnectReason::Kind::ByServer);
  EXPECT_EQ(b->disconnect_reason()->to_string(), "disconnected by server: kicked for testing");
}

TEST_P(UdpTransport, ServerShutdownIsSeenByClients) {
  auto c = client(12);
  ASSERT_TRUE(pump({c.get()}, [&] { return c->is_connected(); }));
  // Destroying the server is what sends the notice. From here pump cannot be used, as it
  // dereferences server_.
  server_.reset();
  for (int i = 0; i < 200 && c->is_connected(); ++i) {
    std::this_thread::sleep_for(1ms);
    // The clock is not advanced, so a timeout cannot be what ends the connection.
    c->update();
  }
  ASSERT_EQ(c->state(), ClientState::Disconnected);
  EXPECT_EQ(c->disconnect_reason()->to_string(), "disconnected by server: server shutting down");
}

// The test name comes from the position in Values: index 0 is IPv4, so the order of the addresses
// matters.
INSTANTIATE_TEST_SUITE_P(Loopback, UdpTransport, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& p) { return std::string(p.index == 0 ? "IPv4" : "IPv6"); });

TEST(UdpDualStack, ServerOnAnyIpv6AddressAcceptsIpv4AndIpv6Clients) {
  std::string err;
  auto sock = UdpSocket::bind(*Address::from_ip("::", 0), err);
  if (!sock) GTEST_SKIP() << "no IPv6: " << err;
  std::uint16_t port = sock->local_address().port();
  ManualClock clock;
  ServerConfig sc;
  sc.protocol_id = kProtocol;
  Server server(sc, std::move(sock), clock.fn());
  ClientConfig c4cfg;
  c4cfg.protocol_id = kProtocol;
  c4cfg.client_id = 4;
  ClientConfig c6cfg = c4cfg;
  c6cfg.client_id = 6;
  Client c4(c4cfg, UdpSocket::bind(*Address::from_ip("0.0.0.0", 0), err), *Address::from_ip("127.0.0.1", port),
            clock.fn());
  Client c6(c6cfg, UdpSocket::bind(*Address::from_ip("::", 0), err), *Address::from_ip("::1", port), clock.fn());
  for (int i = 0; i < 500 && !(c4.is_connected() && c6.is_connected()); ++i) {
    c4.send_packets();
    c6.send_packets();
    std::this_thread::sleep_for(1ms);
    clock.advance(10ms);
    server.update();
    server.send_packets();
    c4.update();
    c6.update();
  }
  EXPECT_TRUE(c4.is_connected());
  EXPECT_TRUE(c6.is_connected());
  EXPECT_EQ(server.clients().size(), 2u);
}

TEST(UdpSocket, BindFailureGivesSystemText) {
  std::string err;
  auto first = UdpSocket::bind(*Address::from_ip("127.0.0.1", 0), err);
  ASSERT_TRUE(first);
  // Binds the exact port that first still holds; first must stay alive for the clash to happen.
  auto second = UdpSocket::bind(first->local_address(), err);
  EXPECT_FALSE(second);
  EXPECT_EQ(err, "Address already in use");
}

}  // namespace
}  // namespace tw::net
