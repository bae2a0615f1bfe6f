// Framing of replication messages, and every decoder fed random and mutated input.
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <random>

#include "replication/protocol.hpp"
#include "test_types.hpp"

using namespace rtest;
using namespace tw::replication;
namespace protocol = tw::replication::protocol;

namespace {

// Builds one valid message that holds each kind of record: a despawn, a removal under rules 0 and
// 3, and two changed entities. UpdateRoundTrip checks these values one by one, and the refusal and
// random tests start from the same bytes. The highest rule named is 3, so 4 is the smallest rule
// count that accepts it.
std::vector<std::uint8_t> sample_update() {
  protocol::UpdateWriter w;
  w.despawn(Entity(1, 2).to_bits());
  std::uint32_t rules[] = {0, 3};
  w.removal(Entity(4, 0).to_bits(), rules);
  w.begin_entity(Entity(5, 1).to_bits());
  std::uint8_t bytes[] = {9, 8, 7};
  w.component(1, bytes);
  // A component with an empty value must come back as present with no bytes, not vanish from the
  // list.
  w.component(2, {});
  w.end_entity();
  w.begin_entity(Entity(6, 0).to_bits());  // an entity with no components still travels (a spawn)
  w.end_entity();
  return w.finish();
}

TEST(Protocol, UpdateRoundTrip) {
  auto msg = sample_update();
  // The second argument is the number of registered rules. Rule ids have to be below it, so 4
  // admits ids 0 to 3.
  auto u = protocol::parse_update(msg, 4);
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(u->despawns, (std::vector<std::uint64_t>{Entity(1, 2).to_bits()}));
  ASSERT_EQ(u->removals.size(), 1u);
  EXPECT_EQ(u->removals[0].rules, (std::vector<std::uint32_t>{0, 3}));
  ASSERT_EQ(u->changes.size(), 2u);
  EXPECT_EQ(u->changes[0].entity, Entity(5, 1).to_bits());
  ASSERT_EQ(u->changes[0].components.size(), 2u);
  EXPECT_EQ(
      std::vector<std::uint8_t>(u->changes[0].components[0].bytes.begin(), u->changes[0].components[0].bytes.end()),
      (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_TRUE(u->changes[0].components[1].bytes.empty());
  EXPECT_TRUE(u->changes[1].components.empty());
}

TEST(Protocol, MalformedUpdatesAreRefused) {
  auto good = sample_update();
  // Each case carries its own rule count, so the unchanged good message can be refused for its
  // rule ids alone: it names rule 3, which a count of 3 no longer covers.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t rules;
  };
  auto truncated = good;
  truncated.pop_back();
  // The parser must use up the whole message, so a single byte after a complete update is enough
  // to refuse it.
  auto trailing = good;
  trailing.push_back(0);
  const Case cases[] = {
      {"empty", {}, 4},
      {"wrong kind", {0x02, 0, 0, 0}, 4},
      {"truncated", truncated, 4},
      {"trailing byte", trailing, 4},
      {"rule beyond the registry", good, 3},
      {"entity with zero low half", {0x01, 1, 0x00, 0, 0}, 4},
      {"count larger than the message", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4},
      {"component longer than the message", {0x01, 0, 0, 1, 0x01, 1, 0, 0x7F, 1}, 4},
  };
  for (const Case& c : cases) EXPECT_FALSE(protocol::parse_update(c.bytes, c.rules)) << c.what;
  // The smallest accepted update names no rule at all, which is why it passes even with a rule
  // count of 0.
  EXPECT_TRUE(protocol::parse_update(std::vector<std::uint8_t>{0x01, 0, 0, 0}, 0));  // an empty update
}

TEST(Protocol, IndexedAndHello) {
  std::uint8_t payload[] = {1, 2};
  // Index 300 does not fit in one byte, so this also covers an index that is wider than that.
  auto m = protocol::write_indexed(protocol::Kind::Event, 300, payload);
  auto ix = protocol::parse_indexed(m, protocol::Kind::Event, 301);
  ASSERT_TRUE(ix);
  EXPECT_EQ(ix->index, 300u);
  EXPECT_EQ(ix->payload.size(), 2u);
  // The last argument is an exclusive limit: 300 passes under 301 above and fails under 300 here.
  EXPECT_FALSE(protocol::parse_indexed(m, protocol::Kind::Event, 300));
  EXPECT_FALSE(protocol::parse_indexed(m, protocol::Kind::ClientMessage, 301));
  auto h = protocol::write_hello(0x0102030405060708ull);
  ASSERT_TRUE(protocol::parse_hello(h));
  EXPECT_EQ(*protocol::parse_hello(h), 0x0102030405060708ull);
  // A hello has a fixed extent, so the same message with one more byte is no longer a hello.
  h.push_back(0);
  EXPECT_FALSE(protocol::parse_hello(h));
}

// Random bytes and mutations of valid messages through every parser and through a client's whole receive
// path (decode of component values included): nothing may crash, and a refused update changes nothing.
TEST(Protocol, RandomInput) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // comes back on the next run.
  std::mt19937_64 rng(12345);
  auto good = sample_update();
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::uint8_t> b;
    // Even rounds use pure noise of 0 to 63 bytes. Odd rounds damage a valid message, which gets
    // deeper into the parser than noise usually does.
    if (i % 2 == 0) {
      b.resize(rng() % 64);
      for (auto& x : b) x = std::uint8_t(rng());
      // One round in four starts with 0x01 or 0x02. An update starts with 0x01, so some of the
      // noise gets past the kind check and reaches the decoding behind it.
      if (!b.empty() && i % 4 == 0) b[0] = std::uint8_t(0x01 + rng() % 2);
    } else {
      b = good;
      int flips = 1 + int(rng() % 4);
      // A replacement can equal the old byte, so a damaged message may still be valid. For that
      // reason the results below are discarded and not compared.
      for (int f = 0; f < flips; ++f) b[rng() % b.size()] = std::uint8_t(rng());
      // Cutting comes after the replacements because it can leave no bytes at all, and the loop
      // above takes a remainder by the size.
      if (rng() % 4 == 0) b.resize(rng() % b.size());
    }
    (void)protocol::parse_update(b, 1 + rng() % 8);
    (void)protocol::parse_indexed(b, protocol::Kind::Event, 1 + rng() % 8);
    (void)protocol::parse_indexed(b, protocol::Kind::ClientMessage, 1 + rng() % 8);
    (void)protocol::parse_hello(b);
  }
}

