// A host and a joining client in one process over UDP on 127.0.0.1: the client receives the host's singletons,
// grids and node references mapped to its own entities, and never rebuilds or marks anything itself.
#include <thread>

#include <gtest/gtest.h>

#include "core_game/game_modes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/power_plugin.hpp"
#include "game_state.hpp"
#include "net/transport.hpp"
#include "replication/replication.hpp"
#include "transform/transform.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
// Given to both the server's and the client's config, so the two ends speak under the same id.
constexpr std::uint64_t kProtocol = 0x706f'7765'72ull;

// Gives null both when the text does not parse and when the bind fails, and the error text is
// dropped, so callers assert on the pointer. Port 0 in the address lets the system choose a free
// port.
std::unique_ptr<tw::net::UdpSocket> bind_udp(const std::string& text) {
  std::string err;
  auto a = tw::net::Address::parse(text);
  return a ? tw::net::UdpSocket::bind(*a, err) : nullptr;
}

// Both peers get the same plug-ins, and the ConnectingClient resource is the only difference, so
// whatever the client leaves undone in the test follows from that resource or from its connection.
// It is inserted before the first update, so no frame of the client runs without it.
std::unique_ptr<tw::app::App> make_peer(bool joining) {
  auto app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{}, tw::replication::ReplicationPlugin{}, tw::transform::TransformPlugin{});
  app->insert_state(GameState::Menu);
  app->add_sub_state<GameMode>(GameState::Game);
  app->add_plugins(PowerPlugin{});
  if (joining) app->world().insert_resource(ConnectingClient{});
  return app;
}

class PowerReplication : public ::testing::Test {
 protected:
  // The order matters: the peers connect while still in the menu, then both enter Game, then
  // Global. The power plug-in therefore sees these entries on a client that is already connected.
  void SetUp() override {
    host = make_peer(false);
    client = make_peer(true);
    tw::net::ServerConfig scfg;
    scfg.protocol_id = kProtocol;
    auto ssock = bind_udp("127.0.0.1:0");
    ASSERT_TRUE(ssock);
    auto server = std::make_unique<tw::net::Server>(scfg, std::move(ssock));
    // The port was picked by the system at bind time, and it has to be read here because the
    // server is moved into the resource on the next line.
    const std::uint16_t port = server->local_address().port();
    host->insert_resource(tw::replication::ServerTransport{std::move(server)});
    tw::net::ClientConfig ccfg;
    ccfg.protocol_id = kProtocol;
    ccfg.client_id = 7;
    auto csock = bind_udp("127.0.0.1:0");
    ASSERT_TRUE(csock);
    client->insert_resource(tw::replication::ClientTransport{std::make_unique<tw::net::Client>(
        ccfg, std::move(csock), *tw::net::Address::parse("127.0.0.1:" + std::to_string(port)))});
    ASSERT_TRUE(pump([&] { return client_connected(); }));
    for (auto* app : {host.get(), client.get()}) {
      app->world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    }
    // A predicate that never holds turns pump into "run three frames"; its false result is
    // expected and ignored.
    pump([] { return false; }, 3);
    // GameMode is a sub-state of GameState::Game, so the mode is requested only after the frames
    // above have carried out the change to Game.
    for (auto* app : {host.get(), client.get()}) {
      app->world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
    }
    pump([] { return false; }, 3);
  }
  // A missing state resource counts as not connected, so this can be polled from the first frame.
  bool client_connected() {
    const auto* s = client->world().get_resource<tw::app::State<tw::replication::ClientState>>();
    return s && s->get() == tw::replication::ClientState::Connected;
  }
  // Frames of both peers until pred holds; bounded in frames and time.
  bool pump(const std::function<bool()>& pred, int max_frames = 500) {
    // The deadline uses real time while the apps advance 16 ms of simulated time per round, with
    // about 1 ms of sleep between rounds for the sockets. 500 rounds are thus 8 simulated seconds
    // but normally far less waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < max_frames && std::chrono::steady_clock::now() < deadline; ++i) {
      host->update(std::chrono::milliseconds(16));
      client->update(std::chrono::milliseconds(16));
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
  }
  // Empty until the client has received the entity, so tests wait for a value before they
  // dereference it.
  std::optional<Entity> mirror(Entity host_entity) {
    return client->world().resource<tw::replication::ServerEntityMap>().to_client(host_entity.to_bits());
  }
  template <class T>
  std::vector<Entity> with(tw::app::App& app) {
    std::vector<Entity> out;
    for (Entity e : app.world().query<Entity, tw::ecs::With<T>>()) out.push_back(e);
    return out;
  }
  // Spawned without a grid: the host's power plug-in has to assign one, and Replicated marks the
  // entity for sending to the client.
  Entity pole(glm::vec3 at) {
    return host->world()
        .spawn(tw::transform::Transform::from_translation(at), PowerGridNode{std::nullopt, 15.0f, 6.0f},
               tw::replication::Replicated{})
        .id();
  }

