// A host and a joining client with the building layer, over UDP on the loopback: the client receives the
// tier-1 core with its storage, crafts at it through the server under its own id, and its departure refunds
// what the craft had taken.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core_game/building_management/tier1_core.hpp"
#include "networking/hosting.hpp"
#include "networking/networking_plugin.hpp"
#include "replication/replication.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::ecs::Entity;

std::unique_ptr<tw::app::App> make_peer() {
  auto app = test::make_building_app(nullptr);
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

TEST(ReplicatedGame, AClientCraftsAtTheHostsCoreAndItsDepartureRefundsIt) {
  auto host = make_peer();
  auto& hw = host->world();
  const BuildingDefinition* def = hw.resource<BuildingRegistry>().definition(BuildingType::Tier1Core);
  const Entity core =
      std::get<Entity>(spawn_building(hw, {{256, 2, 256},
                                           footprint_centre(*def, {256, 2, 256}, BuildingRotation::Degrees0),
                                           BuildingType::Tier1Core,
                                           0,
                                           false,
                                           false}));
  host->update(16ms);
  auto& inv = hw.get_mut<Tier1CoreInventory>(core)->inner;
  inv.slots.assign(16, std::nullopt);
  inv.slots[0] = ItemStack{ItemType::IronOre, 5};
  for (auto& p : hw.query<RecipePermissions&>()) p.recipes.insert(GivenRecipe::HandcraftIronIngot);
  hw.trigger(ToggleServerRequest{false});
  host->update(16ms);
  const std::uint16_t port = hw.resource<tw::replication::ServerTransport>().server->local_address().port();

  auto client = make_peer();
  auto& cw = client->world();
  cw.write_message(DirectConnectJoinRequest{"127.0.0.1", std::to_string(port)});
  const auto mirror = [&]() -> std::optional<Entity> {
    return cw.resource<tw::replication::ServerEntityMap>().to_client(core.to_bits());
  };
  ASSERT_TRUE(pump(*host, *client, [&] {
    const auto m = mirror();
    return m && cw.contains(*m) && cw.has<Tier1CoreInventory>(*m) && cw.contains_resource<LocalClientId>();
  }));
  const Entity copy = *mirror();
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

}  // namespace
}  // namespace tarn
