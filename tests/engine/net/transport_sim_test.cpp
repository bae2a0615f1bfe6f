// Server and clients over an in-memory link that loses, duplicates, delays and reorders datagrams.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "sim_transport.hpp"

namespace tw::net {
namespace {

using namespace std::chrono_literals;
using test::kProtocol;
using test::number_of;
using test::numbered;
using test::SimConditions;
using test::SimNetwork;
using test::SimTransport;

// The name becomes the suffix of the test's name, where GoogleTest accepts letters, digits and
// underscores but no spaces.
struct Impairment {
  const char* name;
  SimConditions conditions;
};

class ImpairedLink : public SimTransport, public ::testing::WithParamInterface<Impairment> {};

// Loads both directions at once, so small messages, two reliable channels and one very large
// message compete for the same impaired link.
TEST_P(ImpairedLink, ReliableChannelsDeliverEverythingOrderedInOrder) {
  make_server(GetParam().conditions, 77);
  auto client = make_client(1001, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));

  constexpr std::uint32_t kCount = 300;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    // Sizes run from 20 to 69 bytes, so message boundaries fall at varying places.
    ASSERT_TRUE(client->send(Channel::ReliableOrdered, numbered(i, 20 + i % 50)));
    ASSERT_TRUE(client->send(Channel::ReliableUnordered, numbered(i, 8)));
    ASSERT_TRUE(server_->send(1001, Channel::ReliableOrdered, numbered(i, 100)));
  }
  // One message of several hundred KB, as the initial world is.
  auto world = numbered(123456, 400 * 1024);
  ASSERT_TRUE(server_->send(1001, Channel::ReliableOrdered, world));

  std::vector<std::uint32_t> ordered, to_client;
  // A multiset keeps repeats, where a set would hide a message delivered twice.
  std::multiset<std::uint32_t> unordered;
  std::optional<std::vector<std::uint8_t>> got_world;
  // Runs before each step and empties the channels into the containers above, so it both collects
  // and decides when to stop.
  auto done = [&] {
    while (auto m = server_->receive(1001, Channel::ReliableOrdered)) ordered.push_back(number_of(*m));
    while (auto m = server_->receive(1001, Channel::ReliableUnordered)) unordered.insert(number_of(*m));
    while (auto m = client->receive(Channel::ReliableOrdered)) {
      // The world shares the ordered channel with the 100-byte messages and is told apart by its
      // length, 409,600 bytes.
      if (m->size() == world.size())
        got_world = std::move(m);
      else
        to_client.push_back(number_of(*m));
    }
    return ordered.size() >= kCount && unordered.size() >= kCount && to_client.size() >= kCount && got_world;
  };
  ASSERT_TRUE(run_until({client.get()}, done, 5000))
      << "ordered " << ordered.size() << " unordered " << unordered.size() << " to client " << to_client.size();
  // Position i must hold number i, which rules out gaps, repeats and swaps in the ordered
  // channels. The unordered one may arrive in any sequence, so there each number is counted
  // instead.
  for (std::uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(ordered[i], i);
    EXPECT_EQ(to_client[i], i);
    EXPECT_EQ(unordered.count(i), 1u) << "message " << i << " not delivered exactly once";
  }
  // The predicate stops at kCount or more, so this exact size is what exposes an extra message.
  EXPECT_EQ(unordered.size(), kCount);
  EXPECT_EQ(*got_world, world);
  EXPECT_TRUE(client->is_connected());
}

