// The game's replication over real UDP sockets on the loopback, host and clients as apps in one process, each
// with the game's own registrations (buildings, belts, power, the networking plug-in's records) and the host
// started through the networking plug-in: bytes and server CPU per tick with connected clients in a running
// factory. Frames run back to back; the "at 60 Hz" figures scale the frame counts. A client joining in the game
// with all its plug-ins is join_bench.cpp.
#include <time.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "../support/shipped_definitions.hpp"
#include "app/app.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/permissions.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/logistics_networks/logistics_networks_plugin.hpp"
#include "core_game/power/components.hpp"
#include "core_game/power/power_plugin.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "net/socket.hpp"
#include "net/transport.hpp"
#include "networking/hosting.hpp"
#include "networking/networking_plugin.hpp"
#include "replication/replication.hpp"
#include "src/core_game/item_logistics/test_registry.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::app::App;

const ItemRegistry& shipped_items() {
  static const ItemRegistry items = [] {
    ItemRegistry r;
    const auto raw = bench::load_shipped<ItemsData>(kRawResourceItemsPath);
    const auto tier1 = bench::load_shipped<ItemsData>(kTier1ItemsPath);
    populate_item_registry(r, &raw, &tier1, test::placeholder_item_assets());
    return r;
  }();
  return items;
}

// A headless copy of the game in Global mode: the building, belt, power and networking plug-ins with the
// shipped registries on flat ground, hosting on 127.0.0.1 at any free port when asked.
std::unique_ptr<App> make_peer() {
  static const bool quiet = [] {  // seventeen copies' start-up lines would bury the results
    tw::log::Settings s;
    s.filter.default_level = tw::log::Level::warn;
    tw::log::init(std::move(s));
    return true;
  }();
  (void)quiet;
  auto app = std::make_unique<App>();
  app->add_plugins(tw::app::MinimalPlugins{});
  app->init_state<GameState>();
  app->add_sub_state<GameMode>(GameState::Game);
  app->add_plugins(BuildingManagement{}, ItemLogistics{}, PowerPlugin{}, NetworkingPlugin{false});
  auto& w = app->world();
  const auto& shipped = bench::ShippedDefinitions::get();
  populate_building_registry(w.resource_mut<BuildingRegistry>(), shipped.building_files());
  w.insert_resource(ItemRegistry(shipped_items()));
  w.insert_resource(RecipeRegistry(shipped.recipes));
  w.insert_resource(ExtractionLocations{});
  w.insert_resource(SupportRayCast{[](glm::vec3 o, glm::vec3, float, std::uint32_t) -> std::optional<float> {
    return o.y;  // flat ground at height 0
  }});
  SettingsGlobal s;
  s.multiplayer.server.bind_ip = "127.0.0.1";
  s.multiplayer.server.bind_port = 0;
  w.insert_resource(std::move(s));
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  app->update(0ms);
  w.resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
  app->update(0ms);
  return app;
}

void frame(App& app) { app.update(16ms); }

void place(tw::ecs::World& w, BuildingType kind, glm::ivec3 anchor) {
  const BuildingDefinition* def = w.resource<BuildingRegistry>().definition(kind);
  const auto r =
      spawn_building(w, {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false});
  if (!std::holds_alternative<tw::ecs::Entity>(r))
    throw std::runtime_error("factory layout: " + std::get<BuildingSpawnError>(r).message());
}

// One block of 50 buildings on 16 × 16 cells: two generators, a pole that reaches every furnace, nine furnaces
// smelting iron, and 38 straight belts in three lines. Poles of neighbouring blocks may share furnaces, so a
// grid gets more than its own nine; two generators keep every grid below its capacity.
constexpr int kBlockBuildings = 50;
constexpr int kBlockSize = 16;

void place_block(tw::ecs::World& w, glm::ivec3 o) {
  place(w, BuildingType::Generator, o);
  place(w, BuildingType::Generator, o + glm::ivec3(9, 0, 0));
  place(w, BuildingType::PowerPole, o + glm::ivec3(7, 0, 3));
  for (int i = 0; i < 9; ++i) place(w, BuildingType::Furnace, o + glm::ivec3((i % 5) * 3, 0, 4 + (i / 5) * 4));
  for (int x = 0; x < kBlockSize; ++x) place(w, BuildingType::BeltStraightLevel0, o + glm::ivec3(x, 0, 12));
  for (int x = 0; x < kBlockSize; ++x) place(w, BuildingType::BeltStraightLevel0, o + glm::ivec3(x, 0, 14));
  for (int x = 0; x < 6; ++x) place(w, BuildingType::BeltStraightLevel0, o + glm::ivec3(x, 0, 13));
}

// Feeds every furnace ore and empties its output, as belts would.
void feed_furnaces(tw::ecs::World& w) {
  for (auto [prod, in, out] : w.query<MachineProduction&, BeltInputBuffer&, BeltOutputBuffer&>()) {
    prod.selected_recipe_id = GivenRecipe::SmeltIronIngot;
    if (in.quantity < 8) in = {ItemType::IronOre, 64};
    if (out.quantity > 0) out = {};
  }
}

