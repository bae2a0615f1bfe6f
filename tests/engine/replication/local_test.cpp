// Without any transport (single player) the same server code runs: messages and events loop back locally.
#include <gtest/gtest.h>

#include "test_types.hpp"

using namespace rtest;
using namespace tw::replication;
using tw::ecs::On;

namespace {

// A relation kept as a list on the owner (a segment listing its belts).
struct Belts {
  std::vector<Entity> list;
  // Every element is overwritten in place with what the mapper returns, so the list keeps its
  // length and order.
  void map_entities(EntityMapper& m) {
    for (Entity& e : list) e = m.map(e);
  }
};

TEST(LocalLoopback, ClientMessagesReachServerObserversAsTheServer) {
  auto app = make_app();
  std::vector<std::pair<ClientId, std::uint32_t>> got;
  // The observer copies the sender and number out, because the checks run after the update that
  // delivers the message.
  app->add_observer([&](On<FromClient<Ping>> ev) { got.emplace_back(ev->client_id, ev->message.n); });
  Entity thing = app->world().spawn(Replicated{}, Health{1}).id();
  app->world().write_message(Ping{3, thing});
  app->update(std::chrono::milliseconds(16));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].first.is_server());
  // The server's own id is the value with all 64 bits set.
  EXPECT_EQ(got[0].first.bits, ~std::uint64_t{0});
  EXPECT_EQ(got[0].second, 3u);
  // A second frame with nothing new written would expose a message that is delivered again.
  app->update(std::chrono::milliseconds(16));
  EXPECT_EQ(got.size(), 1u);  // each message once
  EXPECT_EQ(client_state(app->world()), ClientState::Disconnected);
  EXPECT_EQ(app->world().resource<tw::app::State<ClientState>>().get(), ClientState::Disconnected);
}

TEST(LocalLoopback, ServerEventsTriggerLocallyWhenTheModeIncludesTheServer) {
  struct Case {
    SendMode mode;
    bool local;
  };
  // No client with this id ever connects here; it only has to differ from the server's id.
  ClientId other = ClientId::from_entity(Entity(3, 0));
  const Case cases[] = {
      {SendMode::broadcast(), true},
      {SendMode::direct(ClientId::server()), true},
      {SendMode::direct(other), false},
      {SendMode::broadcast_except(ClientId::server()), false},
      {SendMode::broadcast_except(other), true},
  };
  // Each case gets its own app, so an event or observer of one case cannot add to the count of the
  // next.
  for (const Case& c : cases) {
    auto app = make_app();
    int seen = 0;
    // Each event carries n = 1, so the sum is the number of deliveries: 0 for a mode that leaves
    // the server out, and 2 if one event ran twice.
    app->add_observer([&](On<Pong> ev) { seen += int(ev->n); });
    app->world().write_message(ToClients<Pong>{c.mode, Pong{1, Entity(1, 0)}});
    app->update(std::chrono::milliseconds(16));
    app->update(std::chrono::milliseconds(16));
    EXPECT_EQ(seen, c.local ? 1 : 0) << int(c.mode.kind);
  }
}

TEST(LocalLoopback, ClientIdTexts) {
  EXPECT_EQ(ClientId::server().to_string(), "Server");
  EXPECT_EQ(ClientId::from_entity(Entity(5, 0)).to_string(), "Client(5v0)");
  EXPECT_EQ(ClientId::from_entity(Entity(5, 0)).entity(), Entity(5, 0));
  // The server id stands for no connection entity, so entity() comes back empty and must be tested
  // before it is dereferenced.
  EXPECT_FALSE(ClientId::server().entity());
}

TEST(Registry, FingerprintFollowsTheRegistrationList) {
  auto a = make_app(), b = make_app(), c = make_app(true);
  auto fp = [](tw::app::App& app) { return app.world().resource<ReplicationRegistry>().fingerprint(); };
  // Two apps built separately from the same registrations must agree, so the value cannot depend
  // on anything particular to one instance.
  EXPECT_EQ(fp(*a), fp(*b));
  EXPECT_NE(fp(*a), fp(*c));
  // Order and mode count too.
  tw::app::App d, e;
  d.add_plugins(tw::app::MinimalPlugins{}, ReplicationPlugin{});
  e.add_plugins(tw::app::MinimalPlugins{}, ReplicationPlugin{});
  // d and e register the same two types in opposite order, so order is the only difference between
  // them.
  replicate<Position>(d);
  replicate<Health>(d);
  replicate<Health>(e);
  replicate<Position>(e);
  EXPECT_NE(fp(d), fp(e));
  tw::app::App f;
  f.add_plugins(tw::app::MinimalPlugins{}, ReplicationPlugin{});
  replicate<Position>(f);
  // f keeps the order of d and changes only the mode of Health.
  replicate<Health>(f, ReplicationMode::Once);
  EXPECT_NE(fp(d), fp(f));
}

TEST(Registry, RelationsNameEveryLinkedEntity) {
  tw::ecs::World w;
  Entity a = w.spawn().id(), b = w.spawn().id();
  Entity seg = w.spawn(Belts{{a, b}}).id();
  Entity lone = w.spawn().id();
  // The relation is built straight from the mapping function, so this part needs no app or plugin.
  detail::TypedRelation<Belts> rel(detail::default_map_fn<Belts>());
  std::vector<Entity> out;
  rel.related(w, seg, out);
  EXPECT_EQ(out, (std::vector<Entity>{a, b}));
  EXPECT_EQ(w.get<Belts>(seg)->list, (std::vector<Entity>{a, b}));  // collecting leaves the value alone
  // Emptied first, so that anything found afterwards must come from the entity without Belts.
  out.clear();
  rel.related(w, lone, out);
  EXPECT_TRUE(out.empty());
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, ReplicationPlugin{});
  EXPECT_THROW(replicate_relation<Health>(app), std::logic_error);  // a relation must name entities
}

TEST(Registry, RegisteringWithoutThePluginIsAnError) {
  tw::app::App app;
  EXPECT_THROW(replicate<Position>(app), std::logic_error);
}

TEST(Registry, ATypeRegisteredTwiceIsSentOnce) {
  auto server = make_app();
  replicate<Position>(*server);  // second registration of Position
  auto client = make_app();
  // The client repeats the registration too, which keeps both lists alike; the fingerprint is
  // derived from that list.
  replicate<Position>(*client);
  // Port 0 lets the system pick a free port, and host returns the one to join.
  auto port = host(*server, "127.0.0.1:0");
  ASSERT_TRUE(join(*client, "127.0.0.1:" + std::to_string(port), 7));
  Entity e = server->world().spawn(Replicated{}, Position{1, 1}).id();
  int inserts = 0;
  client->add_observer([&](On<tw::ecs::Insert, Position>) { ++inserts; });
  ASSERT_TRUE(pump_until([&] { return mirror(*client, e).has_value(); }, 500, *server, *client));
  server->world().get_mut<Position>(e)->x = 2;
  ASSERT_TRUE(
      pump_until([&] { return client->world().get<Position>(*mirror(*client, e))->x == 2; }, 500, *server, *client));
  // One insert is the arrival and one is the change to x = 2; sending Position once per
  // registration would raise the count.
  EXPECT_EQ(inserts, 2);
}

}  // namespace
