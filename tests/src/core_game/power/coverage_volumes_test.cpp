/*
 * Checks that coverage meshes follow the power grids as poles join and split them, and that
 * unusable nodes yield no sample. Grids only change when a frame runs, so each spawn or despawn is
 * followed by one before the volumes are built again.
 */
#include <gtest/gtest.h>

#include "core_game/power/coverage_volumes.hpp"
#include "power_fixture.hpp"

namespace tarn {
namespace {

using tw::ecs::Entity;

float pole_height(Entity) { return 2.0f; }

// Whether a point lies inside one of the given volumes' cylinders, judged from the mesh bounds per grid.
std::size_t volumes_covering(const std::vector<std::pair<Entity, TriangleMeshData>>& volumes, glm::vec3 p) {
  std::size_t n = 0;
  for (const auto& [grid, mesh] : volumes) {
    // Inverted bounds: a mesh without vertices keeps them and so never counts as covering a point.
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& v : mesh.positions) {
      lo = glm::min(lo, v);
      hi = glm::max(hi, v);
    }
    // Height is ignored and the edges are exclusive; this is the bounding rectangle in x and z.
    if (p.x > lo.x && p.x < hi.x && p.z > lo.z && p.z < hi.z) ++n;
  }
  return n;
}

TEST(PowerCoverageVolumes, FollowGridsJoiningAndSplitting) {
  test::PowerApp p;
  p.pole({0, 0, 0});
  p.pole({24, 0, 0});  // too far apart: two grids
  p.frame();
  auto volumes = build_all_grid_volumes(p.world(), pole_height);
  ASSERT_EQ(volumes.size(), 2u);
  for (const auto& [grid, mesh] : volumes) {
    EXPECT_FALSE(mesh.positions.empty());
    EXPECT_EQ(mesh.positions.size() % 3, 0u);
  }
  EXPECT_EQ(volumes_covering(volumes, {12, 1, 0}), 2u) << "both solids reach the middle";

  // 12 m from either pole, so it links both into one grid.
  const Entity bridge = p.pole({12, 0, 0});
  p.frame();
  const auto joined = build_all_grid_volumes(p.world(), pole_height);
  ASSERT_EQ(joined.size(), 1u);
  const PowerGrid& g = *p.world().get<PowerGrid>(joined[0].first);
  EXPECT_EQ(grid_volume_samples(p.world(), g, pole_height).size(), 3u);
  // One solid spanning all three poles, with its own surface.
  float min_x = 1e9f, max_x = -1e9f;
  for (const glm::vec3& v : joined[0].second.positions) {
    min_x = std::min(min_x, v.x);
    max_x = std::max(max_x, v.x);
  }
  // The outer poles at x = 0 and 24 reach 15 m, giving -15 and 39; the tolerance lets the surface
  // lie up to 0.1 m inside.
  EXPECT_NEAR(min_x, -14.95f, 0.05f);
  EXPECT_NEAR(max_x, 38.95f, 0.05f);

  p.world().despawn(bridge);
  p.frame();
  const auto split = build_all_grid_volumes(p.world(), pole_height);
  EXPECT_EQ(split.size(), 2u);
}

TEST(PowerCoverageVolumes, MissingNodesAreLeftOut) {
  tw::ecs::World w;
  const Entity n = w.spawn(tw::transform::GlobalTransform{}, PowerGridNode{std::nullopt, 15, 6}).id();
  const Entity no_transform = w.spawn(PowerGridNode{std::nullopt, 15, 6}).id();
  PowerGrid grid;
  // One usable node, one without a transform, and one entity this world never spawned.
  grid.nodes = {n, no_transform, Entity(4242, 7)};
  const auto samples = grid_volume_samples(w, grid, pole_height);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].radius, 15.0f);
  // The half height comes from the pole_height callback, not from the node's connection height of
  // 6.
  EXPECT_EQ(samples[0].half_height, 2.0f);
}

}  // namespace
}  // namespace tarn
