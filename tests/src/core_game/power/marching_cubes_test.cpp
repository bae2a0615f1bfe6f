/*
 * Checks the marching-cubes tables on their own, then the volume meshes built from power node
 * samples. The table test runs through all 256 corner cases; the mesh tests measure shape, normals
 * and closure on the finished triangles. A sample acts as a cylinder given by base centre, radius
 * and half height, so a height of 2 spans 4 m. Triangles share no vertices, which is why closure
 * is judged by position and not by index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "core_game/power/marching_cubes.hpp"

namespace tarn {
namespace {

TEST(MarchingCubesTables, TrianglesUseOnlyCutEdges) {
  // Catches a mistyped row: every edge a case's triangles use must be cut in that case, and every cut edge used.
  EXPECT_EQ(mc::edge_mask(0), 0);
  // One corner set apart from the other seven cuts the three edges that meet there: 0x109 has bits
  // 0, 3 and 8 set.
  EXPECT_EQ(mc::edge_mask(1), 0x109);
  EXPECT_EQ(mc::edge_mask(255), 0);
  for (std::uint32_t c = 0; c < 256; ++c) {
    std::uint16_t used = 0;
    int count = 0;
    // A row ends at its first negative entry or after 16; t and count advance together, so count
    // is the number of edges listed.
    for (int t = 0; t < 16 && mc::kTriangleTable[c][t] >= 0; ++t, ++count) {
      used = std::uint16_t(used | (1u << mc::kTriangleTable[c][t]));
    }
    EXPECT_EQ(count % 3, 0) << c;
    EXPECT_EQ(used, mc::edge_mask(c)) << c;
  }
}

TEST(MarchingCubes, OnePoleGrid) {
  const VolumeNodeSample node{0, 0, 0, 15, 2};
  const VolumeGrid g = volume_grid_for({&node, 1});
  // The box adds 0.5 m on each side: 31 m across gives 62 cells of 0.5 m, and 5 m of height gives
  // 10.
  EXPECT_EQ(std::tie(g.nx, g.ny, g.nz), std::make_tuple(62u, 10u, 62u));
  EXPECT_FLOAT_EQ(g.cell, 0.5f);
  EXPECT_FLOAT_EQ(g.min.x, -15.5f);
  EXPECT_FLOAT_EQ(g.min.y, -0.5f);
  EXPECT_FLOAT_EQ(g.extent.y, 5.0f);

  const TriangleMeshData m = build_power_view_volume_mesh({&node, 1});
  ASSERT_FALSE(m.positions.empty());
  EXPECT_EQ(m.positions.size() % 3, 0u);
  EXPECT_EQ(m.indices.size(), m.positions.size());
  EXPECT_EQ(m.normals.size(), m.positions.size());
  EXPECT_TRUE(m.uvs.empty());
  for (std::uint32_t i = 0; i < m.indices.size(); ++i) ASSERT_EQ(m.indices[i], i);

  float max_r = 0, min_y = 1e9f, max_y = -1e9f;
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    const glm::vec3 p = m.positions[i];
    max_r = std::max(max_r, std::sqrt(p.x * p.x + p.z * p.z));
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
    const glm::vec3 n = m.normals[i];
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-3f);
  }
  // The surface sits just inside the cylinder: 0.05 m in from the base at 0 and from the top at 4.
  EXPECT_NEAR(max_r, 14.95f, 0.05f);
  EXPECT_NEAR(min_y, 0.05f, 1e-3f);
  EXPECT_NEAR(max_y, 3.95f, 1e-3f);

  // A side vertex's normal points away from the axis.
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    const glm::vec3 p = m.positions[i];
    // The caps lie at 0.05 and 3.95, so a vertex between 1 and 3 is on the side wall; the first
    // one found is enough.
    if (p.y > 1.0f && p.y < 3.0f) {
      const float r = std::sqrt(p.x * p.x + p.z * p.z);
      EXPECT_GT((p.x * m.normals[i].x + p.z * m.normals[i].z) / r, 0.9f);
      break;
    }
  }
}

// Every edge of a closed surface is shared by exactly two triangles in opposite directions.
void expect_closed(const TriangleMeshData& m) {
  // Rounds to 0.1 mm so that corners computed separately for neighbouring triangles compare equal.
  auto key = [](glm::vec3 p) {
    return std::make_tuple(std::lround(p.x * 1e4f), std::lround(p.y * 1e4f), std::lround(p.z * 1e4f));
  };
  using K = decltype(key(glm::vec3()));
  std::map<std::pair<K, K>, int> directed;
  std::size_t degenerate = 0;
  for (std::size_t t = 0; t < m.positions.size(); t += 3) {
    const K v[3] = {key(m.positions[t]), key(m.positions[t + 1]), key(m.positions[t + 2])};
    // A triangle a, a, b would add a to b and b to a once each, so leaving it out does not upset
    // the balance.
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
      ++degenerate;
      continue;
    }
    for (int e = 0; e < 3; ++e) directed[{v[e], v[(e + 1) % 3]}]++;
  }
  std::size_t open = 0;
  for (const auto& [edge, count] : directed) {
    const auto it = directed.find({edge.second, edge.first});
    if (it == directed.end() || it->second != count) ++open;
  }
  EXPECT_EQ(open, 0u) << degenerate << " degenerate triangles skipped";
}

TEST(MarchingCubes, SurfacesAreClosed) {
  const VolumeNodeSample one{0, 0, 0, 15, 2};
  expect_closed(build_power_view_volume_mesh({&one, 1}));
  const VolumeNodeSample two[] = {{0, 0, 0, 15, 2}, {20, 1, 5, 15, 3}};
  expect_closed(build_power_view_volume_mesh(two));
}

TEST(MarchingCubes, OverlapHasNoInnerWalls) {
  const VolumeNodeSample two[] = {{0, 0, 0, 15, 2}, {20, 0, 0, 15, 2}};
  const TriangleMeshData m = build_power_view_volume_mesh(two);
  ASSERT_FALSE(m.positions.empty());
  for (const glm::vec3& p : m.positions) {
    // Every vertex lies on the union's level set; none deep inside either cylinder.
    ASSERT_GT(coverage_field(two, p), -0.3f) << p.x << " " << p.y << " " << p.z;
  }
}

TEST(MarchingCubes, DegenerateAndLargeInputs) {
  EXPECT_TRUE(build_power_view_volume_mesh({}).positions.empty());
  EXPECT_TRUE(build_power_view_volume_mesh({}).indices.empty());

  const VolumeNodeSample flat[] = {{0, 0, 0, 0, 2}, {5, 0, 5, 10, 0}};
  const VolumeGrid g = volume_grid_for(flat);
  // -5.5 is 5 - 10 - 0.5, from the sample with no height.
  EXPECT_FLOAT_EQ(g.min.z, -5.5f);  // the empty cylinders still widen the box
  EXPECT_TRUE(build_power_view_volume_mesh(flat).positions.empty());

  const VolumeNodeSample wide[] = {{0, 0, 0, 15, 2}, {270, 0, 0, 15, 2}};  // box 301 m long
  const VolumeGrid w = volume_grid_for(wide);
  EXPECT_FLOAT_EQ(w.extent.x, 301.0f);
  // At 0.5 m the box would need 602 cells; the count stops at 128 and the cell grows to 301 / 128.
  EXPECT_FLOAT_EQ(w.cell, 2.3515625f);
  EXPECT_EQ(w.nx, 128u);

  const VolumeNodeSample bad{NAN, 0, 0, 15, 2};
  EXPECT_NO_THROW(build_power_view_volume_mesh({&bad, 1}));
}

}  // namespace
}  // namespace tarn
