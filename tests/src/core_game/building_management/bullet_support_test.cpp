// Support platforms found with the physics world's own ray casts: solid ground that drops away into a pit,
// and a column with no ground at all.
#include "physics/components.hpp"
#include "physics/physics.hpp"
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;
using I = ItemType;

constexpr std::uint32_t kTerrainLayer = 8;  // one of the layers the support rays look for

class BulletSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    app = test::make_building_app(nullptr);  // no stand-in ray cast: the physics world answers
    app->add_plugins(tw::physics::PhysicsPlugin{});
    // Ground with its top at y = 0 for x < 5 and at y = -2 from x = 5 to 20; nothing beyond x = 20.
    ground_box({-20.0f, -0.5f, 0.0f}, {25.0f, 0.5f, 20.0f});
    ground_box({12.5f, -2.5f, 0.0f}, {7.5f, 0.5f, 20.0f});
    step();
  }
  void ground_box(glm::vec3 centre, glm::vec3 half) {
    world().spawn(tw::physics::RigidBody::fixed(), tw::physics::Collider::box(half),
                  tw::physics::CollisionLayers{kTerrainLayer, tw::physics::kAllLayers},
                  tw::transform::Transform::from_translation(centre));
  }
  void step() {
    for (int i = 0; i < 3; ++i) app->update(std::chrono::milliseconds(50));
  }
  tw::ecs::World& world() { return app->world(); }
  Entity mekframe(glm::vec3 pos) {
    Inventory inv;
    inv.slots.assign(16, std::nullopt);
    inv.slots[0] = ItemStack{I::Bascrete, 30};
    inv.slots[1] = ItemStack{I::StructuralIron, 30};
    return world()
        .spawn(Mekframe{1, "m"}, MekframeInventory{inv}, ControlledBy{kServerClientBits, {}, {}},
               tw::transform::Transform::from_translation(pos))
        .id();
  }
  std::optional<Entity> place_base_plate(Entity mek, glm::ivec3 anchor) {
    world().trigger(tw::replication::FromClient<PlaceBuildingMessage>{
        tw::replication::ClientId::server(), {mek, anchor, B::BasePlate, BuildingRotation::Degrees0}});
    return world().resource<SpatialGrid>().at(anchor);
  }
  std::size_t platforms_of(Entity building) {
    std::size_t n = 0;
    for (auto [p, parent] : world().query<const SupportPlatform&, const tw::ecs::ChildOf&>()) {
      (void)p;
      if (parent.parent == building) ++n;
    }
    return n;
  }
  std::uint32_t bascrete(Entity mek) {
    return inventory_count(world().get<MekframeInventory>(mek)->inner, I::Bascrete);
  }

  std::unique_ptr<tw::app::App> app;
};

TEST_F(BulletSupport, PlatformsUnderAGapNotOverSolidGround) {
  const Entity mek = mekframe({0, 0, 0});
  const auto solid = place_base_plate(mek, {-6, 0, -2});  // cells x -6..-2: all on the upper ground
  ASSERT_TRUE(solid);
  EXPECT_EQ(platforms_of(*solid), 0u);

  const auto edge = place_base_plate(mek, {3, 0, -2});  // cells x 3..7: three of them over the pit
  ASSERT_TRUE(edge);
  EXPECT_EQ(platforms_of(*edge), 25u) << "one platform under every cell once any ground lies lower";

  // The platforms' box colliders enter the physics world on the next step, in the building layer.
  step();
  auto hit = world().resource<tw::physics::PhysicsWorld>().cast_ray(
      {6.0f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 20.0f, true,
      tw::physics::QueryFilter::from_mask(kBuildingColliderMembership));
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 5.25f, 1e-3f);  // the top of a 0.5 box centred 0.5 below the anchor height
}

TEST_F(BulletSupport, NoGroundBelowACellRefusesThePlacementAndReturnsItsCost) {
  const Entity mek = mekframe({20, 0, 0});
  const std::uint32_t before = bascrete(mek);
  EXPECT_FALSE(place_base_plate(mek, {18, 0, -2}));  // cells x 18..22 reach past the ground's end
  EXPECT_EQ(bascrete(mek), before);
  // The server carries on: a placement on ground still works.
  EXPECT_TRUE(place_base_plate(mek, {12, 0, -2}));
  EXPECT_EQ(bascrete(mek), before - 3);
}

}  // namespace
}  // namespace tarn
