// The camera bounds grid: footprints, sampled distance, and the clamp of a move.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "core_game/camera_bounds.hpp"

using namespace tarn;

TEST(CameraBounds, FootprintChunksReachOneAllowanceFurther) {
  CameraBoundsFootprint fp = grid_cells_under_rect(0, 0, 4, 4, 10);
  EXPECT_EQ(fp.min, (std::array<float, 2>{-10, -10}));
  EXPECT_EQ(fp.max, (std::array<float, 2>{14, 14}));
  // x from floor(-20)>>4 = -2 to floor(23.9999)>>4 = 1; z outer, x inner.
  ASSERT_EQ(fp.chunks.size(), 16u);
  EXPECT_EQ(fp.chunks[0], ChunkCoord(-2, -2));
  EXPECT_EQ(fp.chunks[1], ChunkCoord(-1, -2));
  EXPECT_EQ(fp.chunks[4], ChunkCoord(-2, -1));
  EXPECT_EQ(fp.chunks.back(), ChunkCoord(1, 1));
  EXPECT_EQ(chunk_of(-0.5f, 15.9f), ChunkCoord(-1, 0));
}

TEST(CameraBounds, MoveOutOfTheAreaStopsAtTheEdge) {
  CameraBoundsGrid grid;
  // No buildings: no restriction.
  EXPECT_EQ(clamp_camera_to_bounds(grid, {2, 2}, {400, 2}), glm::vec2(400, 2));

  add_camera_bounds(grid, tw::ecs::Entity(1, 0), grid_cells_under_rect(0, 0, 4, 4, 10));
  auto r = clamp_camera_to_bounds(grid, {2, 2}, {40, 2});
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->x, 13.28125f);
  EXPECT_FLOAT_EQ(r->y, 2.0f);
  // A move that stays inside is kept.
  EXPECT_EQ(clamp_camera_to_bounds(grid, {2, 2}, {5, 6}), glm::vec2(5, 6));
  // Already outside: the nearest rectangle point of the previous position.
  EXPECT_EQ(clamp_camera_to_bounds(grid, {30, 40}, {31, 41}), glm::vec2(14, 14));
  // A chunk no footprint touches counts as outside.
  EXPECT_FALSE(camera_bounds_contains(grid, 200, 200).has_value());
  EXPECT_GE(*camera_bounds_contains(grid, 2, 2), 0.0f);
  EXPECT_LT(*camera_bounds_contains(grid, 20, 2), 0.0f);
}

TEST(CameraBounds, ObserversFollowBuildingsAndOverlapsSurviveRemoval) {
  tw::app::App app;
  app.add_plugins(CameraBoundsPlugin{});
  auto& w = app.world();
  tw::ecs::Entity a = w.spawn(grid_cells_under_rect(0, 0, 4, 4, 10)).id();
  tw::ecs::Entity b = w.spawn(grid_cells_under_rect(8, 0, 12, 4, 10)).id();
  w.insert(a, grid_cells_under_rect(0, 0, 4, 4, 10));  // the same footprint again: one list entry
  const auto& grid = w.resource<CameraBoundsGrid>();
  EXPECT_EQ(grid.footprints.size(), 2u);
  const auto& shared = grid.chunks.at({0, 0}).footprint_entities;
  EXPECT_EQ(std::count(shared.begin(), shared.end(), a), 1);
  EXPECT_EQ(shared.size(), 2u);

  w.despawn(a);
  EXPECT_EQ(grid.footprints.size(), 1u);
  EXPECT_GE(*camera_bounds_contains(grid, 10, 2), 0.0f) << "the other building's area stays allowed";
  EXPECT_LT(*camera_bounds_contains(grid, -8, 2), 0.0f);
  w.despawn(b);
  EXPECT_TRUE(grid.chunks.empty());
  EXPECT_TRUE(grid.footprints.empty());
}
