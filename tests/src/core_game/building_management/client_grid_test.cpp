// A connected client's spatial grid follows the buildings the host replicates to it.
#include "src/core_game/building_management/loopback.hpp"
#include "support/log_capture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

class ClientGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    host = test::make_building_app(nullptr);
    client = test::make_building_app(nullptr);
    test::replicate_building_placement(*host);
    test::replicate_building_placement(*client);
  }
  void connect() {
    const std::uint16_t port = test::host_on_loopback(*host);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(test::join_loopback(*client, port, 7));
    ASSERT_TRUE(sync([&] { return connected(); }));
  }
  bool connected() {
    const auto* s = client->world().get_resource<tw::app::State<tw::replication::ClientState>>();
    return s && s->get() == tw::replication::ClientState::Connected;
  }
  Entity on_host(glm::ivec3 anchor, BuildingRotation r) {
    return host->world()
        .spawn(tw::replication::Replicated{}, Building{B::Fabricator, 3, 2, 1}, GridAnchor{anchor}, r)
        .id();
  }
  bool sync(const std::function<bool()>& pred) { return test::pump_until(pred, *host, *client); }
  const SpatialGrid& grid() { return client->world().resource<SpatialGrid>(); }
  std::optional<Entity> mirror(Entity e) { return test::mirror_of(*client, e); }

  std::unique_ptr<tw::app::App> host, client;
};

TEST_F(ClientGrid, ConnectingRebuildsAndLaterChangesAreFollowed) {
  const Entity a = on_host({0, 0, 0}, BuildingRotation::Degrees0);
  // A stale cell the host never had: the rebuild on connecting drops it.
  spatial_grid_insert(client->world().resource_mut<SpatialGrid>(), Entity(500, 0), {{50, 0, 50}, {1, 1, 1}});
  client->update(std::chrono::milliseconds(16));
  EXPECT_EQ(grid().cells.size(), 1u) << "not connected: the grid is this copy's own business";

  connect();
  ASSERT_TRUE(sync([&] { return grid().cells.size() == 6u; }));
  ASSERT_TRUE(mirror(a));
  const Entity ca = *mirror(a);
  EXPECT_EQ(grid().at({2, 1, 0}), ca);
  EXPECT_FALSE(grid().at({50, 0, 50}));

  *host->world().get_mut<BuildingRotation>(a) = BuildingRotation::Degrees90;
  const Entity b = on_host({10, 0, 0}, BuildingRotation::Degrees0);
  ASSERT_TRUE(sync([&] { return mirror(b) && grid().at({12, 0, 0}) == *mirror(b) && grid().at({0, 0, 2}) == ca; }));
  EXPECT_FALSE(grid().at({2, 0, 0}));

  host->world().despawn(b);
  ASSERT_TRUE(sync([&] { return !grid().at({12, 0, 0}); }));
  EXPECT_EQ(grid().cells.size(), 6u);
}

// A host may send a building without the parts that place it: the client keeps running, leaves it out of the
// grid until they arrive, and says so.
TEST_F(ClientGrid, ABuildingWithoutItsAnchorOrRotationStaysOutOfTheGridUntilTheyCome) {
  connect();
  tw::test::LogCapture log;
  auto& hw = host->world();
  const Entity no_anchor =
      hw.spawn(tw::replication::Replicated{}, Building{B::Fabricator, 3, 2, 1}, BuildingRotation::Degrees0).id();
  const Entity no_rotation =
      hw.spawn(tw::replication::Replicated{}, Building{B::Fabricator, 3, 2, 1}, GridAnchor{{10, 0, 0}}).id();
  ASSERT_TRUE(sync([&] { return mirror(no_anchor) && mirror(no_rotation); }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sync([] { return true; }));
  EXPECT_TRUE(grid().cells.empty());
  EXPECT_NE(log.text().find("arrived without its GridAnchor; left out of the grid"), std::string::npos);
  EXPECT_NE(log.text().find("arrived without its BuildingRotation; left out of the grid"), std::string::npos);

  hw.entity_mut(no_anchor).insert(GridAnchor{{0, 0, 0}});
  hw.entity_mut(no_rotation).insert(BuildingRotation::Degrees0);
  ASSERT_TRUE(sync([&] { return grid().cells.size() == 12u; }));
  EXPECT_EQ(grid().at({2, 1, 0}), *mirror(no_anchor));
  EXPECT_EQ(grid().at({12, 1, 0}), *mirror(no_rotation));
}

// The simulation belongs to the host: a connected client does not build the core's storage from its record,
// it waits for the replicated inventory.
TEST_F(ClientGrid, OnlyTheHostBuildsTheCoreStorage) {
  connect();
  const auto on_host = spawn_new_world_tier1_core(host->world());
  const auto on_client = spawn_new_world_tier1_core(client->world());
  ASSERT_TRUE(std::holds_alternative<Entity>(on_host) && std::holds_alternative<Entity>(on_client));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sync([] { return true; }));
  EXPECT_TRUE(host->world().has<Tier1CoreInventory>(std::get<Entity>(on_host)));
  EXPECT_FALSE(client->world().has<Tier1CoreInventory>(std::get<Entity>(on_client)));
}

}  // namespace
}  // namespace tarn