  // Members are destroyed in reverse order, so the client goes before the host it is connected to.
  std::unique_ptr<tw::app::App> host, client;
};

TEST_F(PowerReplication, ClientMirrorsTheHostsGrids) {
  ASSERT_EQ(with<PowerGridDirtySingleton>(*host).size(), 1u);
  const Entity a = pole({0, 0, 0});
  const Entity b = pole({10, 0, 0});
  // The node, its grid reference and the grid's data are checked separately, since the mapped
  // entity alone does not show that its components are there. The reads below dereference them
  // without further checks.
  ASSERT_TRUE(pump([&] {
    auto ma = mirror(a);
    if (!ma) return false;
    const auto* n = client->world().get<PowerGridNode>(*ma);
    return n && n->grid_id && client->world().get<PowerGrid>(*n->grid_id);
  }));
  const Entity host_grid = *host->world().get<PowerGridNode>(a)->grid_id;
  const Entity client_grid = *client->world().get<PowerGridNode>(*mirror(a))->grid_id;
  // An unmapped host grid gives an empty optional, which compares unequal to any entity, so this
  // also fails if the grid was never mapped.
  EXPECT_EQ(mirror(host_grid), client_grid) << "the node names the client's copy of the grid";
  EXPECT_TRUE(client->world().has<PowerGridMarker>(client_grid));
  const PowerGrid& g = *client->world().get<PowerGrid>(client_grid);
  EXPECT_EQ(g.nodes, (std::vector<Entity>{*mirror(a), *mirror(b)}));
  EXPECT_FALSE(g.volume_mesh.has_value());

  EXPECT_EQ(with<PowerGridDirtySingleton>(*client).size(), 1u) << "only the host's pair, no local one";
  ASSERT_EQ(with<PowerWireConnectionsSingleton>(*client).size(), 1u);
  ASSERT_TRUE(pump([&] {
    for (const auto& w : client->world().query<const PowerWireConnections&>())
      if (!w.connections.empty()) return true;
    return false;
  }));
  for (const auto& w : client->world().query<const PowerWireConnections&>()) {
    ASSERT_EQ(w.connections.size(), 1u);
    // Links store the lower entity first, and that order was decided with the host's ids. The
    // minimum is therefore taken before mapping, as the client's ids need not sort the same way.
    EXPECT_EQ(w.connections[0].from, *mirror(std::min(a, b)));
    EXPECT_EQ(w.connections[0].to, *mirror(std::max(a, b)));
  }

  // Replicated additions never mark the client's copy dirty, and the client never makes grids of its own.
  const Entity c = pole({20, 0, 0});
  ASSERT_TRUE(pump([&] { return mirror(c) && client->world().get<PowerGridNode>(*mirror(c))->grid_id; }));
  for (const auto& d : client->world().query<const PowerGridDirty&>()) EXPECT_FALSE(d.value);
  EXPECT_EQ(with<PowerGridMarker>(*client).size(), 1u);
}

}  // namespace
}  // namespace tarn