// Applies random update bodies with the registry of the tests (so component decoders run on random bytes).
TEST(Protocol, RandomComponentBytesThroughTheClient) {
  auto server = make_app();
  auto client = make_app();
  auto port = host(*server, "127.0.0.1:0");
  ASSERT_TRUE(join(*client, "127.0.0.1:" + std::to_string(port), 1));
  auto& sw = server->world();
  auto& cw = client->world();
  // Nothing is sent by hand until the server has authorized the client.
  ASSERT_TRUE(pump_until([&] { return sw.query<const AuthorizedClient&>().count() == 1; }, 500, *server, *client));
  std::mt19937_64 rng(99);
  auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);  // hundreds of rejections are expected here
  // The client's own registry gives the range, so the rule ids drawn below are in range and only
  // the values are random.
  const std::size_t rules = cw.resource<ReplicationRegistry>().components.size();
  auto net_id = sw.resource<ServerTransport>().server->clients().at(0);
  int sent = 0;
  for (int i = 0; i < 300; ++i) {
    protocol::UpdateWriter w;
    // Every round names a different server entity. One applied update therefore adds one client
    // entity, which the count at the end relies on.
    w.begin_entity(Entity(1000 + i, 0).to_bits());
    int n = 1 + int(rng() % 3);
    for (int c = 0; c < n; ++c) {
      // Values are 0 to 11 bytes long, so some are too short for their type and some have bytes
      // left over.
      std::vector<std::uint8_t> bytes(rng() % 12);
      for (auto& x : bytes) x = std::uint8_t(rng());
      w.component(std::uint32_t(rng() % rules), bytes);
    }
    w.end_entity();
    // Sent straight through the transport, past the server's own replication, which would write
    // only well-formed values.
    sw.resource<ServerTransport>().server->send(net_id, tw::net::Channel::ReliableOrdered, w.finish());
    ++sent;
  }
  auto& stats = cw.resource<ReplicationStats>();
  // An update is counted either as applied or as rejected, so the sum reaches 300 once the client
  // has dealt with all of them.
  ASSERT_TRUE(pump_until([&] { return stats.updates_applied + stats.updates_rejected >= std::uint64_t(sent); }, 1000,
                         *server, *client));
  spdlog::set_level(level);
  // Both outcomes must occur, or the checks below would say nothing about one of them.
  EXPECT_GT(stats.updates_rejected, 0u);
  EXPECT_GT(stats.updates_applied, 0u);
  // Each applied update brought exactly one replicated entity; rejected ones left nothing behind, not even
  // the entities reserved for references inside their values.
  client->update();
  EXPECT_EQ(cw.query<const Replicated&>().count(), stats.updates_applied);
  // The client world may hold only entities that the map knows. An entity left over from a
  // rejected update would make the world count larger than the map.
  EXPECT_EQ(cw.entity_count(), cw.resource<ServerEntityMap>().size());
}

}  // namespace

