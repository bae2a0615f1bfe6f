// The transport against datagrams nobody friendly sends: forged requests, floods, corrupt and far-ahead
// sequence numbers, and links that lose in bursts, in one direction, or are slow.

#include <gtest/gtest.h>

#include <random>

#include "sim_transport.hpp"

namespace tw::net {
namespace {

using namespace std::chrono_literals;
using test::kProtocol;
using test::number_of;
using test::numbered;
using test::SimConditions;
using test::SimTransport;

std::vector<std::uint8_t> request_bytes(ClientId id, ChallengeToken token = {}) {
  std::vector<std::uint8_t> out;
  encode_connection_request({kFormatVersion, kProtocol, id, token}, out);
  return out;
}

bool disconnected(const std::vector<ServerEvent>& events) {
  return std::any_of(events.begin(), events.end(),
                     [](const ServerEvent& e) { return std::holds_alternative<ClientDisconnected>(e); });
}

class Hostile : public SimTransport {
 protected:
  // Connects client `id` and keeps the last request it sent with a token, and its session.
  std::unique_ptr<Client> connect_watched(ClientId id, int port) {
    auto c = make_client(id, port);
    Address addr = c->local_address();
    net_->tap = [this, addr](const Address& from, const Address&, std::span<const std::uint8_t> bytes) {
      if (!(from == addr) || bytes.empty()) return;
      if (bytes[0] == 0x01 && bytes.size() > 18 &&
          std::any_of(bytes.begin() + 18, bytes.begin() + 34, [](std::uint8_t b) { return b != 0; }))
        proven_request_.assign(bytes.begin(), bytes.end());
      if (bytes[0] == 0x04) data_packet_.assign(bytes.begin(), bytes.end());
    };
    EXPECT_TRUE(run_until(
        {c.get()}, [&] { return c->is_connected(); }, 20));
    step({c.get()});
    step({c.get()});
    net_->tap = nullptr;
    events();
    return c;
  }
  // The client's ordered messages still reach the server, each exactly once and in order.
  void expect_delivers(Client& c, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) ASSERT_TRUE(c.send(Channel::ReliableOrdered, numbered(first + i, 40)));
    std::vector<std::uint32_t> got;
    run_until(
        {&c},
        [&] {
          while (auto m = server_->receive(c.client_id(), Channel::ReliableOrdered)) got.push_back(number_of(*m));
          return got.size() >= count;
        },
        300);
    ASSERT_EQ(got.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(got[i], first + i);
  }
  std::vector<std::uint8_t> proven_request_;
  std::vector<std::uint8_t> data_packet_;
};

// Someone who can forge the victim's source address, but not receive its datagrams, cannot take its place;
// neither can a corrupt copy of the victim's own request.
TEST_F(Hostile, ForgedOrCorruptRequestsFromAConnectedAddressReplaceNothing) {
  make_server({}, 11);
  auto victim = connect_watched(100, 50000);
  ASSERT_TRUE(victim->is_connected());
  ASSERT_FALSE(proven_request_.empty());
  auto forger = net_->socket(victim->local_address());
  ChallengeToken victims_token;
  std::memcpy(&victims_token.issued_ms, proven_request_.data() + 18, 8);
  std::memcpy(&victims_token.mac, proven_request_.data() + 26, 8);

  std::vector<std::vector<std::uint8_t>> forged = {
      request_bytes(666),                  // another id, no proof
      request_bytes(666, victims_token),   // another id with the victim's proof
      request_bytes(666, {12345, 67890}),  // another id with a made-up proof
  };
  for (std::size_t at : {10u, 12u, 17u, 19u, 30u}) {  // the victim's own proven request, one byte changed
    auto corrupt = proven_request_;
    corrupt[at] ^= 0x5A;
    forged.push_back(corrupt);
  }
  for (const auto& f : forged) {
    forger->send_to(server_addr_, f);
    step({victim.get()});
  }
  for (int i = 0; i < 30; ++i) step({victim.get()});
  EXPECT_EQ(server_->clients(), std::vector<ClientId>{100});
  EXPECT_FALSE(disconnected(events()));
  ASSERT_TRUE(victim->is_connected());
  expect_delivers(*victim, 0, 5);
}

// Forged requests make no connection: a full flood from a thousand ports leaves every slot free, and what
// the server sends back is smaller than what it got.
TEST_F(Hostile, FloodOfRequestsLeavesARealClientAbleToConnectAtOnce) {
  make_server({}, 12);
  auto flood_from = [](int n) { return *Address::from_ip("10.0.0.66", static_cast<std::uint16_t>(20000 + n % 1000)); };
  auto flooder = [&](int n) { return net_->socket(flood_from(n)); };
  std::mt19937_64 rng(5);
  auto send_flood = [&](int from, int to) {
    for (int n = from; n < to; ++n) {
      ChallengeToken guess = n % 2 ? ChallengeToken{} : ChallengeToken{rng(), rng()};
      flooder(n)->send_to(server_addr_, request_bytes(900000 + static_cast<ClientId>(n), guess));
    }
  };
  send_flood(0, 4000);
  server_->update();
  auto real = make_client(1, 50000);
  int steps = 0;
  for (; steps < 5 && !real->is_connected(); ++steps) {
    send_flood(4000 + steps * 250, 4250 + steps * 250);  // the rest of the 5,000 while the player connects
    step({real.get()});
  }
  EXPECT_TRUE(real->is_connected()) << "not connected after " << steps << " steps";
  EXPECT_EQ(server_->clients(), std::vector<ClientId>{1});
  std::uint64_t to_flood = 0;
  for (int port = 0; port < 1000; ++port) to_flood += net_->bytes_sent_to(flood_from(port));
  EXPECT_LT(to_flood, 5000u * kConnectionRequestSize / 4);
}

// A host that does answer challenges may still not take every slot.
TEST_F(Hostile, OneAddressGetsAtMostItsShareOfTheSlots) {
  make_server({}, 13);
  std::vector<std::unique_ptr<Client>> greedy;
  std::vector<Client*> all;
  for (int i = 0; i < 8; ++i) {
    greedy.push_back(make_client(500 + static_cast<ClientId>(i), 40000 + i, kProtocol, "10.0.0.66"));
    all.push_back(greedy.back().get());
  }
  ASSERT_TRUE(run_until(
      all,
      [&] {
        return std::none_of(all.begin(), all.end(), [](Client* c) { return c->state() == ClientState::Connecting; });
      },
      50));
  auto connected = std::count_if(all.begin(), all.end(), [](Client* c) { return c->is_connected(); });
  EXPECT_EQ(connected, 4);
  for (Client* c : all) {
    if (c->is_connected()) continue;
    EXPECT_EQ(c->disconnect_reason()->to_string(), "connection refused: too many connections from 10.0.0.66");
  }
  auto real = make_client(1, 50000);
  all.push_back(real.get());
  EXPECT_TRUE(run_until(
      all, [&] { return real->is_connected(); }, 5));
}

// Peers that answer challenges from a few addresses and then send nothing but keep-alives fill every slot; a
// new player still gets in, in the slot of one that has sent no message for a while. Slots of clients that
// play are never taken, and no slot is released for a player whose address already has its share.
TEST_F(Hostile, SlotsHeldWithoutMessagesAreReleasedForANewPlayer) {
  struct Case {
    const char* name;
    bool holders_play;
    const char* newcomer_ip;
    const char* refused;  // nullptr: the newcomer gets in
  } cases[] = {
      {"slots held by silent peers", false, "10.0.0.2", nullptr},
      {"every slot in play", true, "10.0.0.2", "connection refused: server is full (16 clients)"},
      {"silent peers, newcomer over its address's share", false, "10.0.1.1",
       "connection refused: too many connections from 10.0.1.1"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    server_.reset();  // before its network goes: it says goodbye through it
    make_server({}, 20);
    std::vector<std::unique_ptr<Client>> holders;
    std::vector<Client*> all;
    for (int i = 0; i < 16; ++i) {
      const std::string ip = "10.0.1." + std::to_string(1 + i / 4);
      holders.push_back(make_client(700 + static_cast<ClientId>(i), 41000 + i, kProtocol, ip.c_str()));
      if (tc.holders_play) holders.back()->send(Channel::ReliableOrdered, numbered(0, 8));
      all.push_back(holders.back().get());
    }
    ASSERT_TRUE(run_until(
        all, [&] { return std::all_of(all.begin(), all.end(), [](Client* c) { return c->is_connected(); }); }, 50));
    for (int i = 0; i < 200; ++i) step(all);  // 3.2 s: past the grace
    events();
    auto real = make_client(1, 50000, kProtocol, tc.newcomer_ip);
    real->send(Channel::ReliableOrdered, numbered(1, 8));
    all.push_back(real.get());
    run_until(
        all, [&] { return real->state() != ClientState::Connecting; }, 20);
    const auto left = std::count_if(holders.begin(), holders.end(), [](auto& c) { return !c->is_connected(); });
    if (tc.refused) {
      ASSERT_TRUE(real->disconnect_reason());
      EXPECT_EQ(real->disconnect_reason()->to_string(), tc.refused);
      EXPECT_EQ(left, 0);
    } else {
      EXPECT_TRUE(real->is_connected());
      EXPECT_EQ(left, 1);
      for (auto& h : holders) {
        if (!h->is_connected()) {
          EXPECT_EQ(h->disconnect_reason()->to_string(), "disconnected by server: slot released for a waiting client");
        }
      }
    }
    EXPECT_EQ(server_->clients().size(), 16u);
  }
}

// A host whose frames last longer than the grace: four players accepted in one frame send their hello at once,
// and the host reads it only in its next frame, after a new client's request (or behind more datagrams than one
// frame reads). Their slots are not released for the newcomer: the host reads what it was sent first.
TEST_F(Hostile, ASlowHostReadsTheHellosOfPlayersItAcceptedBeforeReleasingTheirSlots) {
  struct Case {
    const char* name;
    int junk_before_hellos;
  } cases[] = {{"hellos right behind the request", 0}, {"hellos behind more than one frame reads", 9000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    make_server({}, 21);
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<Client*> playing, late;
    auto add = [&](std::vector<Client*>& to, int i) {
      const std::string ip = "10.0.2." + std::to_string(1 + i / 4);
      clients.push_back(make_client(800 + static_cast<ClientId>(i), 42000 + i, kProtocol, ip.c_str()));
      clients.back()->send(Channel::ReliableOrdered, numbered(static_cast<std::uint32_t>(i), 8));  // the hello
      to.push_back(clients.back().get());
    };
    for (int i = 0; i < 12; ++i) add(playing, i);
    ASSERT_TRUE(run_until(
        playing,
        [&] { return std::all_of(playing.begin(), playing.end(), [](Client* p) { return p->is_connected(); }); }, 50));
    for (int i = 0; i < 10; ++i) step(playing);
    for (int i = 12; i < 16; ++i) add(late, i);
    // The frame that accepts them ends as their clients learn it; their hellos go out with the next sends.
    ASSERT_TRUE(run_until(
        late, [&] { return std::all_of(late.begin(), late.end(), [](Client* p) { return p->is_connected(); }); }, 50));
    ASSERT_EQ(server_->clients().size(), 16u);
    auto newcomer = make_client(1, 50000);
    newcomer->send_packets();  // a request without a token; the challenge comes back
    server_->update();
    newcomer->update();
    // The long frame: the newcomer's proven request, then what else arrived, then the hellos, read 2.5 s on.
    newcomer->send_packets();
    auto junk = net_->socket(*Address::from_ip("10.0.0.66", 30000));
    for (int i = 0; i < c.junk_before_hellos; ++i) junk->send_to(server_addr_, std::vector<std::uint8_t>{0xEE});
    for (Client* p : late) p->send_packets();
    for (Client* p : playing) p->send_packets();
    server_->send_packets();
    clock_.advance(2500ms);
    server_->update();
    newcomer->update();
    for (Client* p : late) p->update();
    std::vector<Client*> all = playing;
    all.insert(all.end(), late.begin(), late.end());
    all.push_back(newcomer.get());
    run_until(
        all, [&] { return newcomer->state() != ClientState::Connecting; }, 20);
    for (Client* p : late) EXPECT_TRUE(p->is_connected()) << p->client_id();
    ASSERT_TRUE(newcomer->disconnect_reason());
    EXPECT_EQ(newcomer->disconnect_reason()->to_string(), "connection refused: server is full (16 clients)");
    for (int i = 0; i < 5; ++i) step(all);  // what one frame could not read comes in the next
    for (Client* p : late) {
      const auto hello = server_->receive(p->client_id(), Channel::ReliableOrdered);
      ASSERT_TRUE(hello) << p->client_id();
      EXPECT_EQ(number_of(*hello), p->client_id() - 800);
    }
  }
}

// Until an address has answered a challenge it gets one small datagram per request and nothing else: no
// keep-alives to an address that never asked for them.
TEST_F(Hostile, UnprovenAddressGetsNothingButTheChallenge) {
  make_server({}, 14);
  Address victim = *Address::from_ip("10.0.0.77", 9);
  net_->socket(victim)->send_to(server_addr_, request_bytes(42));
  for (int i = 0; i < 120; ++i) step({}, 100ms);
  EXPECT_EQ(net_->datagrams_sent_to(victim), 1u);
  EXPECT_LT(net_->bytes_sent_to(victim), 32u);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(server_->clients().empty());
}

// A data packet with the right session and a sequence number far ahead neither stalls the genuine traffic
// nor, repeated, keeps a dead connection alive.
TEST_F(Hostile, FarAheadSequenceNeitherStallsNorKeepsAlive) {
  make_server({}, 15);
  auto client = connect_watched(7, 50000);
  ASSERT_GE(data_packet_.size(), kDataHeaderSize);
  auto forger = net_->socket(client->local_address());
  auto far_ahead = data_packet_;
  std::uint16_t seq = static_cast<std::uint16_t>(far_ahead[9] | far_ahead[10] << 8);
  seq = static_cast<std::uint16_t>(seq + 30000);
  far_ahead[9] = static_cast<std::uint8_t>(seq);
  far_ahead[10] = static_cast<std::uint8_t>(seq >> 8);
  forger->send_to(server_addr_, far_ahead);
  step({client.get()});
  expect_delivers(*client, 0, 20);

  net_->mute(client->local_address(), true);
  for (int i = 0; i < 110 && server_->is_connected(7); ++i) {
    forger->send_to(server_addr_, far_ahead);
    step({client.get()}, 100ms);
  }
  EXPECT_FALSE(server_->is_connected(7)) << "a dead connection was kept alive by junk";
  auto ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(std::get<ClientDisconnected>(ev[0]).reason.kind, DisconnectReason::Kind::TimedOut);
}

// Bytes changed in flight behind an intact session value: the connection stays up and, once the link is
// clean again, works as before.
TEST_F(Hostile, CorruptionBehindTheRightSessionDoesNotBreakTheConnection) {
  SimConditions corrupt;
  corrupt.corrupt = 0.03;
  corrupt.corrupt_from = 9;
  make_server({}, 16);
  auto client = connect_watched(8, 50000);
  net_->set_conditions(corrupt);
  for (std::uint32_t i = 0; i < 400; ++i) {
    client->send(Channel::ReliableOrdered, numbered(i, 30 + i % 900));
    server_->send(8, Channel::ReliableOrdered, numbered(i, 30 + i % 900));
  }
  std::uint32_t got = 0;
  for (int i = 0; i < 400; ++i) {
    step({client.get()});
    while (server_->receive(8, Channel::ReliableOrdered)) ++got;
    while (client->receive(Channel::ReliableOrdered)) {
    }
  }
  EXPECT_GT(got, 0u);
  ASSERT_TRUE(client->is_connected());
  EXPECT_FALSE(disconnected(events()));

  // Corrupt ids may have left stand-ins for messages within one window of where the channel was; beyond
  // that, every message arrives as sent.
  net_->set_conditions({});
  for (std::uint32_t i = 400; i < 1500; ++i) ASSERT_TRUE(client->send(Channel::ReliableOrdered, numbered(i, 12)));
  std::vector<std::vector<std::uint8_t>> tail;
  ASSERT_TRUE(run_until(
      {client.get()},
      [&] {
        while (auto m = server_->receive(8, Channel::ReliableOrdered)) {
          if (++got > 1450) tail.push_back(*m);
        }
        return got >= 1500;
      },
      1500))
      << got;
  ASSERT_EQ(tail.size(), 50u);
  for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(tail[i], numbered(1450 + i, 12));
  EXPECT_TRUE(client->is_connected());
}

// One direction goes dark for four seconds, then loses a third of what it carries.
TEST_F(Hostile, OneWayLossIsRecoveredFrom) {
  make_server({}, 17);
  auto client = connect_watched(9, 50000);
  SimConditions dark;
  dark.loss = 1.0;
  net_->set_conditions_from(server_addr_, dark);
  for (std::uint32_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(client->send(Channel::ReliableOrdered, numbered(i, 700)));
    ASSERT_TRUE(server_->send(9, Channel::ReliableOrdered, numbered(i, 1500)));
  }
  for (int i = 0; i < 250; ++i) step({client.get()});
  SimConditions lossy;
  lossy.loss = 0.33;
  net_->set_conditions_from(server_addr_, lossy);
  std::vector<std::uint32_t> at_server, at_client;
  ASSERT_TRUE(run_until(
      {client.get()},
      [&] {
        while (auto m = server_->receive(9, Channel::ReliableOrdered)) at_server.push_back(number_of(*m));
        while (auto m = client->receive(Channel::ReliableOrdered)) at_client.push_back(number_of(*m));
        return at_server.size() >= 100 && at_client.size() >= 100;
      },
      2000))
      << at_server.size() << " / " << at_client.size();
  for (std::uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(at_server[i], i);
    EXPECT_EQ(at_client[i], i);
  }
  EXPECT_TRUE(client->is_connected());
  EXPECT_FALSE(disconnected(events()));
}

// A peer that completes the handshake and then acknowledges nothing, while it keeps the connection alive, is
// disconnected once it holds the send budget, and told why.
TEST_F(Hostile, APeerThatAcknowledgesNothingIsDisconnectedAtTheSendBudget) {
  ConnectionConfig small;
  small.send_budget = 256 * 1024;
  make_server({}, 19, small);
  auto client = connect_watched(11, 50000);
  ASSERT_GE(data_packet_.size(), kDataHeaderSize);
  std::uint64_t session = 0;
  std::memcpy(&session, data_packet_.data() + 1, 8);
  auto hostile = net_->socket(client->local_address());
  std::uint16_t seq = 1000;
  std::vector<ServerEvent> seen;
  for (int i = 0; i < 200 && server_->is_connected(11); ++i) {
    std::vector<std::uint8_t> keepalive;
    encode_data_header(session, seq++, 0xFFFF, 0, keepalive);  // "nothing received", every time
    hostile->send_to(server_addr_, keepalive);
    server_->broadcast(Channel::ReliableOrdered, numbered(static_cast<std::uint32_t>(i), 4000));
    step({});
    for (auto& e : events()) seen.push_back(e);
  }
  ASSERT_FALSE(server_->is_connected(11));
  ASSERT_EQ(seen.size(), 1u);
  const auto& gone = std::get<ClientDisconnected>(seen[0]);
  EXPECT_EQ(gone.reason.to_string(), "disconnected by server: too much unacknowledged data");
  for (int i = 0; i < 5 && client->is_connected(); ++i) client->update();
  ASSERT_TRUE(client->disconnect_reason());
  EXPECT_EQ(client->disconnect_reason()->to_string(), "disconnected by server: too much unacknowledged data");
}

// More than 65,536 packets each way: acknowledgements, duplicates and ordering keep working across the wrap
// of the 16-bit sequence numbers.
TEST_F(Hostile, SequenceNumbersWrapWithoutLoss) {
  SimConditions link;
  link.loss = 0.01;
  link.delay = 5ms;
  make_server(link, 18);
  auto client = make_client(10, 50000);
  ASSERT_TRUE(run_until({client.get()}, [&] { return client->is_connected(); }));
  std::uint32_t sent = 0, at_server = 0, at_client = 0;
  auto drain = [&] {
    while (auto m = server_->receive(10, Channel::ReliableOrdered)) {
      ASSERT_EQ(*m, numbered(at_server, 30000));
      ++at_server;
    }
    while (auto m = client->receive(Channel::ReliableOrdered)) {
      ASSERT_EQ(*m, numbered(at_client, 30000));
      ++at_client;
    }
  };
  for (int i = 0; i < 5000 && (client->stats().packets_sent < 70000 || server_->stats(10)->packets_sent < 70000); ++i) {
    ASSERT_TRUE(client->send(Channel::ReliableOrdered, numbered(sent, 30000)));
    ASSERT_TRUE(server_->send(10, Channel::ReliableOrdered, numbered(sent, 30000)));
    ++sent;
    step({client.get()});
    drain();
  }
  ASSERT_GT(client->stats().packets_sent, 70000u);
  ASSERT_GT(server_->stats(10)->packets_sent, 70000u);
  ASSERT_TRUE(run_until(
      {client.get()},
      [&] {
        drain();
        return at_server == sent && at_client == sent;
      },
      2000))
      << at_server << " / " << at_client << " of " << sent;
  EXPECT_TRUE(client->is_connected());
}

}  // namespace
}  // namespace tw::net
