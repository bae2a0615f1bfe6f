// A server app and client apps in one process over UDP on 127.0.0.1.
#include <gtest/gtest.h>

#include "replication/protocol.hpp"
#include "test_types.hpp"

using namespace rtest;
using namespace tw::replication;
using tw::app::App;
using tw::ecs::On;

namespace {

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    server = make_app();
    client = make_app();
    port = host(*server, "127.0.0.1:0");
    ASSERT_NE(port, 0);
    ASSERT_TRUE(join(*client, "127.0.0.1:" + std::to_string(port), 42));
    ASSERT_TRUE(pump_until([&] { return authorized() == 1; }, 500, *server, *client));
  }
  std::size_t authorized() {
    std::size_t n = 0;
    for (auto e : server->world().query<Entity, const ConnectedClient&>()) {
      if (server->world().has<AuthorizedClient>(std::get<0>(e))) ++n;
    }
    return n;
  }
  bool sync(const std::function<bool()>& pred) { return pump_until(pred, 500, *server, *client); }
  tw::ecs::World& sw() { return server->world(); }
  tw::ecs::World& cw() { return client->world(); }
  template <class T>
  const T* on_client(Entity server_entity) {
    auto m = mirror(*client, server_entity);
    return m ? cw().get<T>(*m) : nullptr;
  }

  std::unique_ptr<App> server, client;
  std::uint16_t port = 0;
};

TEST_F(Loopback, EntityLifecycleInsertChangeRemoveDespawn) {
  EXPECT_EQ(cw().resource<tw::app::State<ClientState>>().get(), ClientState::Connected);
  Entity e = sw().spawn(Replicated{}, Position{1, 2}, Health{10}, Label{"first"}).id();
  ASSERT_TRUE(sync([&] { return on_client<Health>(e) != nullptr; }));
  Entity m = *mirror(*client, e);
  EXPECT_EQ(*cw().get<Position>(m), (Position{1, 2}));
  EXPECT_EQ(cw().get<Label>(m)->text, "first");
  EXPECT_TRUE(cw().has<Replicated>(m));

  // On-change components follow every change; the once-mode label does not.
  sw().get_mut<Position>(e)->x = 5;
  sw().get_mut<Label>(e)->text = "changed";
  ASSERT_TRUE(sync([&] { return on_client<Position>(e)->x == 5; }));
  EXPECT_EQ(cw().get<Label>(m)->text, "first");

  sw().remove<Health>(e);
  ASSERT_TRUE(sync([&] { return !cw().has<Health>(m); }));
  EXPECT_TRUE(cw().has<Position>(m));

  // Re-insertion after removal is an insertion again, also for a once-mode component.
  sw().remove<Label>(e);
  ASSERT_TRUE(sync([&] { return !cw().has<Label>(m); }));
  sw().insert(e, Label{"again"});
  ASSERT_TRUE(sync([&] { return cw().has<Label>(m); }));
  EXPECT_EQ(cw().get<Label>(m)->text, "again");

  sw().despawn(e);
  ASSERT_TRUE(sync([&] { return !cw().contains(m); }));
  EXPECT_FALSE(mirror(*client, e).has_value());
}

TEST_F(Loopback, UnreplicatedEntitiesAndComponentsStayOnTheServer) {
  Entity plain = sw().spawn(Position{3, 3}).id();
  Entity e = sw().spawn(Replicated{}, Position{1, 1}, tw::ecs::Name{"not registered"}).id();
  ASSERT_TRUE(sync([&] { return on_client<Position>(e) != nullptr; }));
  EXPECT_FALSE(mirror(*client, plain));
  EXPECT_FALSE(cw().has<tw::ecs::Name>(*mirror(*client, e)));
  // Taking the marker away despawns the entity on clients while it lives on.
  sw().remove<Replicated>(e);
  Entity m = *mirror(*client, e);
  ASSERT_TRUE(sync([&] { return !cw().contains(m); }));
  EXPECT_TRUE(sw().contains(e));
}

