// A connected client's spatial grid follows the replicated buildings.
#include "src/core_game/building_management/building_test_world.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using B = BuildingType;

class ClientGrid : public test::BuildingWorld {
 protected:
  Entity replicated(glm::ivec3 anchor, BuildingRotation r) {
    return world().spawn(Building{B::Fabricator, 3, 2, 1}, GridAnchor{anchor}, r).id();
  }
  const SpatialGrid& grid() { return world().resource<SpatialGrid>(); }
};

TEST_F(ClientGrid, ConnectingRebuildsAndLaterChangesAreFollowed) {
  const Entity a = replicated({0, 0, 0}, BuildingRotation::Degrees0);
  // A stale cell the server never had: the rebuild on connecting drops it.
  spatial_grid_insert(world().resource_mut<SpatialGrid>(), Entity(500, 0), {{50, 0, 50}, {1, 1, 1}});
  frame();
  EXPECT_EQ(grid().cells.size(), 1u);  // not connected: the grid is the server's own business
  world().insert_resource(ClientConnectionStatus{true});
  frame();
  EXPECT_EQ(grid().cells.size(), 6u);
  EXPECT_EQ(grid().at({2, 1, 0}), a);

  *world().get_mut<BuildingRotation>(a) = BuildingRotation::Degrees90;
  const Entity b = replicated({10, 0, 0}, BuildingRotation::Degrees0);
  frame();
  EXPECT_EQ(grid().at({0, 0, 2}), a);
  EXPECT_FALSE(grid().at({2, 0, 0}));
  EXPECT_EQ(grid().at({12, 0, 0}), b);

  world().despawn(b);
  frame();
  EXPECT_FALSE(grid().at({12, 0, 0}));
  EXPECT_EQ(grid().cells.size(), 6u);
}

}  // namespace
}  // namespace tarn
