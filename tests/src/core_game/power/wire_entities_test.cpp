// Wire entities in the running game: one per recorded link, kept across rebuilds while their link stays,
// lying on the ground below the buildings.
#include "core_game/power/wire_entities.hpp"
#include "physics/physics.hpp"
#include "src/core_game/power/power_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

class Wires : public test::PowerWorld {
 protected:
  // Keyed by the ends in the order the wire stores them, so a lookup must use the same direction:
  // lower entity first between poles, consumer first for an attachment.
  std::map<std::pair<Entity, Entity>, Entity> wires() {
    std::map<std::pair<Entity, Entity>, Entity> out;
    for (auto [e, w] : world().query<Entity, const PowerWire&>()) out[{w.from, w.to}] = e;
    return out;
  }
  const tw::render::Mesh& mesh_of(Entity wire) {
    return *world().resource<tw::render::Meshes>().get(world().get<tw::render::Mesh3d>(wire)->mesh);
  }
};

TEST_F(Wires, FollowTheLinksAcrossRebuilds) {
  const Entity a = place(B::PowerPole, {0, 0, 0});
  const Entity b = place(B::PowerPole, {15, 0, 0});
  frame();
  auto w = wires();
  ASSERT_EQ(w.size(), 1u);
  const auto link = std::make_pair(std::min(a, b), std::max(a, b));
  ASSERT_TRUE(w.contains(link));
  const Entity pole_wire = w.at(link);
  EXPECT_FALSE(world().get<PowerWire>(pole_wire)->is_attachment);
  // A sample of the cable has 4 vertices, so 60 positions are 15 samples. The 14 stretches between
  // them have 4 sides of 2 triangles each: 14 * 4 * 2 * 3 = 336 indices, which leaves none for end
  // caps.
  EXPECT_EQ(mesh_of(pole_wire).positions.size(), 60u);
  EXPECT_EQ(mesh_of(pole_wire).indices.size(), 336u);
  const auto* mat =
      world().resource<tw::render::Materials>().get(world().get<tw::render::MeshMaterial3d>(pole_wire)->material);
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(mat->standard.base_color, glm::vec4(0, 0, 0, 1));
  EXPECT_TRUE(mat->standard.double_sided);

  const Entity fab = place(B::Fabricator, {2, 0, 3});
  frame();
  w = wires();
  ASSERT_EQ(w.size(), 2u);
  // Comparing entities and not just counts shows that the wire was kept, not despawned and spawned
  // again.
  EXPECT_EQ(w.at(link), pole_wire) << "the unchanged link keeps its wire";
  ASSERT_TRUE(w.contains({fab, a}));
  EXPECT_TRUE(world().get<PowerWire>(w.at({fab, a}))->is_attachment);

  world().despawn(fab);
  frame();
  w = wires();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w.at(link), pole_wire);

  // The remaining pole has nothing to link to, so the list becomes empty and the last wire has to
  // go too.
  world().despawn(b);
  frame();
  EXPECT_TRUE(wires().empty()) << "an empty link list leaves no wire";
}

TEST_F(Wires, LinkWithoutGridAnchorGetsNoWire) {
  const Entity a = place(B::PowerPole, {0, 0, 0});
  // Spawned directly and not through place(), so it is a consumer with a position but without the
  // grid anchor a building gets.
  const Entity bare = world().spawn(tw::transform::Transform::from_xyz(3, 0, 0), PowerConsumer{10.0f}).id();
  const Entity fab = place(B::Fabricator, {2, 0, 3});
  frame();
  const auto w = wires();
  EXPECT_EQ(w.size(), 1u);
  EXPECT_TRUE(w.contains({fab, a}));
  EXPECT_FALSE(w.contains({bare, a}));
  EXPECT_TRUE(world().get<PowerConsumer>(bare)->grid.has_value()) << "it is still attached, only not drawn";
}

// Ground at y = -1 and a collider on the pole that would cover the whole cable: the rays ignore buildings.
TEST_F(Wires, CableLiesOnTheGroundBelowTheBuildings) {
  app->add_plugins(tw::physics::PhysicsPlugin{});
  // The box takes half extents: centred at y = -2 with 1 above and below, its top face is at y =
  // -1.
  world().spawn(tw::transform::Transform::from_xyz(0, -2, 0), tw::physics::Collider::box({50, 1, 50}));
  frame();
  const Entity a = place(B::PowerPole, {0, 0, 0});
  place(B::PowerPole, {10, 0, 0});
  // Reaching 20 to either side, this box extends past the second pole, 10 away. A ray that hit it
  // would lift the cable off the ground.
  world().insert(a, tw::physics::Collider::box({20, 5, 20}));
  frame();
  const auto w = wires();
  ASSERT_EQ(w.size(), 1u);
  const tw::render::Mesh& m = mesh_of(w.begin()->second);
  // Samples are stored as groups of four vertices with the bottom one first, so a step of 4 visits
  // just the undersides.
  for (std::size_t i = 0; i < m.positions.size(); i += 4) {
    EXPECT_NEAR(m.positions[i].y, -1.0f, 1e-3f) << "bottom of sample " << i / 4 << " rests on the ground";
  }
}

}  // namespace
}  // namespace tarn