// The short cases fill the conditions by position, starting with loss, duplication and delay. The
// last two set fields by name in a lambda and leave the others at their defaults.
INSTANTIATE_TEST_SUITE_P(Links, ImpairedLink,
                         ::testing::Values(Impairment{"clean", {}}, Impairment{"loss20", {0.2, 0, 5ms, 0ms}},
                                           Impairment{"duplicate30", {0, 0.3, 5ms, 0ms}},
                                           Impairment{"reorder", {0, 0, 10ms, 40ms}},
                                           Impairment{"everything", {0.15, 0.1, 20ms, 30ms}},
                                           Impairment{"bursts",
                                                      [] {
                                                        SimConditions c;
                                                        c.delay = 5ms;
                                                        c.burst_start = 0.02;  // bursts of ten datagrams on average
                                                        c.burst_end = 0.1;
                                                        return c;
                                                      }()},
                                           Impairment{"slow",
                                                      [] {
                                                        SimConditions c;
                                                        c.delay = 10ms;
                                                        // At this rate a 16 ms step carries 16,000 bytes, so
                                                        // the world alone takes at least 26 steps.
                                                        c.bytes_per_second =
                                                            1'000'000;  // a sixth of what a connection may send
                                                        c.queue_bytes = 32 * 1024;
                                                        return c;
                                                      }()}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimTransport, UnreliableMessagesArriveWithoutDuplicates) {
  // Half the datagrams are duplicated and none are lost, so even the unreliable channel must
  // deliver exactly 20 messages.
  make_server({0, 0.5, 1ms, 0ms}, 5);
  auto client = make_client(5, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));
  for (std::uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(client->send(Channel::Unreliable, numbered(i, 16)));
  std::multiset<std::uint32_t> got;
  run_until(
      {client.get()},
      [&] {
        while (auto m = server_->receive(5, Channel::Unreliable)) got.insert(number_of(*m));
        // Never satisfied on purpose: the run lasts its full 20 steps, 320 ms, giving late
        // duplicates time to show up.
        return false;
      },
      20);
  EXPECT_EQ(got.size(), 20u);
  for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(got.count(i), 1u);
}

TEST_F(SimTransport, HandshakeSurvivesLoss) {
  // Losing half the datagrams forces the handshake to repeat its messages; the server must still
  // report a single connection.
  make_server({0.5, 0, 5ms, 0ms}, 9);
  auto client = make_client(9, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);  // repeated requests connect once
  EXPECT_EQ(std::get<ClientConnected>(ev[0]).client_id, 9u);
}

TEST_F(SimTransport, SilentClientTimesOutAndClientNoticesSilentServer) {
  make_server({}, 3);
  auto client = make_client(3, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));
  // Discards the connect event, so the single event expected later can be the disconnect.
  events();
  // Silences the client's sending direction alone. The server's datagrams still arrive, which is
  // how the client can learn the reason at the end.
  net_->mute(client->local_address(), true);
  // Nine seconds of silence are tolerated.
  for (int i = 0; i < 90; ++i) step({client.get()}, 100ms);
  EXPECT_TRUE(server_->is_connected(3));
  // Brings the silence from 9 to 10.5 seconds. The two checks together place the timeout between
  // those values.
  for (int i = 0; i < 15; ++i) step({client.get()}, 100ms);
  EXPECT_FALSE(server_->is_connected(3));
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  auto& d = std::get<ClientDisconnected>(ev[0]);
  EXPECT_EQ(d.client_id, 3u);
  EXPECT_EQ(d.reason.kind, DisconnectReason::Kind::TimedOut);

  // The server said why before forgetting the client.
  for (int i = 0; i < 5 && client->is_connected(); ++i) step({client.get()});
  ASSERT_EQ(client->state(), ClientState::Disconnected);
  // The "disconnected by server" prefix shows that the reason came from the server and not from
  // the client's own timer.
  EXPECT_EQ(client->disconnect_reason()->to_string(), "disconnected by server: connection timed out");
}

TEST_F(SimTransport, ClientTimesOutWhenTheServerFallsSilent) {
  make_server({}, 3);
  auto client = make_client(3, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));
  // The reverse of the previous test: the client hears nothing and must give up by itself, so its
  // reason carries no server prefix.
  net_->mute(server_addr_, true);
  for (int i = 0; i < 90; ++i) step({client.get()}, 100ms);
  EXPECT_TRUE(client->is_connected());
  for (int i = 0; i < 15; ++i) step({client.get()}, 100ms);
  ASSERT_EQ(client->state(), ClientState::Disconnected);
  EXPECT_EQ(client->disconnect_reason()->kind, DisconnectReason::Kind::TimedOut);
  EXPECT_EQ(client->disconnect_reason()->to_string(), "connection timed out");
}

TEST_F(SimTransport, UnansweredHandshakeTimesOut) {
  make_server({}, 3);
  ClientConfig cc;
  cc.protocol_id = kProtocol;
  cc.client_id = 1;
  // Built by hand because make_client targets server_addr_, while nothing in this test listens at
  // 10.0.0.99.
  Client c(cc, net_->socket(*Address::from_ip("10.0.0.2", 1)), *Address::from_ip("10.0.0.99", 6000), clock_.fn());
  // Drives the client directly, since step would also run the server. The limit of 200 rounds is
  // 20 simulated seconds, and the loop ends sooner once the client gives up.
  for (int i = 0; i < 200 && c.state() == ClientState::Connecting; ++i) {
    c.send_packets();
    clock_.advance(100ms);
    c.update();
  }
  ASSERT_EQ(c.state(), ClientState::Disconnected);
  EXPECT_EQ(c.disconnect_reason()->kind, DisconnectReason::Kind::ConnectTimedOut);
}