TEST_F(Loopback, EntityReferencesAreMappedAndPlaceholdersFilledLater) {
  Entity target = sw().spawn(Position{7, 7}).id();  // not replicated yet
  Entity holder = sw().spawn(Replicated{}, Owner{target}).id();
  ASSERT_TRUE(sync([&] { return on_client<Owner>(holder) != nullptr; }));
  Entity reserved = on_client<Owner>(holder)->target;
  ASSERT_EQ(mirror(*client, target), reserved);
  EXPECT_FALSE(cw().has<Position>(reserved));
  // The reserved entity receives the server entity's components once it is replicated.
  sw().insert(target, Replicated{});
  ASSERT_TRUE(sync([&] { return cw().has<Position>(reserved); }));
  EXPECT_EQ(cw().get<Position>(reserved)->x, 7);
}

TEST_F(Loopback, MessagesBothWaysWithEntityMapping) {
  Entity thing = sw().spawn(Replicated{}, Health{1}).id();
  ASSERT_TRUE(sync([&] { return on_client<Health>(thing) != nullptr; }));
  Entity client_thing = *mirror(*client, thing);

  std::vector<std::pair<ClientId, Ping>> got;
  server->add_observer([&](On<FromClient<Ping>> ev) { got.emplace_back(ev->client_id, ev->message); });
  std::vector<Pong> pongs;
  client->add_observer([&](On<Pong> ev) { pongs.push_back(*ev); });

  cw().write_message(Ping{5, client_thing});
  ASSERT_TRUE(sync([&] { return !got.empty(); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second.n, 5u);
  EXPECT_EQ(got[0].second.about, thing);  // the client's entity became the server's
  ClientId sender = got[0].first;
  ASSERT_FALSE(sender.is_server());
  ASSERT_TRUE(sw().has<ConnectedClient>(*sender.entity()));
  EXPECT_EQ(sw().get<ConnectedClient>(*sender.entity())->transport_id, 42u);

  sw().write_message(ToClients<Pong>{SendMode::direct(sender), Pong{6, thing}});
  ASSERT_TRUE(sync([&] { return !pongs.empty(); }));
  EXPECT_EQ(pongs[0].n, 6u);
  EXPECT_EQ(pongs[0].about, client_thing);

  // An event about an entity the client has not received yet names a reserved entity that replication fills.
  Entity later = sw().spawn(Health{77}).id();
  sw().write_message(ToClients<Pong>{SendMode::broadcast(), Pong{8, later}});
  ASSERT_TRUE(sync([&] { return pongs.size() == 2; }));
  EXPECT_EQ(mirror(*client, later), pongs[1].about);
  EXPECT_FALSE(cw().has<Health>(pongs[1].about));
  sw().insert(later, Replicated{});
  ASSERT_TRUE(sync([&] { return cw().has<Health>(pongs[1].about); }));
  EXPECT_EQ(cw().get<Health>(pongs[1].about)->hp, 77u);

  // A message about an entity the server never sent is not sent at all.
  Entity local_only = cw().spawn(Health{0}).id();
  auto dropped = cw().resource<ReplicationStats>().messages_dropped;
  cw().write_message(Ping{9, local_only});
  client->update();
  EXPECT_EQ(cw().resource<ReplicationStats>().messages_dropped, dropped + 1);
}

TEST_F(Loopback, ForgedClientMessagesAreDropped) {
  // What a modified client could send: entities the server never replicated, a message on another channel
  // than registered, an unknown message index, a payload that does not decode.
  Entity hidden = sw().spawn(Health{1}).id();
  Entity shared = sw().spawn(Replicated{}, Health{2}).id();
  int pings = 0;
  server->add_observer([&](On<FromClient<Ping>>) { ++pings; });
  const auto& reg = cw().resource<ReplicationRegistry>();
  std::uint32_t ping_index = 0;
  ASSERT_EQ(reg.client_messages[ping_index]->channel, tw::net::Channel::ReliableOrdered);
  auto raw = [&](tw::net::Channel ch, std::uint32_t index, const std::vector<std::uint8_t>& payload) {
    cw().resource_mut<ClientTransport>().client->send(
        ch, protocol::write_indexed(protocol::Kind::ClientMessage, index, payload));
  };
  auto ping_bytes = [](Entity e) { return tw::serial::wire::to_bytes(Ping{1, e}); };
  raw(tw::net::Channel::ReliableOrdered, ping_index, ping_bytes(hidden));
  raw(tw::net::Channel::ReliableUnordered, ping_index, ping_bytes(shared));
  raw(tw::net::Channel::ReliableOrdered, 99, ping_bytes(shared));
  raw(tw::net::Channel::ReliableOrdered, ping_index, {0x01});
  ASSERT_TRUE(sync([&] { return sw().resource<ReplicationStats>().messages_dropped == 4; }));
  raw(tw::net::Channel::ReliableOrdered, ping_index, ping_bytes(shared));
  ASSERT_TRUE(sync([&] { return pings == 1; }));
  EXPECT_EQ(sw().resource<ReplicationStats>().messages_dropped, 4u);
}

TEST_F(Loopback, LateJoinerGetsTheWholeWorldAndEventsGoWhereSent) {
  Entity e = sw().spawn(Replicated{}, Position{4, 4}, Label{"kept"}).id();
  sw().get_mut<Label>(e)->text = "changed before join";  // once-mode: a joiner sees the current value
  ASSERT_TRUE(sync([&] { return on_client<Position>(e) != nullptr; }));
  auto second = make_app();
  ASSERT_TRUE(join(*second, "127.0.0.1:" + std::to_string(port), 43));
  ASSERT_TRUE(
      pump_until([&] { return mirror(*second, e).has_value() && second->world().has<Label>(*mirror(*second, e)); }, 500,
                 *server, *client, *second));
  EXPECT_EQ(second->world().get<Label>(*mirror(*second, e))->text, "changed before join");

  std::vector<std::uint32_t> first_got, second_got;
  client->add_observer([&](On<Pong> ev) { first_got.push_back(ev->n); });
  second->add_observer([&](On<Pong> ev) { second_got.push_back(ev->n); });
  std::vector<std::uint32_t> server_got;
  server->add_observer([&](On<Pong> ev) { server_got.push_back(ev->n); });
  ClientId first_id;
  for (auto [ent, cc] : sw().query<Entity, const ConnectedClient&>())
    if (cc.transport_id == 42) first_id = ClientId::from_entity(ent);
  sw().write_message(ToClients<Pong>{SendMode::broadcast_except(first_id), Pong{1, e}});
  sw().write_message(ToClients<Pong>{SendMode::broadcast(), Pong{2, e}});
  ASSERT_TRUE(
      pump_until([&] { return first_got.size() == 1 && second_got.size() == 2; }, 500, *server, *client, *second));
  EXPECT_EQ(first_got, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(second_got, (std::vector<std::uint32_t>{1, 2}));
  // The host's own player is a receiver of both (the server id is not the excluded one).
  EXPECT_EQ(server_got, (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(Loopback, ChangesMadeByTheHostsOwnObserversAreReplicated) {
  // The host's player goes through the loop-back: its messages and the events sent to it run observers late
  // in the frame; what they change must still reach the clients.
  Entity e = sw().spawn(Replicated{}, Position{0, 0}).id();
  ASSERT_TRUE(sync([&] { return on_client<Position>(e) != nullptr; }));
  server->add_observer([&](On<Pong> ev) { sw().get_mut<Position>(e)->x = float(ev->n); });
  server->add_observer([&](On<FromClient<Ping>> ev) {
    if (ev->client_id.is_server()) sw().get_mut<Position>(e)->y = float(ev->message.n);
  });
  sw().write_message(ToClients<Pong>{SendMode::broadcast(), Pong{8, e}});
  ASSERT_TRUE(sync([&] { return on_client<Position>(e)->x == 8; }));
  sw().write_message(Ping{9, e});
  ASSERT_TRUE(sync([&] { return on_client<Position>(e)->y == 9; }));
}

TEST_F(Loopback, AnEntityReplicatedLaterBringsItsUntouchedComponents) {
  // Its values were written long before it became replicated: one pool is written again in the frame it
  // becomes replicated, the other is not touched at all; both values must go out with it.
  Entity later = sw().spawn(Position{1, 1}, Health{5}).id();
  Entity other = sw().spawn(Replicated{}, Position{0, 0}).id();
  ASSERT_TRUE(sync([&] { return on_client<Position>(other) != nullptr; }));
  for (int i = 0; i < 3; ++i) server->update(std::chrono::milliseconds(16));
  sw().insert(later, Replicated{});
  sw().get_mut<Position>(other)->x = 2;
  ASSERT_TRUE(sync([&] { return on_client<Position>(other)->x == 2 && on_client<Health>(later) != nullptr; }));
  EXPECT_EQ(on_client<Health>(later)->hp, 5u);
  ASSERT_NE(on_client<Position>(later), nullptr);
  EXPECT_EQ(*on_client<Position>(later), (Position{1, 1}));
}

TEST_F(Loopback, ALoneRemovalOrChangeInAQuietWorldReachesEveryClient) {
  Entity e = sw().spawn(Replicated{}, Position{1, 1}, Health{5}).id();
  ASSERT_TRUE(sync([&] { return on_client<Health>(e) != nullptr; }));
  sw().get_mut<Health>(e)->hp = 6;
  // A client joining after the change gets the world as it stands, and from then on what the first one gets.
  auto second = make_app();
  ASSERT_TRUE(join(*second, "127.0.0.1:" + std::to_string(port), 43));
  auto on_second = [&](Entity s) -> const Health* {
    auto m = mirror(*second, s);
    return m ? second->world().get<Health>(*m) : nullptr;
  };
  auto both = [&](const std::function<bool()>& pred) { return pump_until(pred, 500, *server, *client, *second); };
  ASSERT_TRUE(both([&] { return on_second(e) && on_second(e)->hp == 6 && on_client<Health>(e)->hp == 6; }));
  auto quiet = [&] {
    for (int i = 0; i < 3; ++i)
      for (App* a : {server.get(), client.get(), second.get()}) a->update(std::chrono::milliseconds(16));
  };

  quiet();
  sw().remove<Health>(e);  // the only thing that happens: a removal
  ASSERT_TRUE(both([&] { return !on_client<Health>(e) && !on_second(e); }));

  quiet();
  sw().insert(e, Health{7});
  ASSERT_TRUE(both([&] { return on_client<Health>(e) && on_second(e); }));
  quiet();
  // A change made after the frame's send, by an observer of an event the host sends itself.
  server->add_observer([&](On<Pong> ev) { sw().get_mut<Health>(e)->hp = ev->n; });
  sw().write_message(ToClients<Pong>{SendMode::broadcast(), Pong{8, e}});
  ASSERT_TRUE(both([&] { return on_client<Health>(e)->hp == 8 && on_second(e)->hp == 8; }));
}

TEST_F(Loopback, RelatedEntitiesArriveInTheSameUpdate) {
  // Enough data to need several update messages; each member must arrive with its group.
  // The groups become replicated after their members, so without the relation the members would be
  // written (and split off) first.
  std::vector<Entity> groups, members;
  for (int g = 0; g < 40; ++g) {
    Entity group = sw().spawn(Label{std::string(1200, 'g')}).id();
    groups.push_back(group);
    for (int m = 0; m < 3; ++m)
      members.push_back(sw().spawn(Replicated{}, MemberOf{group}, Label{std::string(600, 'm')}).id());
  }
  for (Entity g : groups) sw().insert(g, Replicated{});
  // After every client frame, a member that arrived has its group with it.
  bool split = false;
  auto check = [&] {
    for (auto [e, m] : cw().query<Entity, const MemberOf&>())
      if (!cw().has<Label>(m.group)) split = true;
    return std::all_of(groups.begin(), groups.end(), [&](Entity g) { return on_client<Label>(g) != nullptr; });
  };
  ASSERT_TRUE(sync(check));
  EXPECT_FALSE(split);
  EXPECT_GT(sw().resource<ReplicationStats>().updates_sent, 2u);
}

TEST_F(Loopback, HierarchyArrivesAndDespawnsWhole) {
  Entity parent = sw().spawn(Replicated{}, Health{1}).id();
  Entity a = sw().spawn(Replicated{}, tw::ecs::ChildOf{parent}, Health{2}).id();
  Entity b = sw().spawn(Replicated{}, tw::ecs::ChildOf{parent}, Health{3}).id();
  ASSERT_TRUE(sync([&] { return on_client<tw::ecs::ChildOf>(b) != nullptr; }));
  Entity cp = *mirror(*client, parent);
  EXPECT_EQ(on_client<tw::ecs::ChildOf>(a)->parent, cp);
  ASSERT_TRUE(cw().has<tw::ecs::Children>(cp));
  EXPECT_EQ(cw().get<tw::ecs::Children>(cp)->size(), 2u);
  // Re-parenting is a change of ChildOf.
  sw().insert(b, tw::ecs::ChildOf{a});
  ASSERT_TRUE(sync([&] { return on_client<tw::ecs::ChildOf>(b)->parent == *mirror(*client, a); }));
  EXPECT_EQ(cw().get<tw::ecs::Children>(cp)->size(), 1u);
  Entity cb = *mirror(*client, b);
  sw().despawn(parent);  // recursive on the server; every entity of the tree goes on the client
  ASSERT_TRUE(sync([&] { return !cw().contains(cp) && !cw().contains(cb); }));
  EXPECT_EQ(cw().resource<ServerEntityMap>().size(), 0u);
}

TEST_F(Loopback, BadUpdateIsRejectedWhole) {
  // An update whose second component does not decode: nothing of it may appear, not even the reservation
  // made for the entity reference in the first.
  protocol::UpdateWriter w;
  const auto& reg = cw().resource<ReplicationRegistry>();
  std::uint32_t owner_rule = std::uint32_t(reg.find_component(tw::ecs::type_id<Owner>()));
  std::uint32_t health_rule = std::uint32_t(reg.find_component(tw::ecs::type_id<Health>()));
  Entity fake_server_entity(900, 1), referenced(901, 1);
  std::vector<std::uint8_t> owner_bytes;
  (void)tw::serial::wire::encode(Owner{referenced}, owner_bytes);
  std::vector<std::uint8_t> bad_health{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // varint too long for u32
  w.begin_entity(fake_server_entity.to_bits());
  w.component(owner_rule, owner_bytes);
  w.component(health_rule, bad_health);
  w.end_entity();
  auto msg = w.finish();
  auto before = cw().entity_count();
  std::size_t map_before = cw().resource<ServerEntityMap>().size();
  for (auto id : sw().resource<ServerTransport>().server->clients())
    sw().resource<ServerTransport>().server->send(id, tw::net::Channel::ReliableOrdered, msg);
  ASSERT_TRUE(sync([&] { return cw().resource<ReplicationStats>().updates_rejected == 1; }));
  client->update();
  EXPECT_EQ(cw().entity_count(), before);
  EXPECT_EQ(cw().resource<ServerEntityMap>().size(), map_before);
  // The connection still works afterwards.
  Entity e = sw().spawn(Replicated{}, Health{3}).id();
  ASSERT_TRUE(sync([&] { return on_client<Health>(e) != nullptr; }));
}

TEST_F(Loopback, ClientStateIsAnAppState) {
  auto other = make_app();
  std::vector<ClientState> entered;
  for (ClientState st : {ClientState::Disconnected, ClientState::Connecting, ClientState::Connected})
    other->add_systems(tw::app::OnEnter(st), [&entered, st] { entered.push_back(st); });
  other->update(std::chrono::milliseconds(16));
  ASSERT_TRUE(join(*other, "127.0.0.1:" + std::to_string(port), 77));
  ASSERT_TRUE(
      pump_until([&] { return other->world().resource<tw::app::State<ClientState>>().get() == ClientState::Connected; },
                 500, *server, *client, *other));
  other->world().resource_mut<ClientTransport>().client->disconnect("bye");
  ASSERT_TRUE(pump_until(
      [&] { return other->world().resource<tw::app::State<ClientState>>().get() == ClientState::Disconnected; }, 500,
      *server, *client, *other));
  EXPECT_EQ(entered, (std::vector<ClientState>{ClientState::Disconnected, ClientState::Connecting,
                                               ClientState::Connected, ClientState::Disconnected}));
}

TEST_F(Loopback, AConnectionWithoutFingerprintIsClosed) {
  // A bare transport client that never speaks the replication protocol.
  tw::net::ClientConfig cfg;
  cfg.protocol_id = kProtocol;
  cfg.client_id = 55;
  tw::net::Client bare(cfg, bind_udp("127.0.0.1:0"), *tw::net::Address::parse("127.0.0.1:" + std::to_string(port)));
  std::size_t connections = 0;
  auto frames = [&](int n, std::chrono::milliseconds step) {
    for (int i = 0; i < n && bare.state() != tw::net::ClientState::Disconnected; ++i) {
      server->update(step);
      bare.update();
      bare.send_packets();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  frames(200, std::chrono::milliseconds(16));
  connections = sw().query<const ConnectedClient&>().count();
  EXPECT_EQ(connections, 2u);  // connected, not authorized
  ASSERT_EQ(bare.state(), tw::net::ClientState::Connected);
  frames(200, std::chrono::milliseconds(100));  // 20 s of app time
  ASSERT_EQ(bare.state(), tw::net::ClientState::Disconnected);
  EXPECT_EQ(bare.disconnect_reason()->to_string(), "disconnected by server: replication handshake timed out");
  EXPECT_EQ(sw().query<const ConnectedClient&>().count(), 1u);
  EXPECT_EQ(sw().query<const AuthorizedClient&>().count(), 1u);  // the real client stays
}

TEST_F(Loopback, ObserversMayStopTheTransportMidFrame) {
  // A server handler that stops hosting and a client handler that leaves, while more messages wait behind
  // the one that runs them.
  server->add_observer([&](On<FromClient<Ping>>, tw::ecs::Commands cmd) { cmd.remove_resource<ServerTransport>(); });
  client->add_observer([&](On<Pong>, tw::ecs::Commands cmd) { cmd.remove_resource<ClientTransport>(); });
  Entity e = sw().spawn(Replicated{}, Health{1}).id();
  ASSERT_TRUE(sync([&] { return on_client<Health>(e) != nullptr; }));
  for (std::uint32_t i = 0; i < 3; ++i) sw().write_message(ToClients<Pong>{SendMode::broadcast(), Pong{i, e}});
  ASSERT_TRUE(sync([&] { return !cw().contains_resource<ClientTransport>(); }));
  client->update();
  EXPECT_EQ(client_state(cw()), ClientState::Disconnected);
  // Reconnect and do the same on the server side.
  ASSERT_TRUE(join(*client, "127.0.0.1:" + std::to_string(port), 42));
  ASSERT_TRUE(sync([&] { return authorized() == 1; }));
  Entity cm = *mirror(*client, e);
  for (std::uint32_t i = 0; i < 3; ++i) cw().write_message(Ping{i, cm});
  ASSERT_TRUE(sync([&] { return !sw().contains_resource<ServerTransport>(); }));
  server->update();
  EXPECT_EQ(sw().query<const ConnectedClient&>().count(), 0u);
}

TEST_F(Loopback, DespawningTheConnectionEntityDisconnectsTheClient) {
  Entity conn = std::get<0>(*sw().query<Entity, const AuthorizedClient&>().single());
  sw().despawn(conn);
  ASSERT_TRUE(sync([&] { return client_state(cw()) == ClientState::Disconnected; }));
  EXPECT_EQ(cw().resource<ClientTransport>().client->disconnect_reason()->to_string(),
            "disconnected by server: removed by the server");
}

TEST_F(Loopback, ServerStopEndsTheClientsConnection) {
  std::vector<Entity> left;
  server->add_observer([&](On<tw::ecs::Remove, ConnectedClient> ev) { left.push_back(ev.entity()); });
  sw().remove_resource<ServerTransport>();
  ASSERT_TRUE(sync([&] { return client_state(cw()) == ClientState::Disconnected; }));
  client->update();
  EXPECT_EQ(cw().resource<tw::app::State<ClientState>>().get(), ClientState::Disconnected);
  EXPECT_EQ(left.size(), 1u);
  EXPECT_EQ(cw().resource<ServerEntityMap>().size(), 0u);
}

}  // namespace
