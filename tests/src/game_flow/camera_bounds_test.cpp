// The camera bounds grid: footprints, sampled distance kept incrementally (checked against a full rebuild on
// random layouts), and the clamp of a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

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
  CameraBoundsUpkeep upkeep;
  // No buildings: no restriction.
  EXPECT_EQ(clamp_camera_to_bounds(grid, {2, 2}, {400, 2}), glm::vec2(400, 2));

  add_camera_bounds(grid, upkeep, tw::ecs::Entity(1, 0), grid_cells_under_rect(0, 0, 4, 4, 10));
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

namespace {

// The rebuild the grid once ran after every change: each sample of the chunk measured against every footprint
// the chunk lists. The incremental grid must hold exactly its values.
float oracle_distance(const CameraBoundsFootprint& fp, float px, float pz) {
  const float cx = (fp.min[0] + fp.max[0]) * 0.5f, cz = (fp.min[1] + fp.max[1]) * 0.5f;
  const float hx = (fp.max[0] - fp.min[0]) * 0.5f, hz = (fp.max[1] - fp.min[1]) * 0.5f;
  const float dx = std::abs(px - cx) - hx, dz = std::abs(pz - cz) - hz;
  return std::min(std::max(dx, dz), 0.0f) + std::hypot(std::max(dx, 0.0f), std::max(dz, 0.0f));
}

std::array<float, 256> oracle_chunk(const std::vector<const CameraBoundsFootprint*>& listed, ChunkCoord coord) {
  std::array<float, 256> samples;
  samples.fill(-std::numeric_limits<float>::infinity());
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      const float px = float(coord.first * 16 + col) + 0.5f, pz = float(coord.second * 16 + row) + 0.5f;
      std::optional<float> best_inside, best_outside;
      for (const CameraBoundsFootprint* fp : listed) {
        const float s = oracle_distance(*fp, px, pz);
        if (s <= 0) {
          if (!best_inside || -s < *best_inside) best_inside = -s;
        } else if (!best_outside || s < *best_outside) {
          best_outside = s;
        }
      }
      float v = -std::numeric_limits<float>::infinity();
      if (best_inside)
        v = *best_inside;
      else if (best_outside)
        v = -*best_outside;
      samples[std::size_t(row * 16 + col)] = v;
    }
  }
  return samples;
}

// Every chunk some footprint lists is in the grid with the rebuild's samples, and no other chunk is.
void expect_matches_rebuild(const CameraBoundsGrid& grid,
                            const std::map<tw::ecs::Entity, CameraBoundsFootprint>& footprints,
                            const std::string& when) {
  std::map<ChunkCoord, std::vector<const CameraBoundsFootprint*>> listed;
  for (const auto& [e, fp] : footprints)
    for (const ChunkCoord& c : std::set<ChunkCoord>(fp.chunks.begin(), fp.chunks.end())) listed[c].push_back(&fp);
  ASSERT_EQ(grid.chunks.size(), listed.size()) << when;
  ASSERT_EQ(grid.footprints.size(), footprints.size()) << when;
  for (const auto& [c, fps] : listed) {
    const auto it = grid.chunks.find(c);
    ASSERT_NE(it, grid.chunks.end()) << when << ": chunk (" << c.first << ", " << c.second << ")";
    const auto want = oracle_chunk(fps, c);
    for (std::size_t i = 0; i < 256; ++i)
      ASSERT_EQ(it->second.samples[i], want[i])
          << when << ": chunk (" << c.first << ", " << c.second << ") sample " << i;
  }
}

struct Layout {
  const char* name;
  std::uint32_t seed;
  int buildings;
  bool on_lattice;  // a 3 m lattice of equal buildings, where many footprints tie for a sample
  bool whole_metres;
};

class CameraBoundsAgainstRebuild : public ::testing::TestWithParam<Layout> {};

// Random layouts built up, thinned out in random order, partly re-inserted and emptied: after every change the
// grid holds the rebuild's values.
TEST_P(CameraBoundsAgainstRebuild, EverySampleEqualsTheRebuild) {
  const Layout& layout = GetParam();
  std::mt19937 rng(layout.seed);
  std::uniform_real_distribution<float> pos(-60.0f, 60.0f), size(1.0f, 9.0f), allowance(0.0f, 24.0f);
  auto footprint_for = [&](int i) {
    if (layout.on_lattice) {
      const float x = float(i % 12) * 3.0f, z = float(i / 12) * 3.0f;
      return grid_cells_under_rect(x, z, x + 2, z + 2, 20);
    }
    float x = pos(rng), z = pos(rng), w = size(rng), d = size(rng), a = allowance(rng);
    if (layout.whole_metres) {
      x = std::round(x), z = std::round(z), w = std::round(w), d = std::round(d), a = std::round(a);
    }
    return grid_cells_under_rect(x, z, x + w, z + d, a);
  };

  CameraBoundsGrid grid;
  CameraBoundsUpkeep upkeep;
  std::map<tw::ecs::Entity, CameraBoundsFootprint> footprints;
  std::vector<tw::ecs::Entity> alive;
  for (int i = 0; i < layout.buildings; ++i) {
    const tw::ecs::Entity e(std::uint32_t(i + 1), 0);
    footprints[e] = footprint_for(i);
    add_camera_bounds(grid, upkeep, e, footprints[e]);
    alive.push_back(e);
    if (i % 7 == 0) expect_matches_rebuild(grid, footprints, "after adding " + std::to_string(i + 1));
  }
  expect_matches_rebuild(grid, footprints, "all added");

  std::shuffle(alive.begin(), alive.end(), rng);
  for (std::size_t k = 0; k < alive.size(); ++k) {
    remove_camera_bounds(grid, upkeep, alive[k]);
    footprints.erase(alive[k]);
    if (k % 3 == 0) {  // some come back, one replaced by another footprint on the same entity
      const tw::ecs::Entity back = alive[k];
      footprints[back] = footprint_for(int(k));
      add_camera_bounds(grid, upkeep, back, footprints[back]);
      footprints[back] = footprint_for(int(k) + 5);
      add_camera_bounds(grid, upkeep, back, footprints[back]);
    }
    if (k % 2 == 0 || k + 1 == alive.size())
      expect_matches_rebuild(grid, footprints, "after removal " + std::to_string(k + 1));
  }
  for (const auto& [e, fp] : std::map(footprints)) remove_camera_bounds(grid, upkeep, e);
  EXPECT_TRUE(grid.chunks.empty());
  EXPECT_TRUE(upkeep.chunks.empty());
  EXPECT_TRUE(grid.footprints.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, CameraBoundsAgainstRebuild,
                         ::testing::Values(Layout{"scattered", 11, 60, false, false},
                                           Layout{"whole_metres", 23, 60, false, true},
                                           Layout{"lattice", 5, 72, true, false}),
                         [](const ::testing::TestParamInfo<Layout>& layout) { return std::string(layout.param.name); });

}  // namespace
