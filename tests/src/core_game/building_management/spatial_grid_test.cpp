// Occupancy of the building grid: footprint boxes under rotation and offset, and the invariant between the
// two maps under insertion, take-over, removal and box clearing.
#include <gtest/gtest.h>

#include "core_game/building_management/spatial_grid.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;
using R = BuildingRotation;

struct BoxCase {
  const char* name;
  Building b;
  glm::ivec3 anchor;
  R rotation;
  std::optional<PositionOffset> offset;
  FootprintBox expected;
};

// A quarter turn swaps the x and z extents, so 3x2x1 becomes 1x2x3; a half turn keeps them. The
// offset turns with the building before it is added to the anchor: (2, 0, 3) becomes (3, 0, -2) at
// 90 degrees, (-2, 0, -3) at 180 and (-3, 0, 2) at 270. Height is unaffected, so the raised belt
// has the same box at rotations 0 and 3.
TEST(FootprintBox, RotationSwapsExtentsAndTurnsTheOffset) {
  const BoxCase cases[] = {
      {"fabricator rot 1", {BuildingType::Fabricator, 3, 2, 1}, {10, 0, 5}, R::Degrees90, {}, {{10, 0, 5}, {1, 2, 3}}},
      {"fabricator rot 0", {BuildingType::Fabricator, 3, 2, 1}, {10, 0, 5}, R::Degrees0, {}, {{10, 0, 5}, {3, 2, 1}}},
      {"level-1 belt rot 0",
       {BuildingType::BeltStraightLevel1, 1, 1, 1},
       {4, 0, 4},
       R::Degrees0,
       PositionOffset{0, 1, 0},
       {{4, 1, 4}, {1, 1, 1}}},
      {"level-1 belt rot 3",
       {BuildingType::BeltStraightLevel1, 1, 1, 1},
       {4, 0, 4},
       R::Degrees270,
       PositionOffset{0, 1, 0},
       {{4, 1, 4}, {1, 1, 1}}},
      {"offset rot 1",
       {BuildingType::Merger, 2, 1, 1},
       {0, 0, 0},
       R::Degrees90,
       PositionOffset{2, 0, 3},
       {{3, 0, -2}, {1, 1, 2}}},
      {"offset rot 2",
       {BuildingType::Merger, 2, 1, 1},
       {0, 0, 0},
       R::Degrees180,
       PositionOffset{2, 0, 3},
       {{-2, 0, -3}, {2, 1, 1}}},
      {"offset rot 3",
       {BuildingType::Merger, 2, 1, 1},
       {0, 0, 0},
       R::Degrees270,
       PositionOffset{2, 0, 3},
       {{-3, 0, 2}, {1, 1, 2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(footprint_box(c.b, GridAnchor{c.anchor}, c.rotation, c.offset), c.expected) << c.name;
  }
}

class Grid : public ::testing::Test {
 protected:
  // Each listed cell must point back to the entity listing it, so two entities cannot both hold
  // it. The totals must then agree, which exposes a cell left in the map after its owner's list
  // has lost it. A fatal failure returns from this helper only; the calling test goes on.
  void expect_consistent() {
    std::size_t listed = 0;
    for (const auto& [e, cells] : grid.cells_by_entity) {
      for (const auto& c : cells) {
        ASSERT_TRUE(grid.cells.contains(c));
        EXPECT_EQ(grid.cells.at(c), e);
      }
      listed += cells.size();
    }
    EXPECT_EQ(listed, grid.cells.size());
  }
  SpatialGrid grid;
  Entity a{1, 0}, b{2, 0};
};

TEST_F(Grid, FabricatorAtRotationOneTakesSixCellsInYZXOrder) {
  spatial_grid_insert(grid, a, footprint_box({BuildingType::Fabricator, 3, 2, 1}, {{10, 0, 5}}, R::Degrees90, {}));
  // The box is {1, 2, 3} from (10, 0, 5). Cells run with y outermost, then z, then x, and the
  // vector comparison pins that order.
  const std::vector<glm::ivec3> expected = {{10, 0, 5}, {10, 0, 6}, {10, 0, 7}, {10, 1, 5}, {10, 1, 6}, {10, 1, 7}};
  EXPECT_EQ(grid.cells_by_entity.at(a), expected);
  EXPECT_EQ(grid.at({10, 1, 7}), a);
  EXPECT_FALSE(grid.at({11, 0, 5}));
  expect_consistent();
}

TEST_F(Grid, InsertingTwiceKeepsOnlyTheSecondBox) {
  spatial_grid_insert(grid, a, {{0, 0, 0}, {2, 1, 2}});
  // The second insert has to release the first box's four cells, or the map would hold five.
  spatial_grid_insert(grid, a, {{5, 0, 5}, {1, 1, 1}});
  EXPECT_EQ(grid.cells.size(), 1u);
  EXPECT_EQ(grid.at({5, 0, 5}), a);
  EXPECT_FALSE(grid.at({0, 0, 0}));
  expect_consistent();
}

TEST_F(Grid, RemovingAnOwnerWhoseCellsWereTakenOverKeepsTheNewOwnersCells) {
  spatial_grid_insert(grid, a, {{0, 0, 0}, {2, 1, 1}});
  spatial_grid_insert(grid, b, {{1, 0, 0}, {2, 1, 1}});  // takes (1,0,0)
  // The take-over also shortens a's list to (0,0,0). Without that, removing a by its list would
  // erase a cell that now belongs to b.
  EXPECT_EQ(grid.cells_by_entity.at(a).size(), 1u);
  spatial_grid_remove(grid, a);
  EXPECT_EQ(grid.at({1, 0, 0}), b);
  EXPECT_EQ(grid.at({2, 0, 0}), b);
  EXPECT_FALSE(grid.at({0, 0, 0}));
  expect_consistent();
  spatial_grid_remove(grid, a);  // no entry: nothing happens
  expect_consistent();
}

TEST_F(Grid, TakingEveryCellOfAnOwnerDropsItsEntry) {
  spatial_grid_insert(grid, a, {{0, 0, 0}, {1, 1, 1}});
  spatial_grid_insert(grid, b, {{0, 0, 0}, {1, 1, 1}});
  // An owner that loses its last cell to another loses its entry too, unlike an insert of an empty
  // box, which leaves an entry with no cells.
  EXPECT_FALSE(grid.cells_by_entity.contains(a));
  expect_consistent();
}

TEST_F(Grid, FreeCheckOnEmptyGridZeroExtentsAndOccupiedCells) {
  EXPECT_TRUE(all_grid_cells_free(grid, {{0, 0, 0}, {3, 3, 3}}));
  spatial_grid_insert(grid, a, {{1, 1, 1}, {1, 1, 1}});
  EXPECT_FALSE(all_grid_cells_free(grid, {{0, 0, 0}, {3, 3, 3}}));
  // A box with a zero or negative extent contains no cells, so it counts as free even though the
  // grid is occupied.
  EXPECT_TRUE(all_grid_cells_free(grid, {{0, 0, 0}, {3, 0, 3}}));
  EXPECT_TRUE(all_grid_cells_free(grid, {{0, 0, 0}, {-1, 3, 3}}));
  // This box covers x from 2 to 4 and so passes beside the occupied cell at x = 1.
  EXPECT_TRUE(all_grid_cells_free(grid, {{2, 0, 0}, {3, 3, 3}}));
}

TEST_F(Grid, ZeroExtentInsertLeavesAnEmptyEntry) {
  spatial_grid_insert(grid, a, {{0, 0, 0}, {0, 1, 1}});
  ASSERT_TRUE(grid.cells_by_entity.contains(a));
  EXPECT_TRUE(grid.cells_by_entity.at(a).empty());
  EXPECT_TRUE(grid.cells.empty());
}

TEST_F(Grid, ClearingHalfABuildingKeepsItsOtherCells) {
  spatial_grid_insert(grid, a, {{0, 0, 0}, {4, 1, 1}});
  spatial_grid_insert(grid, b, {{0, 0, 5}, {1, 1, 1}});
  // The box covers x 0 to 1 and z 0 to 5. It takes two of a's four cells and b's only one, so a
  // keeps a shorter list in its old order and b's entry goes.
  spatial_grid_clear_box(grid, {{0, 0, 0}, {2, 1, 6}});
  const std::vector<glm::ivec3> rest = {{2, 0, 0}, {3, 0, 0}};
  EXPECT_EQ(grid.cells_by_entity.at(a), rest);
  EXPECT_FALSE(grid.cells_by_entity.contains(b));
  expect_consistent();
  spatial_grid_clear(grid);
  EXPECT_TRUE(grid.cells.empty() && grid.cells_by_entity.empty());
}

}  // namespace
}  // namespace tarn
