// Hosting and joining through the networking plug-in: two apps in one process over UDP on the loopback, the
// host toggled by ToggleServerRequest, the client joining with a DirectConnectJoinRequest.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core_game/game_modes.hpp"
#include "game_state.hpp"
#include "net/socket.hpp"
#include "networking/hosting.hpp"
#include "networking/joining.hpp"
#include "networking/networking_plugin.hpp"
#include "replication/conditions.hpp"
#include "replication/replication.hpp"
#include "support/log_capture.hpp"
#include "transform/transform.hpp"

namespace tarn {
namespace {

using Phase = ClientConnectionState::Phase;

// Counts the updates in which the gated system below ran. Each app holds its own copy in its
// world, so host and client can be compared frame for frame.
struct SimulatedFrames {
  int count = 0;
};

// Builds one headless copy with its own world, settings and networking plug-in. Nothing hosts or
// joins yet: hosting starts with toggle() and joining with join(). A bind_ip that is no address is
// accepted here and shows up only when hosting is tried, which ABadAddressOrABusyPortStartsNothing
// uses.
std::unique_ptr<tw::app::App> make_peer(const std::string& bind_ip) {
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{});
  app->init_state<GameState>();
  app->add_plugins(NetworkingPlugin{false});
  SettingsGlobal s;
  s.multiplayer.server.bind_ip = bind_ip;
  s.multiplayer.server.bind_port = 0;  // any free port; the test reads it back
  app->insert_resource(std::move(s));
  // A stand-in for the simulation the host's replication drives: it counts the frames it ran in.
  app->init_resource<SimulatedFrames>();
  // The condition is negated: the system runs in an app that is alone or hosting and pauses while
  // this app is a connected client. That is the rule the game's own simulation has to follow, or a
  // client would simulate on top of the state it receives.
  app->add_systems(tw::app::Update, tw::app::systems([](tw::ecs::ResMut<SimulatedFrames> f) {
                                      ++f->count;
                                    }).run_if(!tw::replication::client_connected()));
  // One frame with no time passing, so that a test starts with an app that has already run once.
  // The counter may be above zero by then, so tests compare it with a recorded value and not with
  // a fixed number.
  app->update(std::chrono::milliseconds(0));
  return app;
}

// Hosting is judged by the transport resource being present in the world, which is what starting
// inserts and stopping removes.
bool running(tw::app::App& app) { return app.world().contains_resource<tw::replication::ServerTransport>(); }
// Asks the bound socket for its port, since the setting asked for port 0. Call it only while
// running() holds, as it goes through the server transport.
std::uint16_t port_of(tw::app::App& app) {
  return app.world().resource<tw::replication::ServerTransport>().server->local_address().port();
}
// Returns a reference into the app's world. The wait conditions call it again in each round and so
// see the current phase.
const ClientConnectionState& state(tw::app::App& app) { return app.world().resource<ClientConnectionState>(); }

// The same request starts a host that is down and stops one that is up, so a caller has to know
// which state it is in. The update that follows lets the effect be checked straight after the
// call.
void toggle(tw::app::App& app, bool announce) {
  app.world().trigger(ToggleServerRequest{announce});
  app.update(std::chrono::milliseconds(16));
}

// This only queues the message; nothing is resolved or connected until the client's next update.
// The port is text, as a player would type it, which lets a test pass one that is no number.
void join(tw::app::App& app, std::string host, std::string port) {
  app.world().write_message(DirectConnectJoinRequest{std::move(host), std::move(port)});
}

// Runs a then b for one frame each, then asks done, so at least one round happens even if the
// condition already holds. App time advances 16 ms per round while the real pause is about 1 ms,
// so the 20 s limit is wall time and not game time. False means the limit passed.
bool pump(tw::app::App& a, tw::app::App& b, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    a.update(std::chrono::milliseconds(16));
    b.update(std::chrono::milliseconds(16));
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The parameter is the address to bind and the text to join with. They differ for IPv6, where the
// bind setting takes the bare address and the join text needs brackets.
class HostAndJoin : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// Follows one connection through its whole life: hosting, handshake, the id from the host, the
// paused simulation, and the return to Idle when the host stops.
TEST_P(HostAndJoin, AClientJoinsLearnsItsIdAndSeesTheHostStop) {
  const auto [bind_ip, host_text] = GetParam();
  auto host = make_peer(bind_ip);
  auto client = make_peer(bind_ip);
  toggle(*host, false);
  ASSERT_TRUE(running(*host));
  join(*client, host_text, std::to_string(port_of(*host)));
  ASSERT_TRUE(pump(*host, *client, [&] { return state(*client).phase == Phase::Connected; }));
  // The join marker outlasts the handshake: it is still there at Connected, while the client has
  // not yet been sent into the game.
  EXPECT_TRUE(client->world().contains_resource<ConnectingClient>());
  // The id is sent by the host and may arrive some rounds after Connected, so it gets a wait of
  // its own.
  ASSERT_TRUE(pump(*host, *client, [&] { return client->world().contains_resource<LocalClientId>(); }));
  // The id is the client's connection entity on the host.
  std::vector<std::uint64_t> connections;
  for (auto e : host->world().query<tw::ecs::Entity, tw::ecs::With<tw::replication::AuthorizedClient>>())
    connections.push_back(e.to_bits());
  // Exactly one connection must exist before the first element is read in the comparison below.
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(client->world().resource<LocalClientId>().id.id, connections[0]);

  // Gated simulation stops on the connected client only.
  const int client_frames = client->world().resource<SimulatedFrames>().count;
  // Both counts are taken between rounds, so the differences below come from the five rounds
  // alone.
  const int host_frames = host->world().resource<SimulatedFrames>().count;
  // The condition is true at once, so each call is exactly one frame for each app. Five calls give
  // the host five more counted frames and the connected client none.
  for (int i = 0; i < 5; ++i) pump(*host, *client, [] { return true; });
  EXPECT_EQ(client->world().resource<SimulatedFrames>().count, client_frames);
  EXPECT_EQ(host->world().resource<SimulatedFrames>().count, host_frames + 5);

  toggle(*host, false);
  EXPECT_FALSE(running(*host));
  // A host that stops takes the client to Idle, not to Failed, which is kept for attempts that did
  // not succeed.
  ASSERT_TRUE(pump(*host, *client, [&] { return state(*client).phase == Phase::Idle; }));
  EXPECT_FALSE(client->world().contains_resource<tw::replication::ClientTransport>());
  // The wait may end in the very frame that closed the connection, with the gate still shut for
  // that frame. One more frame gives the counter its chance to move.
  client->update(std::chrono::milliseconds(16));
  EXPECT_GT(client->world().resource<SimulatedFrames>().count, client_frames) << "alone again, it simulates";
}

INSTANTIATE_TEST_SUITE_P(Loopback, HostAndJoin,
                         ::testing::Values(std::pair{"127.0.0.1", "127.0.0.1"}, std::pair{"::1", "[::1]"}));

// Reads the state in force. A value set through NextState shows here only after the app has been
// updated.
GameState game_state(tw::app::App& app) { return app.world().resource<tw::app::State<GameState>>().get(); }
// Counts connections as the host sees them, one entity for each connected client.
std::size_t connections_on(tw::app::App& host) {
  return host.world().query<tw::ecs::Entity, tw::ecs::With<tw::replication::ConnectedClient>>().count();
}
// Counts the replicated entities in a client's world. The tests spawn such entities on the host
// only, so on a client the number is what has arrived and is still kept.
std::size_t received_on(tw::app::App& client) {
  return client.world().query<tw::ecs::Entity, tw::ecs::With<tw::replication::Replicated>>().count();
}

// A host and a client that has entered the game over the loopback and received the host's one entity.
struct PlayingClient {
  std::unique_ptr<tw::app::App> host = make_peer("127.0.0.1");
  std::unique_ptr<tw::app::App> client = make_peer("127.0.0.1");

  // Returns false instead of asserting, because gtest's fatal assertions work only in functions
  // returning void; callers wrap it in ASSERT_TRUE. The entity is spawned before the host starts,
  // so the client gets it as existing state and not as a later change.
  bool start() {
    host->world().spawn(tw::transform::Transform::from_xyz(1, 2, 3), tw::replication::Replicated{});
    toggle(*host, false);
    join(*client, "127.0.0.1", std::to_string(port_of(*host)));
    if (!pump(*host, *client, [&] { return state(*client).phase == Phase::Connected; })) return false;
    // The game is entered only once the phase is Connected. Entering without a connection makes
    // the copy a single player with the server's id, as
    // EnteringAGameAsSinglePlayerSetsTheServersId shows.
    client->world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    // The three conditions settle in different rounds: the client's state change, the host's count
    // and the arrival of the entity. Waiting for them together gives each test the same starting
    // point.
    return pump(*host, *client, [&] {
      return game_state(*client) == GameState::Game && connections_on(*host) == 1 && received_on(*client) == 1;
    });
  }
};

// Here the client is in the game when the host stops, so losing the connection must also take it
// back to the menu and leave a reason behind for the player.
TEST(Joining, AClientWhoseHostStopsLeavesTheGameWithTheReason) {
  PlayingClient p;
  ASSERT_TRUE(p.start());
  toggle(*p.host, false);
  ASSERT_TRUE(pump(*p.host, *p.client, [&] { return game_state(*p.client) == GameState::Menu; }));
  // Fetched as a pointer, so a missing resource fails the next assertion instead of being read.
  const auto* lost = p.client->world().get_resource<ConnectionLost>();
  ASSERT_NE(lost, nullptr);
  EXPECT_NE(lost->reason.find("disconnected by server"), std::string::npos) << lost->reason;
  EXPECT_FALSE(p.client->world().contains_resource<tw::replication::ClientTransport>());
  EXPECT_EQ(received_on(*p.client), 0u) << "the host's world does not stay behind";
}

// The client asks for nothing but the change of state; leaving the game is what ends the
// connection.
TEST(Joining, AClientLeavingTheGameEndsItsConnectionAndTheHostPlaysOn) {
  PlayingClient p;
  ASSERT_TRUE(p.start());
  p.client->world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  // The wait is on the host's side, which proves that the host learned of the departure. The
  // client's own cleanup is checked after it.
  ASSERT_TRUE(pump(*p.host, *p.client, [&] { return connections_on(*p.host) == 0; })) << "the host saw it go";
  EXPECT_FALSE(p.client->world().contains_resource<tw::replication::ClientTransport>());
  EXPECT_FALSE(p.client->world().contains_resource<ConnectionLost>()) << "leaving on purpose is no lost connection";
  EXPECT_TRUE(running(*p.host));
  EXPECT_EQ(received_on(*p.client), 0u);
}

// Every app one frame per round until `done` (at most 20 s).
bool pump_all(const std::vector<tw::app::App*>& apps, const std::function<bool()>& done) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < deadline;) {
    // The apps run in list order. The tests put the host first, so it has its frame before the
    // clients in each round.
    for (tw::app::App* a : apps) a->update(std::chrono::milliseconds(16));
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Joining, ClientsJoinAndLeaveMidGameWhileTheOthersPlayOn) {
  tw::test::LogCapture logs;
  auto host = make_peer("127.0.0.1");
  host->world().spawn(tw::transform::Transform::from_xyz(1, 2, 3), tw::replication::Replicated{});
  toggle(*host, false);
  // The apps are held by pointer, so growing this vector does not move them. The raw pointers in
  // apps and the references returned by enter stay valid as more clients join.
  std::vector<std::unique_ptr<tw::app::App>> clients;
  std::vector<tw::app::App*> apps{host.get()};
  // Adds one client and brings it into the game while the others keep running. It uses EXPECT
  // because a lambda returning a reference cannot hold ASSERT. At least one entity is awaited, not
  // an exact number, so it also works after the host has spawned more.
  const auto enter = [&]() -> tw::app::App& {
    auto& c = *clients.emplace_back(make_peer("127.0.0.1"));
    // The newcomer must be in the list before the first wait, or it would get no frames and could
    // not connect.
    apps.push_back(&c);
    join(c, "127.0.0.1", std::to_string(port_of(*host)));
    EXPECT_TRUE(pump_all(apps, [&] { return state(c).phase == Phase::Connected; }));
    c.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    EXPECT_TRUE(pump_all(apps, [&] { return game_state(c) == GameState::Game && received_on(c) >= 1; }));
    return c;
  };
  tw::app::App& first = enter();
  tw::app::App& second = enter();
  tw::app::App& third = enter();
  ASSERT_EQ(connections_on(*host), 3u);

  // The second client leaves but stays in apps, so it goes on getting frames. The check below that
  // it holds nothing is therefore made on a running copy.
  second.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  ASSERT_TRUE(pump_all(apps, [&] { return connections_on(*host) == 2; }));
  EXPECT_EQ(logs.text().find(") disconnected"), std::string::npos) << "a client that held nothing leaves no line";
  tw::app::App& fourth = enter();
  // Three joined, one left and one joined, so the count is back at three: the first, third and
  // fourth.
  ASSERT_EQ(connections_on(*host), 3u);

  // The world goes on for those still in it, the fourth included, and not for the one who left.
  host->world().spawn(tw::transform::Transform::from_xyz(4, 5, 6), tw::replication::Replicated{});
  // Two is the entity from the start plus the one just spawned. The fourth joined after the first
  // entity existed and must still hold both.
  ASSERT_TRUE(
      pump_all(apps, [&] { return received_on(first) == 2 && received_on(third) == 2 && received_on(fourth) == 2; }));
  EXPECT_EQ(received_on(second), 0u);
  for (tw::app::App* c : {&first, &third, &fourth}) EXPECT_EQ(state(*c).phase, Phase::Connected);
  EXPECT_TRUE(running(*host));
}

// Two players pressing Join at the same moment: the host takes both, as their ids differ.
TEST(Joining, ClientsJoiningInTheSameMomentAreBothAccepted) {
  auto host = make_peer("127.0.0.1");
  toggle(*host, false);
  auto first = make_peer("127.0.0.1"), second = make_peer("127.0.0.1");
  const DirectConnectJoinRequest request{"127.0.0.1", std::to_string(port_of(*host))};
  // Called directly on the worlds, with no message and no update in between, so the two attempts
  // start as close together as one thread allows.
  join_by_address(first->world(), request);
  join_by_address(second->world(), request);
  // If one client is refused, the host's count stays below two and the wait runs out; the failure
  // texts of both are then printed.
  ASSERT_TRUE(pump_all({host.get(), first.get(), second.get()},
                       [&] {
                         return state(*first).phase != Phase::Connecting && state(*second).phase != Phase::Connecting &&
                                connections_on(*host) == 2;
                       }))
      << "first " << state(*first).failure << ", second " << state(*second).failure;
  EXPECT_EQ(state(*first).phase, Phase::Connected);
  EXPECT_EQ(state(*second).phase, Phase::Connected);
}

TEST(Joining, AddressesThatDoNotResolveFailWithTheResolversReason) {
  tw::test::LogCapture logs;
  // The three cases are an IPv6 address without its brackets, a port above 65535 and a port that
  // is no number.
  for (const auto& [host, port] : std::vector<std::pair<std::string, std::string>>{
           {"::1", "6000"}, {"127.0.0.1", "70000"}, {"127.0.0.1", "six"}}) {
    auto app = make_peer("127.0.0.1");
    join(*app, host, port);
    // One frame is enough, as these addresses are turned down before anything goes over the
    // network.
    app->update(std::chrono::milliseconds(16));
    EXPECT_EQ(state(*app).phase, Phase::Failed) << host << ":" << port;
    EXPECT_FALSE(state(*app).failure.empty());
    EXPECT_FALSE(app->world().contains_resource<tw::replication::ClientTransport>());
  }
  // Host and port are joined by a colon in the message, so the unbracketed IPv6 address runs
  // straight into its port.
  EXPECT_NE(logs.text().find("Failed to resolve address ::1:6000"), std::string::npos);
}

// The join marker goes with the transport, or the next New Game would wait for a host's world that never comes.
TEST(Joining, ARefusedHandshakeFailsAndDropsTheTransportAndTheJoinMarker) {
  // A plain transport with another protocol id refuses the client.
  std::string err;
  auto sock = tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
  ASSERT_TRUE(sock);
  tw::net::ServerConfig cfg;
  // Peers must agree on the protocol id. One off is enough for the handshake to be refused while
  // the server can still be reached.
  cfg.protocol_id = kNetcodeProtocolId + 1;
  tw::net::Server other(cfg, std::move(sock));
  auto client = make_peer("127.0.0.1");
  join(*client, "127.0.0.1", std::to_string(other.local_address().port()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop is written out because the other side is a bare transport and not an app, so pump()
  // cannot drive it. The server has to be updated and its packets sent in each round, or the
  // client would get no answer.
  while (state(*client).phase != Phase::Failed && std::chrono::steady_clock::now() < deadline) {
    other.update();
    other.send_packets();
    client->update(std::chrono::milliseconds(16));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(state(*client).phase, Phase::Failed);
  EXPECT_FALSE(client->world().contains_resource<tw::replication::ClientTransport>());
  EXPECT_FALSE(client->world().contains_resource<ConnectingClient>());
}

// Covers two ways for a start to fail: bind_ip is not an address, or the port is taken. In both,
// no transport may be left behind and the log must name the cause.
TEST(Hosting, ABadAddressOrABusyPortStartsNothing) {
  tw::test::LogCapture logs;
  auto bad = make_peer("not-an-ip");
  toggle(*bad, true);
  EXPECT_FALSE(running(*bad));
  std::string err;
  // Keeps a port occupied until the test ends. The host is then pointed at that same port, so its
  // bind has to fail.
  auto holder = tw::net::UdpSocket::bind(*tw::net::Address::parse("127.0.0.1:0"), err);
  ASSERT_TRUE(holder);
  auto busy = make_peer("127.0.0.1");
  busy->world().resource_mut<SettingsGlobal>().multiplayer.server.bind_port = holder->local_address().port();
  toggle(*busy, false);
  EXPECT_FALSE(running(*busy));
  const std::string text = logs.text();
  EXPECT_NE(text.find("config.toml: multiplayer.server.bind_ip invalid (got \"not-an-ip\")"), std::string::npos);
  EXPECT_NE(text.find("start_server: failed to bind UDP socket: "), std::string::npos);
}

// No mDNS service is given to this app. A request with the flag set starts the host, the same
// request again leaves it running, and one without the flag stops it.
TEST(Hosting, WithoutADaemonTheFlagStartsButCannotStop) {
  auto app = make_peer("127.0.0.1");
  toggle(*app, true);
  EXPECT_TRUE(running(*app));
  toggle(*app, true);
  EXPECT_TRUE(running(*app));
  toggle(*app, false);
  EXPECT_FALSE(running(*app));
}

// With neither a host nor a join, entering the game gives the player the server's own id, so code
// that looks up the local player works the same alone as when connected.
TEST(Hosting, EnteringAGameAsSinglePlayerSetsTheServersId) {
  auto app = make_peer("127.0.0.1");
  app->world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  app->update(std::chrono::milliseconds(16));
  ASSERT_TRUE(app->world().contains_resource<LocalClientId>());
  EXPECT_EQ(app->world().resource<LocalClientId>().id, SerializableClientId::server());
}

// The label drops every trailing .local and falls back to a fixed name when there is none or it is
// not valid UTF-8, as with the byte 0xff.
TEST(Hosting, HostLabelAndInstanceName) {
  EXPECT_EQ(host_label_from("studio.local"), "studio");
  EXPECT_EQ(host_label_from("studio.local.local"), "studio");
  EXPECT_EQ(host_label_from(std::nullopt), "tarnwright-server");
  EXPECT_EQ(host_label_from(std::string("bad\xff")), "tarnwright-server");
  // The suffix is four lowercase hex digits with leading zeros kept, so 0x0a3f becomes 0a3f.
  EXPECT_EQ(mdns_instance_name("kitchen-pc", 0x0a3f), "kitchen-pc-0a3f");
  const std::string forty(40, 'h');
  // The label is cut to 32 characters before the suffix is added: forty letters leave 32, followed
  // by -beef.
  EXPECT_EQ(mdns_instance_name(forty, 0xBEEF), std::string(32, 'h') + "-beef");
  EXPECT_EQ(mdns_instance_name("\xc3\xa4" + forty, 1).substr(0, 2), "\xc3\xa4");  // counted in characters
}

}  // namespace
}  // namespace tarn