// A host running `buildings` buildings (whole blocks), its server started by the networking plug-in.
std::unique_ptr<App> make_host(int buildings) {
  auto host = make_peer();
  auto& w = host->world();
  const int blocks = buildings / kBlockBuildings;
  for (int b = 0; b < blocks; ++b) place_block(w, glm::ivec3((b % 20) * kBlockSize, 0, (b / 20) * kBlockSize));
  feed_furnaces(w);
  w.trigger(ToggleServerRequest{false});
  frame(*host);
  if (!w.contains_resource<tw::replication::ServerTransport>()) throw std::runtime_error("the host did not start");
  return host;
}

std::uint16_t port_of(App& host) {
  return host.world().resource<tw::replication::ServerTransport>().server->local_address().port();
}

// Connects a peer to the host from `local_ip`, with the transport settings of joining by address: the host
// takes four connections per address, so sixteen clients come from four loopback addresses.
void connect_from(App& client, const std::string& local_ip, std::uint16_t port, std::uint64_t id) {
  std::string err;
  auto socket = tw::net::UdpSocket::bind(*tw::net::Address::parse(local_ip + ":0"), err);
  if (!socket) throw std::runtime_error("bind " + local_ip + ": " + err);
  tw::net::ClientConfig cc;
  cc.protocol_id = kNetcodeProtocolId;
  cc.client_id = id;
  cc.connection.bytes_per_tick = kBytesPerTick;
  cc.timeout = kPeerTimeout;
  auto& w = client.world();
  w.insert_resource(tw::replication::ClientTransport{std::make_unique<tw::net::Client>(
      cc, std::move(socket), *tw::net::Address::parse("127.0.0.1:" + std::to_string(port)))});
  w.insert_resource(ConnectingClient{});
  w.resource_mut<ClientConnectionState>() = ClientConnectionState{ClientConnectionState::Phase::Connecting, {}};
}

std::size_t buildings_held(App& app) { return app.world().query<const Building&>().count(); }

std::uint64_t updates_sent(App& host) {
  return host.world().resource<tw::replication::ReplicationStats>().updates_sent;
}

// Every update the host sent has been applied: the clients hold the host's current world.
bool caught_up(App& host, const std::vector<std::unique_ptr<App>>& clients) {
  std::uint64_t applied = 0;
  for (const auto& c : clients) applied += c->world().resource<tw::replication::ReplicationStats>().updates_applied;
  return applied == updates_sent(host);
}

std::uint64_t bytes_to_clients(App& host) {
  const auto& srv = *host.world().resource<tw::replication::ServerTransport>().server;
  std::uint64_t n = 0;
  for (auto id : srv.clients()) n += srv.stats(id)->bytes_sent;
  return n;
}

std::uint64_t bytes_from_clients(const std::vector<std::unique_ptr<App>>& clients) {
  std::uint64_t n = 0;
  for (const auto& c : clients)
    if (const auto* t = c->world().get_resource<tw::replication::ClientTransport>()) n += t->client->stats().bytes_sent;
  return n;
}

// CPU time of the calling thread: the host's frame alone, whatever the clients' frames around it cost.
double thread_cpu_secs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Steady state: `clients` clients connected to a host whose furnaces smelt and whose grids are powered. One
// iteration is one server tick, timed alone; the clients' frames run untimed between ticks.
void BM_ServerTick(benchmark::State& state) {
  const int n_clients = int(state.range(0));
  const int n_buildings = int(state.range(1));
  auto host = make_host(n_buildings);
  const auto port = port_of(*host);
  const auto total = buildings_held(*host);
  std::vector<std::unique_ptr<App>> clients;
  for (int i = 0; i < n_clients; ++i) {
    clients.push_back(make_peer());
    connect_from(*clients.back(), "127.0.0." + std::to_string(2 + i / 4), port, 1000 + std::uint64_t(i));
  }
  auto all_frame = [&] {
    frame(*host);
    for (auto& c : clients) frame(*c);
  };
  const auto synced = [&] {
    for (auto& c : clients)
      if (buildings_held(*c) < total) return false;
    return caught_up(*host, clients);
  };
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!synced() && std::chrono::steady_clock::now() < deadline) all_frame();
  if (!synced()) {
    state.SkipWithError("the clients never caught up with the factory");
    return;
  }
  auto& hw = host->world();
  std::size_t powered = 0;
  for (const auto& c : hw.query<const PowerConsumer&>()) powered += c.powered ? 1 : 0;

  const std::uint64_t down0 = bytes_to_clients(*host), up0 = bytes_from_clients(clients);
  std::uint64_t ticks = 0;
  double host_cpu = 0;
  for (auto _ : state) {
    if (++ticks % 300 == 0) feed_furnaces(hw);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_secs();
    frame(*host);
    host_cpu += thread_cpu_secs() - c0;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    for (auto& c : clients) frame(*c);
  }
  const double t = double(ticks);
  state.counters["host_cpu_us_per_tick"] = host_cpu / t * 1e6;
  const double down = double(bytes_to_clients(*host) - down0) / t;
  const double up = double(bytes_from_clients(clients) - up0) / t;
  state.counters["buildings"] = double(total);
  state.counters["powered_machines"] = double(powered);
  state.counters["down_B_per_tick"] = down;
  state.counters["down_B_per_client_tick"] = n_clients ? down / n_clients : 0;
  state.counters["up_B_per_tick"] = up;
  state.counters["down_kB_s_at_60Hz"] = down * 60 / 1000;
}
BENCHMARK(BM_ServerTick)
    ->ArgNames({"clients", "buildings"})
    ->Args({16, 10000})
    ->Args({1, 10000})
    ->Args({0, 10000})
    ->Args({16, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
