// Who runs the world, on every network state a copy goes through, and the one receiver of client requests.
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core_game/authority.hpp"
#include "core_game/game_modes.hpp"
#include "networking/joining.hpp"
#include "peer_app.hpp"
#include "replication/replication.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::app::App;
using tw::ecs::World;
using tw::replication::ClientState;
using tw::replication::FromClient;

// Calls is_authoritative with plain values, so no App or network is needed. The two middle columns
// must both be clear for the answer to be true: in the fourth row the state is Disconnected but
// the copy has joined, and in the last two the join is absent but the transport is in use.
TEST(Authority, OneRuleOverTheClientStateAndTheJoin) {
  struct Row {
    const char* copy;
    ClientState state;
    bool joined;
    bool authority;
  };
  const Row rows[] = {
      {"single player or host", ClientState::Disconnected, false, true},
      {"joining, handshake running", ClientState::Connecting, true, false},
      {"connected client", ClientState::Connected, true, false},
      {"connection lost, still in the game", ClientState::Disconnected, true, false},
      {"a transport without the join marker", ClientState::Connecting, false, false},
      {"a transport up without the join marker", ClientState::Connected, false, false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_authoritative(r.state, r.joined), r.authority) << r.copy;
}

// What each form of the rule said in one frame of a copy.
struct Seen {
  // A count, not a flag: authority_of compares it with 1, so a second run in the same frame would
  // be noticed too.
  int condition_frames = 0;
  bool param = false;
};

// The first system runs only while the authoritative() condition holds. The second has no
// condition and stores its Authority parameter, whether true or false. Both need Seen in the
// world.
std::unique_ptr<App> make_copy() {
  auto app = test::make_peer();
  app->init_resource<Seen>();
  app->add_systems(tw::app::Update,
                   tw::app::systems([](tw::ecs::ResMut<Seen> s) { ++s->condition_frames; }).run_if(authoritative()));
  app->add_systems(tw::app::Update, tw::app::systems([](tw::ecs::ResMut<Seen> s, Authority a) { s->param = bool(a); }));
  return app;
}

class NetworkStates : public ::testing::Test {
 protected:
  bool run_until(const std::function<bool()>& done) {
    // The limit is real time, while each round advances both games by 16 ms. done is asked after
    // the updates, so at least one round runs even if it already holds.
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      host->update(16ms);
      client->update(16ms);
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // One frame of the copy; the three forms of the rule must agree.
  bool authority_of(App& app) {
    // Without this reset condition_frames would add up over the calls; the host alone is asked
    // three times in one test.
    app.world().resource_mut<Seen>() = Seen{};
    app.update(16ms);
    const Seen& seen = app.world().resource<Seen>();
    // Read after the frame in which the two systems ran, so agreement needs a state that does not
    // change in between.
    const bool now = is_authoritative(app.world());
    EXPECT_EQ(seen.condition_frames == 1, now);
    EXPECT_EQ(seen.param, now);
    return now;
  }
  ClientState state() { return tw::replication::client_state(client->world()); }

  std::unique_ptr<App> host = make_copy();
  std::unique_ptr<App> client = make_copy();
};

TEST_F(NetworkStates, OnlyTheHostAndTheSinglePlayerGameAreTheAuthority) {
  EXPECT_TRUE(authority_of(*host)) << "single player";
  // The same trigger starts hosting here and ends it further down.
  host->world().trigger(ToggleServerRequest{false});
  host->update(16ms);
  ASSERT_TRUE(host->world().contains_resource<tw::replication::ServerTransport>());
  EXPECT_TRUE(authority_of(*host)) << "host";

  const auto port = host->world().resource<tw::replication::ServerTransport>().server->local_address().port();
  client->world().write_message(DirectConnectJoinRequest{"127.0.0.1", std::to_string(port)});
  // Only the client is updated until run_until below. The host cannot answer meanwhile, which
  // holds the client in Connecting for both checks.
  client->update(16ms);
  ASSERT_EQ(state(), ClientState::Connecting);
  EXPECT_FALSE(authority_of(*client)) << "connecting";

  ASSERT_TRUE(run_until([&] { return state() == ClientState::Connected; }));
  EXPECT_FALSE(authority_of(*client)) << "connected";
  EXPECT_TRUE(authority_of(*host)) << "host with a client";

  host->world().trigger(ToggleServerRequest{false});
  ASSERT_TRUE(run_until([&] { return client->world().contains_resource<ConnectionLost>(); }));
  EXPECT_FALSE(authority_of(*client)) << "connection lost, ConnectingClient not yet removed";

  // Only the marker changes here: the state was already Disconnected, so the copy moves from the
  // table's fourth row to its first.
  client->world().remove_resource<ConnectingClient>();  // as leaving the game does
  EXPECT_TRUE(authority_of(*client)) << "back from the game";
}

// ---- the receiver of client requests

struct Ping {
  int n = 0;
};
// One list for each handler form: pings for the one that takes the record, bare for the one that
// takes only the sender.
struct Received {
  std::vector<std::pair<ClientId, int>> pings;
  std::vector<ClientId> bare;
};

class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(tw::app::MinimalPlugins{});
    app.add_plugins(tw::replication::ReplicationPlugin{});
    app.init_resource<Received>();
    receive_client_requests<Ping>(
        app, [](World& w, ClientId from, const Ping& p) { w.resource_mut<Received>().pings.emplace_back(from, p.n); });
    receive_client_requests<Ping>(app,
                                  [](World& w, ClientId from) { w.resource_mut<Received>().bare.push_back(from); });
    app.update(0ms);
  }
  World& world() { return app.world(); }
  // A connection is only an entity here, with no transport behind it. The id is made from that
  // entity, so it can outlive it.
  ClientId connection(bool authorized) {
    auto e = world().spawn(tw::replication::ConnectedClient{});
    if (authorized) e.insert(tw::replication::AuthorizedClient{});
    return ClientId::from_entity(e.id());
  }
  void send(ClientId from, int n) {
    world().trigger(FromClient<Ping>{from, Ping{n}});
    app.update(16ms);
  }
  const Received& received() { return world().resource<Received>(); }

  App app;
};