TEST_F(SimTransport, SameClientIdFromAnotherAddressIsRefused) {
  make_server({}, 4);
  auto a = make_client(77, 50000);
  auto b = make_client(77, 50001);
  // Steps a alone until it holds the id, so b is certain to be the latecomer. Stepping both
  // afterwards keeps a alive while b is refused.
  ASSERT_TRUE(run_until({a.get()}, [&] { return a->is_connected(); }));
  ASSERT_TRUE(run_until({a.get(), b.get()}, [&] { return b->state() == ClientState::Disconnected; }));
  EXPECT_EQ(b->disconnect_reason()->to_string(), "connection refused: client id already connected");
  EXPECT_TRUE(a->is_connected());
}

// A client restarted on the same address with a new id takes the place of its old connection.
TEST_F(SimTransport, NewClientIdFromSameAddressReplacesOldConnection) {
  make_server({}, 6);
  auto old_client = make_client(61, 50000);
  ASSERT_TRUE(run_until({old_client.get()}, [&] { return old_client->is_connected(); }));
  events();
  // Gone without a word: its goodbye never reaches the server.
  Address addr = old_client->local_address();
  net_->mute(addr, true);
  old_client.reset();
  // The mute applies to the address, which the new client reuses, so it is lifted before that
  // client starts but after the old one's destructor has run.
  net_->mute(addr, false);
  auto fresh = make_client(62, 50000);
  ASSERT_TRUE(run_until({fresh.get()}, [&] { return fresh->is_connected(); }));
  auto ev = events();
  ASSERT_GE(ev.size(), 1u);
  bool replaced = false, connected = false;
  // Looks for both events without requiring an order between them. Matching the reason text tells
  // a replacement from a timeout or a goodbye.
  for (auto& e : ev) {
    if (auto* d = std::get_if<ClientDisconnected>(&e))
      replaced =
          replaced || (d->client_id == 61 && d->reason.text == "replaced by a new connection from the same address");
    if (auto* c = std::get_if<ClientConnected>(&e)) connected = connected || c->client_id == 62;
  }
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(connected);
  EXPECT_EQ(server_->clients(), std::vector<ClientId>{62});
}

// Garbage from anywhere, including from a connected client's address, is dropped and changes nothing.
TEST_F(SimTransport, ServerSurvivesRandomDatagrams) {
  make_server({}, 8);
  auto client = make_client(8, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));
  // The fixed seed makes the same junk on every run.
  std::mt19937 rng(4321);
  auto evil = net_->socket(client->local_address());
  auto stranger = net_->socket(*Address::from_ip("10.0.0.66", 1234));
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> junk(rng() % 1400);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    // Keeps the first byte, which holds the packet type, between 0 and 5, so that much of the junk
    // gets past a check of the type. Lengths run from 0 to 1399, so empty datagrams are sent too.
    if (!junk.empty()) junk[0] = static_cast<std::uint8_t>(rng() % 6);
    (i % 2 ? evil : stranger)->send_to(server_addr_, junk);
    // Lets the junk arrive in batches of about a hundred; the step after the loop takes in the
    // last 99.
    if (i % 100 == 0) step({client.get()});
  }
  step({client.get()});
  ASSERT_TRUE(client->send(Channel::ReliableOrdered, numbered(42, 10)));
  // run_until stops as soon as the predicate holds, so the message is not overwritten by a later
  // empty receive. Being 42, it also shows that no junk was delivered ahead of it on this channel.
  std::optional<std::vector<std::uint8_t>> m;
  ASSERT_TRUE(
      run_until({client.get()}, [&] { return (m = server_->receive(8, Channel::ReliableOrdered)).has_value(); }));
  EXPECT_EQ(number_of(*m), 42u);
  EXPECT_EQ(server_->clients().size(), 1u);
}

TEST_F(SimTransport, BytesPerTickStayWithinBudgetWhileSendingTheWorld) {
  make_server({}, 2);
  auto client = make_client(2, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));
  // The world is 716,800 bytes; at no more than 60,000 a step it needs at least 12 steps, well
  // inside the limit of 200.
  auto world = numbered(1, 700 * 1024);
  ASSERT_TRUE(server_->send(2, Channel::ReliableOrdered, world));
  std::optional<std::vector<std::uint8_t>> got;
  int ticks = 0;
  while (!got && ticks < 200) {
    // The network's counter is cumulative, so the difference across one step is what the server
    // sent in that tick, headers and resends included.
    std::uint64_t before = net_->bytes_sent_by(server_addr_);
    step({client.get()});
    EXPECT_LE(net_->bytes_sent_by(server_addr_) - before, 60000u);
    got = client->receive(Channel::ReliableOrdered);
    ++ticks;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, world);
}

}  // namespace
}  // namespace tw::net
