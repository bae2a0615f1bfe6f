// Placement requests from a second player over the real replication path: a host and a joined client on
// 127.0.0.1. The host honours only the sender's own mekframe and refuses bad requests without stopping.
#include "src/core_game/building_management/loopback.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using I = ItemType;
using R = BuildingRotation;

class RemoteRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    host = test::make_building_app(ground);
    client = test::make_building_app(nullptr);
    test::replicate_building_placement(*host);
    test::replicate_building_placement(*client);
    const std::uint16_t port = test::host_on_loopback(*host);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(test::join_loopback(*client, port, 7));
    ASSERT_TRUE(sync([&] { return remote_id().has_value(); }));
  }
  // The joined player's id on the host: its authorized connection entity.
  std::optional<std::uint64_t> remote_id() {
    for (auto [e, c] : host->world().query<Entity, const tw::replication::ConnectedClient&>()) {
      (void)c;
      if (host->world().has<tw::replication::AuthorizedClient>(e))
        return tw::replication::ClientId::from_entity(e).bits;
    }
    return std::nullopt;
  }
  Entity mekframe_on_host(std::uint64_t controller, glm::vec3 pos) {
    Inventory inv;
    inv.slots.resize(16);
    inv.slots[0] = ItemStack{I::StructuralIron, 10};
    inv.slots[1] = ItemStack{I::LowPowerWire, 10};
    return host->world()
        .spawn(tw::replication::Replicated{}, Mekframe{1, "m"}, MekframeInventory{inv},
               ControlledBy{controller, {}, {}}, tw::transform::Transform::from_translation(pos))
        .id();
  }
  bool sync(const std::function<bool()>& pred) { return test::pump_until(pred, *host, *client); }
  std::optional<Entity> mirror(Entity e) { return test::mirror_of(*client, e); }
  void send_from_client(const PlaceBuildingMessage& m) { client->world().write_message(m); }
  std::size_t host_count(B kind) {
    std::size_t n = 0;
    for (auto b : host->world().query<const Building&>())
      if (b.kind == kind) ++n;
    return n;
  }
  std::uint32_t iron(Entity mek) {
    return inventory_count(host->world().get<MekframeInventory>(mek)->inner, I::StructuralIron);
  }

  std::shared_ptr<test::Ground> ground = std::make_shared<test::Ground>();
  std::unique_ptr<tw::app::App> host, client;
};

TEST_F(RemoteRequests, TheSendersOwnMekframePaysAndAnotherPlayersIsRefused) {
  const Entity own = mekframe_on_host(*remote_id(), {0, 0, 0});
  const Entity hosts = mekframe_on_host(kServerClientBits, {0, 0, 0});
  ASSERT_TRUE(sync([&] { return mirror(own) && mirror(hosts); }));

  // Naming the host player's mekframe: refused, nothing paid. The next request, in order on the same channel,
  // shows that the first has been handled.
  send_from_client({*mirror(hosts), {0, 0, 0}, B::PowerPole, R::Degrees0});
  send_from_client({*mirror(own), {2, 0, 0}, B::Fabricator, R::Degrees90});
  ASSERT_TRUE(sync([&] { return host_count(B::Fabricator) == 1; }));
  EXPECT_EQ(host_count(B::PowerPole), 0u);
  EXPECT_EQ(iron(hosts), 10u);
  EXPECT_EQ(iron(own), 8u);
  // Rotation 1 on the host: the rotated cells, which the client's grid follows by replication.
  const auto built = host->world().resource<SpatialGrid>().at({2, 0, 2});
  ASSERT_TRUE(built);
  ASSERT_TRUE(sync([&] {
    return mirror(*built) && client->world().resource<SpatialGrid>().at({2, 0, 2}) == *mirror(*built);
  }));

  // Deleting it names the client's copy of the building; the host maps it back, refunds and frees the cells.
  client->world().write_message(DeleteBuildingMessage{*mirror(own), *mirror(*built)});
  ASSERT_TRUE(sync([&] { return host_count(B::Fabricator) == 0; }));
  EXPECT_EQ(iron(own), 10u);
  EXPECT_FALSE(host->world().resource<SpatialGrid>().at({2, 0, 2}));
  ASSERT_TRUE(sync([&] { return !client->world().resource<SpatialGrid>().at({2, 0, 2}); }));
}

TEST_F(RemoteRequests, ARequestOverMissingGroundIsRefusedAndTheHostGoesOn) {
  const Entity own = mekframe_on_host(*remote_id(), {0, 0, 0});
  ASSERT_TRUE(sync([&] { return mirror(own).has_value(); }));
  ground->holes[{1, 1}] = true;  // no collider below this cell at all
  send_from_client({*mirror(own), {1, 0, 1}, B::PowerPole, R::Degrees0});
  send_from_client({*mirror(own), {4, 0, 4}, B::PowerPole, R::Degrees0});
  ASSERT_TRUE(sync([&] { return host->world().resource<SpatialGrid>().at({4, 0, 4}).has_value(); }));
  EXPECT_FALSE(host->world().resource<SpatialGrid>().at({1, 0, 1}));
  EXPECT_EQ(host_count(B::PowerPole), 1u);
  EXPECT_EQ(iron(own), 8u) << "the refused spawn's cost came back";
}

}  // namespace
}  // namespace tarn