TEST_F(Requests, ARequestFromAPlayerInTheGameReachesItsHandlerOnceWithItsSender) {
  const ClientId remote = connection(true);
  send(remote, 7);
  send(ClientId::server(), 8);
  using P = std::pair<ClientId, int>;
  EXPECT_EQ(received().pings, (std::vector<P>{{remote, 7}, {ClientId::server(), 8}}));
  EXPECT_EQ(received().bare, (std::vector<ClientId>{remote, ClientId::server()}));
}

TEST_F(Requests, ARequestFromNoPlayerOfTheGameIsDroppedWithAWarning) {
  // Authorized before it is despawned, so that its absence is the only ground for refusal.
  const ClientId gone = connection(true);
  world().despawn(*gone.entity());
  struct Case {
    const char* what;
    // A function, because two of the cases change the world and must do so only at their turn in
    // the loop.
    std::function<ClientId()> sender;
  };
  const Case cases[] = {
      {"an id that names no connection", [] { return ClientId{77}; }},
      {"a connection that has left", [&] { return gone; }},
      {"a connection before its protocol check", [&] { return connection(false); }},
      {"this copy's own player once it joined a host",
       [&] {
         // The marker stays in the world from here on, so this case has to come last. The same
         // sender is accepted in the test above, where the marker is absent.
         world().insert_resource(ConnectingClient{});
         return ClientId::server();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClientId sender = c.sender();
    // A new capture for each case, so the warning found below cannot come from an earlier one.
    tw::test::LogCapture log;
    send(sender, 1);
    EXPECT_TRUE(received().pings.empty());
    EXPECT_TRUE(received().bare.empty());
    EXPECT_NE(log.text().find("from " + sender.to_string() + ": not a player of this game"), std::string::npos)
        << log.text();
  }
}

}  // namespace
}  // namespace tarn