namespace {

// Random client messages (index, channel and payload) at a server: each is dropped or delivered whole.
TEST(Protocol, RandomClientMessagesAtTheServer) {
  auto server = make_app();
  auto client = make_app();
  auto port = host(*server, "127.0.0.1:0");
  ASSERT_TRUE(join(*client, "127.0.0.1:" + std::to_string(port), 2));
  auto& sw = server->world();
  ASSERT_TRUE(pump_until([&] { return sw.query<const AuthorizedClient&>().count() == 1; }, 500, *server, *client));
  Entity shared = sw.spawn(Replicated{}, Health{1}).id();
  int delivered = 0;
  // Only a Ping about a replicated entity may get this far. The three observers cover the three
  // client messages that register_all adds, so delivered counts every kind.
  server->add_observer([&](tw::ecs::On<FromClient<Ping>> ev) {
    EXPECT_TRUE(sw.has<Replicated>(ev->message.about));
    ++delivered;
  });
  server->add_observer([&](tw::ecs::On<FromClient<Report>>) { ++delivered; });
  server->add_observer([&](tw::ecs::On<FromClient<Input>>) { ++delivered; });
  // Three messages are registered, so the indexes drawn below run from 0 to 4, and 3 and 4 name
  // none of them.
  const std::size_t count = client->world().resource<ReplicationRegistry>().client_messages.size();
  std::mt19937_64 rng(7);
  auto& transport = *client->world().resource_mut<ClientTransport>().client;
  const int n = 400;
  for (int i = 0; i < n; ++i) {
    std::vector<std::uint8_t> payload;
    // Every fifth payload is a proper Ping naming the server's own entity, but its index is still
    // random, so it can arrive under another message's index.
    if (i % 5 == 0)
      payload = tw::serial::wire::to_bytes(Ping{std::uint32_t(i), shared});
    else {
      payload.resize(rng() % 16);
      for (auto& x : payload) x = std::uint8_t(rng());
    }
    auto msg = protocol::write_indexed(protocol::Kind::ClientMessage, std::uint32_t(rng() % (count + 2)), payload);
    if (rng() % 8 == 0) msg[0] = std::uint8_t(rng());
    // Both channels are reliable. A lost message would be neither dropped nor delivered, and the
    // exact total below could not be reached.
    auto ch = rng() % 2 ? tw::net::Channel::ReliableOrdered : tw::net::Channel::ReliableUnordered;
    transport.send(ch, msg);
  }
  auto& stats = sw.resource<ReplicationStats>();
  ASSERT_TRUE(pump_until([&] { return stats.messages_dropped + std::uint64_t(delivered) >= std::uint64_t(n); }, 1000,
                         *server, *client));
  // The wait accepts a larger sum, so this equality is what catches a message counted twice.
  EXPECT_EQ(stats.messages_dropped + std::uint64_t(delivered), std::uint64_t(n));
  EXPECT_GT(stats.messages_dropped, 0u);
}

}  // namespace
