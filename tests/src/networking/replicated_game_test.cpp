// A host and a joining client with the building layer, over UDP on the loopback: the client receives the
// tier-1 core with its storage, crafts at it through the server under its own id, and its departure refunds
// what the craft had taken; a stack it moves into a machine's belt buffer is applied by the host and comes back
// through replication.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "core_game/building_management/production.hpp"
#include "core_game/building_management/tier1_core.hpp"
#include "core_game/power/grid_evaluation.hpp"
#include "core_game/power/power_plugin.hpp"
#include "networking/hosting.hpp"
#include "networking/networking_plugin.hpp"
#include "replication/replication.hpp"
#include "src/core_game/building_management/building_test_world.hpp"
#include "transform/transform.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::ecs::Entity;

std::unique_ptr<tw::app::App> make_peer(const std::function<void(tw::app::App&)>& more = {}) {
  auto app = test::make_building_app(nullptr, more);
  app->add_plugins(NetworkingPlugin{false});
  SettingsGlobal s;
  s.multiplayer.server.bind_ip = "127.0.0.1";
  s.multiplayer.server.bind_port = 0;
  app->insert_resource(std::move(s));
  app->update(0ms);
  return app;
}

bool pump(tw::app::App& a, tw::app::App& b, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    a.update(16ms);
    b.update(16ms);
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

Entity place(tw::ecs::World& w, BuildingType kind, glm::ivec3 anchor) {
  const BuildingDefinition* def = w.resource<BuildingRegistry>().definition(kind);
  return std::get<Entity>(
      spawn_building(w, {anchor, footprint_centre(*def, anchor, BuildingRotation::Degrees0), kind, 0, false, false}));
}

// Starts hosting and joins the client to it; returns once the client holds its id and the host's `building`.
void host_and_join(tw::app::App& host, tw::app::App& client, Entity building) {
  auto& hw = host.world();
  hw.trigger(ToggleServerRequest{false});
  host.update(16ms);
  const std::uint16_t port = hw.resource<tw::replication::ServerTransport>().server->local_address().port();
  auto& cw = client.world();
  cw.write_message(DirectConnectJoinRequest{"127.0.0.1", std::to_string(port)});
  ASSERT_TRUE(pump(host, client, [&] {
    const auto m = cw.resource<tw::replication::ServerEntityMap>().to_client(building.to_bits());
    return m && cw.contains(*m) && cw.contains_resource<LocalClientId>();
  }));
}

Entity client_copy(tw::app::App& client, Entity host_entity) {
  return *client.world().resource<tw::replication::ServerEntityMap>().to_client(host_entity.to_bits());
}

TEST(ReplicatedGame, AClientCraftsAtTheHostsCoreAndItsDepartureRefundsIt) {
  auto host = make_peer();
  auto& hw = host->world();
  const Entity core = place(hw, BuildingType::Tier1Core, {256, 2, 256});
  host->update(16ms);
  auto& inv = hw.get_mut<Tier1CoreInventory>(core)->inner;
  inv.slots.assign(16, std::nullopt);
  inv.slots[0] = ItemStack{ItemType::IronOre, 5};
  for (auto& p : hw.query<RecipePermissions&>()) p.recipes.insert(GivenRecipe::HandcraftIronIngot);

  auto client = make_peer();
  auto& cw = client->world();
  host_and_join(*host, *client, core);
  const Entity copy = client_copy(*client, core);
  ASSERT_TRUE(pump(*host, *client, [&] { return cw.has<Tier1CoreInventory>(copy); }));
  EXPECT_EQ(cw.get<Building>(copy)->kind, BuildingType::Tier1Core);
  EXPECT_EQ(cw.get<GridAnchor>(copy)->cell, glm::ivec3(256, 2, 256));
  EXPECT_EQ(cw.get<Tier1CoreInventory>(copy)->inner, hw.get<Tier1CoreInventory>(core)->inner);
  const std::uint64_t me = *cw.resource<LocalClientId>().id.id;

  cw.write_message(StartTier1CoreCraftRequest{GivenRecipe::HandcraftIronIngot});
  ASSERT_TRUE(pump(*host, *client,
                   [&] { return cw.get<Tier1CoreCrafters>(copy)->sessions.contains(SerializableClientId{me}); }));
  EXPECT_EQ(hw.get<Tier1CoreInventory>(core)->inner.slots[0], (ItemStack{ItemType::IronOre, 3}));
  EXPECT_EQ(cw.get<Tier1CoreInventory>(copy)->inner, hw.get<Tier1CoreInventory>(core)->inner);

  cw.remove_resource<tw::replication::ClientTransport>();  // the client leaves
  ASSERT_TRUE(pump(*host, *client, [&] { return hw.get<Tier1CoreCrafters>(core)->sessions.empty(); }));
  EXPECT_EQ(hw.get<Tier1CoreInventory>(core)->inner.slots[0], (ItemStack{ItemType::IronOre, 5}));
}

// A joining copy can enter stage two before the host's permission sets have arrived; it must not wait forever.
TEST(ReplicatedGame, AClientInStageTwoBeforeThePermissionsArriveStillFinishesThem) {
  auto host = make_peer();
  auto client = make_peer();
  auto& cw = client->world();
  std::vector<Entity> own;
  for (Entity e : cw.query<Entity, tw::ecs::With<BuildPermissionsSingleton>>()) own.push_back(e);
  for (Entity e : cw.query<Entity, tw::ecs::With<RecipePermissionsSingleton>>()) own.push_back(e);
  for (Entity e : own) cw.despawn(e);
  cw.resource_mut<StageTwoActivities>().clear();
  host->world().trigger(ToggleServerRequest{false});
  host->update(16ms);
  const auto port = host->world().resource<tw::replication::ServerTransport>().server->local_address().port();
  cw.write_message(DirectConnectJoinRequest{"127.0.0.1", std::to_string(port)});
  client->update(16ms);
  cw.resource_mut<tw::app::NextState<GameMode>>().set(GameMode::StageTwoLoading);
  client->update(16ms);
  ASSERT_EQ(cw.resource<tw::app::State<GameMode>>().get(), GameMode::StageTwoLoading);
  ASSERT_FALSE(cw.resource<StageTwoActivities>().get(kBuildPermissionsReadyFlag));
  ASSERT_TRUE(pump(*host, *client, [&] {
    const auto& acts = cw.resource<StageTwoActivities>();
    return acts.get(kBuildPermissionsReadyFlag) && acts.get(kRecipePermissionsReadyFlag);
  }));
  const auto sets = cw.query<Entity, tw::ecs::With<BuildPermissionsSingleton>>().count();
  EXPECT_EQ(sets, 1u) << "the host's set";
}

TEST(ReplicatedGame, AClientsBeltBufferMovesAreAppliedByTheHostAndReplicatedBack) {
  auto host = make_peer();
  auto& hw = host->world();
  const Entity fab = place(hw, BuildingType::Fabricator, {240, 2, 240});
  host->update(16ms);
  auto client = make_peer();
  auto& cw = client->world();
  host_and_join(*host, *client, fab);
  const Entity copy = client_copy(*client, fab);
  ASSERT_TRUE(pump(*host, *client, [&] { return cw.has<BeltInputBuffer>(copy); }));
  const std::uint64_t me = *cw.resource<LocalClientId>().id.id;
  Inventory stacks;
  stacks.slots.resize(16);
  stacks.slots[0] = ItemStack{ItemType::IronOre, 20};
  const Entity mek = hw.spawn(Mekframe{7, "guest"}, MekframeInventory{stacks}, ControlledBy{me, {}, {}}).id();

  cw.write_message(InventoryTransferRequest{InventoryRef::active_mekframe(), 0, InventoryRef::belt_input_buffer(copy),
                                            0, std::nullopt});
  ASSERT_TRUE(pump(*host, *client, [&] { return cw.get<BeltInputBuffer>(copy)->quantity == 20; }));
  EXPECT_EQ(*hw.get<BeltInputBuffer>(fab), (BeltInputBuffer{ItemType::IronOre, 20}));
  EXPECT_FALSE(hw.get<MekframeInventory>(mek)->inner.slots[0]);

  cw.write_message(InventoryTransferRequest{InventoryRef::belt_input_buffer(copy), 0, InventoryRef::active_mekframe(),
                                            kAnyTargetSlot, 5u});
  ASSERT_TRUE(pump(*host, *client, [&] { return cw.get<BeltInputBuffer>(copy)->quantity == 15; }));
  EXPECT_EQ(hw.get<MekframeInventory>(mek)->inner.slots[0], (ItemStack{ItemType::IronOre, 5}));
}

void powered_game(tw::app::App& a) { a.add_plugins(tw::transform::TransformPlugin{}, PowerPlugin{}); }

// A host whose fabricator makes structural iron on the tier-1 core's power, and a client that joined it.
struct PoweredFabricator {
  std::unique_ptr<tw::app::App> host = make_peer(powered_game);
  std::unique_ptr<tw::app::App> client;
  Entity core, fab, copy;
  PoweredFabricator() {
    auto& hw = host->world();
    core = place(hw, BuildingType::Tier1Core, {256, 2, 256});
    fab = place(hw, BuildingType::Fabricator, {247, 2, 246});
    host->update(16ms);
    hw.get_mut<MachineProduction>(fab)->selected_recipe_id = GivenRecipe::FabricateStructuralIron;
    *hw.get_mut<BeltInputBuffer>(fab) = BeltInputBuffer{ItemType::IronIngot, 200};
    client = make_peer(powered_game);
    host_and_join(*host, *client, fab);
    if (!::testing::Test::HasFatalFailure()) copy = client_copy(*client, fab);
  }
};

// The core's grid trips under a running machine's demand, stays off with its capacity back and is reset, by the
// host and then by the client's request; at each step the client's copy of the machine's power state is the host's.
TEST(ReplicatedGame, AClientsCopyOfAMachinesPowerFollowsTheHostThroughATripAndItsReset) {
  PoweredFabricator game;
  ASSERT_FALSE(HasFatalFailure());
  auto& [host, client, core, fab, copy] = game;
  auto& hw = host->world();
  auto& cw = client->world();
  const auto both = [&](bool powered, bool drawing) {
    return pump(*host, *client, [&] {
      const auto* h = hw.get<PowerConsumer>(fab);
      const auto* c = cw.get<PowerConsumer>(copy);
      return h && c && h->powered == powered && h->drawing == drawing && c->powered == powered &&
             c->drawing == drawing && c->demand_mw == h->demand_mw;
    });
  };
  ASSERT_TRUE(both(true, true)) << "the machine runs on the core's power";

  const float capacity = hw.get<PowerProducer>(core)->capacity_mw;
  hw.get_mut<PowerProducer>(core)->capacity_mw = 1.0f;
  ASSERT_TRUE(both(false, false)) << "the grid trips and the machine stops";
  hw.get_mut<PowerProducer>(core)->capacity_mw = capacity;
  for (int i = 0; i < 60; ++i) host->update(16ms), client->update(16ms);
  ASSERT_TRUE(both(false, false));
  const Entity grid = *hw.get<PowerConsumer>(fab)->grid;
  EXPECT_TRUE(hw.get<PowerGrid>(grid)->tripped) << "a trip stays until it is reset";

  ASSERT_TRUE(reset_grid_trip(hw, grid));
  EXPECT_TRUE(both(true, true)) << "reset, the machine runs again on both copies";
  const auto client_grid = cw.resource<tw::replication::ServerEntityMap>().to_client(grid.to_bits());
  ASSERT_TRUE(client_grid);
  EXPECT_FALSE(cw.get<PowerGrid>(*client_grid)->tripped);

  // Tripped once more, the client resets it from its copy of the core (a node of the grid, as a pole is): the
  // host's grid comes back, not only the client's copy.
  hw.get_mut<PowerProducer>(core)->capacity_mw = 1.0f;
  ASSERT_TRUE(both(false, false));
  hw.get_mut<PowerProducer>(core)->capacity_mw = capacity;
  cw.write_message(ResetGridRequest{client_copy(*client, core)});
  EXPECT_TRUE(both(true, true)) << "the client's reset reaches the host";
  EXPECT_FALSE(hw.get<PowerGrid>(*hw.get<PowerConsumer>(fab)->grid)->tripped);
}

// A running machine's cycle timer crosses the wire only when its state changes; in between the client's copy
// runs on its own. Through a steady run, a stop (the grid trips), a restart, a second client joining mid-cycle
// and a new recipe, each copy keeps the host's state and its timer within a few frames of the host's.
TEST(ReplicatedGame, AClientsCopyOfAMachinesCycleTimerKeepsTimeWithTheHost) {
  PoweredFabricator game;
  ASSERT_FALSE(HasFatalFailure());
  auto& [host, client, core, fab, copy] = game;
  auto& hw = host->world();

  // Within three frames of each other, the timer being a repeating one (a copy just past the end of a cycle is
  // near the start of the next).
  const auto agrees = [&](tw::app::App& peer, Entity e) {
    const BuildingCycle& h = *hw.get<BuildingCycle>(fab);
    const BuildingCycle* c = peer.world().get<BuildingCycle>(e);
    if (!c || !same_cycle_state(*c, h)) return false;
    const float d = std::fabs(c->timer_remaining_secs - h.timer_remaining_secs);
    return std::min(d, h.cycle_duration_secs - d) <= 0.05f;
  };
  const auto frames = [&](int n, tw::app::App& a, tw::app::App& b) {
    for (int i = 0; i < n; ++i) a.update(16ms), b.update(16ms);
  };
  ASSERT_TRUE(pump(*host, *client, [&] { return hw.get<BuildingCycle>(fab)->active && agrees(*client, copy); }));

  // Steady: the copy is not sent again, yet it keeps time over more than one cycle.
  const auto sent_at = client->world().component_ticks<BuildingCycle>(copy)->changed;
  const float duration = hw.get<BuildingCycle>(fab)->cycle_duration_secs;
  for (int i = 0; i < int(duration / 0.016f) + 30; ++i) {
    frames(1, *host, *client);
    ASSERT_TRUE(agrees(*client, copy)) << "frame " << i;
  }
  EXPECT_EQ(client->world().component_ticks<BuildingCycle>(copy)->changed, sent_at)
      << "a timer running on alone crosses the wire";

  // Stopped by power, and started again.
  const float capacity = hw.get<PowerProducer>(core)->capacity_mw;
  hw.get_mut<PowerProducer>(core)->capacity_mw = 1.0f;
  ASSERT_TRUE(pump(*host, *client, [&] { return !hw.get<BuildingCycle>(fab)->active && agrees(*client, copy); }));
  hw.get_mut<PowerProducer>(core)->capacity_mw = capacity;
  ASSERT_TRUE(reset_grid_trip(hw, *hw.get<PowerConsumer>(fab)->grid));
  ASSERT_TRUE(pump(*host, *client, [&] { return hw.get<BuildingCycle>(fab)->active && agrees(*client, copy); }));
  frames(40, *host, *client);
  EXPECT_TRUE(agrees(*client, copy)) << "after the restart";

  // A second client joins in the middle of a cycle and gets the timer as it stands; the first one keeps going.
  auto late = make_peer(powered_game);
  auto& lw = late->world();
  lw.write_message(DirectConnectJoinRequest{
      "127.0.0.1", std::to_string(hw.resource<tw::replication::ServerTransport>().server->local_address().port())});
  ASSERT_TRUE(pump(*host, *late, [&] {
    client->update(16ms);
    const auto m = lw.resource<tw::replication::ServerEntityMap>().to_client(fab.to_bits());
    return m && lw.contains(*m) && lw.has<BuildingCycle>(*m);
  }));
  const Entity late_copy = client_copy(*late, fab);
  const BuildingCycle& h = *hw.get<BuildingCycle>(fab);
  EXPECT_TRUE(h.active);
  EXPECT_GT(h.timer_remaining_secs, 0.0f);
  EXPECT_LT(h.timer_remaining_secs, h.cycle_duration_secs);
  EXPECT_TRUE(agrees(*late, late_copy)) << "as it stands when the client joins";
  for (int i = 0; i < 40; ++i) host->update(16ms), client->update(16ms), late->update(16ms);
  EXPECT_TRUE(agrees(*late, late_copy));
  EXPECT_TRUE(agrees(*client, copy));

  // Another recipe: its own cycle time.
  hw.get_mut<MachineProduction>(fab)->selected_recipe_id = GivenRecipe::FabricateScrews;
  ASSERT_TRUE(pump(*host, *client, [&] {
    late->update(16ms);
    return hw.get<BuildingCycle>(fab)->cycle_duration_secs != duration && agrees(*client, copy) &&
           agrees(*late, late_copy);
  }));
  for (int i = 0; i < 40; ++i) host->update(16ms), client->update(16ms), late->update(16ms);
  EXPECT_TRUE(agrees(*client, copy)) << "after the recipe change";
  EXPECT_TRUE(agrees(*late, late_copy)) << "after the recipe change";
}

// The client's timer runs on as the host's repeating timer does, across the end of one cycle or several.
TEST(ReplicatedGame, ACycleTimerCopyRepeatsAsTheHostsTimerDoes) {
  struct Case {
    float remaining, duration, dt, expected;
  };
  for (const Case& c : {Case{2.0f, 4.0f, 0.5f, 1.5f}, Case{0.25f, 4.0f, 0.5f, 3.75f}, Case{0.5f, 4.0f, 0.5f, 4.0f},
                        Case{1.0f, 2.0f, 5.5f, 1.5f}, Case{1.0f, 0.0f, 0.5f, 1.0f}}) {
    SCOPED_TRACE(c.remaining);
    EXPECT_NEAR(advance_cycle_timer(c.remaining, c.duration, c.dt), c.expected, 1e-5f);
  }
}

}  // namespace
}  // namespace tarn
