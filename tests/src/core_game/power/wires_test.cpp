/*
 * Builds cable meshes between two points and compares vertex counts, positions and triangle order
 * with values worked out by hand, then checks the plan that brings existing wire entities in line
 * with a list of wanted connections. The mesh tests pass either a flat ground probe or an empty
 * one, which stands for no ground at all. The sync test works on plain entity values and needs no
 * world.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core_game/power/wires.hpp"

namespace tarn {
namespace {

// Flat ground at the given height.
GroundProbe ground_at(float height) {
  // The probe answers with the distance down to the ground, not its height: from y = 3 over ground
  // at 1 it gives 2. An origin below the ground, or ground beyond max_distance, gives nullopt.
  return [height](glm::vec3 origin, float max_distance) -> std::optional<float> {
    const float d = origin.y - height;
    if (d < 0.0f || d > max_distance) return std::nullopt;
    return d;
  };
}

TEST(PowerWireMesh, CableBetweenPolesFifteenMetresApart) {
  // Fifteen points with four vertices each make 60; the fourteen segments between them take 24
  // indices each, 336 in all.
  const TriangleMeshData m = build_power_wire_mesh({0, 3, 0}, {15, 3, 0}, ground_at(1.0f));
  EXPECT_EQ(m.positions.size(), 60u);
  EXPECT_EQ(m.normals.size(), 60u);
  EXPECT_EQ(m.uvs.size(), 60u);
  EXPECT_EQ(m.indices.size(), 336u);
  for (std::size_t k = 0; k < 15; ++k) {
    const glm::vec3 bottom_left = m.positions[4 * k], top_right = m.positions[4 * k + 3];
    EXPECT_NEAR(bottom_left.y, 1.0f, 1e-5f) << "the cable rests on the ground";
    EXPECT_NEAR(top_right.y, 1.1f, 1e-5f);
    EXPECT_NEAR(bottom_left.z, -0.075f, 1e-6f);  // the side is perpendicular to +x
    EXPECT_NEAR(top_right.z, 0.075f, 1e-6f);
    EXPECT_NEAR(bottom_left.x, float(k) * 15.0f / 14.0f, 1e-4f);
    EXPECT_FLOAT_EQ(m.uvs[4 * k].x, float(k) / 14.0f);
  }
  EXPECT_EQ(m.normals[0], glm::vec3(0, -1, 0));
  EXPECT_EQ(m.normals[2], glm::vec3(0, 1, 0));
  EXPECT_FLOAT_EQ(m.uvs[1].y, 0.25f);
  EXPECT_FLOAT_EQ(m.uvs[2].y, 0.75f);
  // First segment: top, bottom and the two sides.
  const std::vector<std::uint32_t> first(m.indices.begin(), m.indices.begin() + 24);
  // Vertices 0 to 3 belong to the first point and 4 to 7 to the next, so these eight triangles
  // close the four long faces without end caps.
  const std::vector<std::uint32_t> expected = {2, 6, 3, 3, 6, 7, 0, 1, 4, 1, 5, 4, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  EXPECT_EQ(first, expected);
  for (std::uint32_t i : m.indices) EXPECT_LT(i, 60u);
}

TEST(PowerWireMesh, SampleCountFollowsHorizontalLength) {
  struct Case {
    glm::vec3 a, b;
    std::size_t points;
  };
  // The count is the horizontal length rounded up, with a minimum of two: 10.3 gives 11, 0.2 gives
  // 2 despite the rise of 50, and (3, 4) gives 5. A NaN length also ends at two.
  const Case cases[] = {
      {{0, 0, 0}, {10.3f, 0, 0}, 11}, {{0, 0, 0}, {10, 0, 0}, 10}, {{0, 0, 0}, {0.2f, 50, 0}, 2},
      {{0, 0, 0}, {NAN, 0, 0}, 2},    {{0, 0, 0}, {3, 0, 4}, 5},
  };
  for (const auto& c : cases) {
    const TriangleMeshData m = build_power_wire_mesh(c.a, c.b, {});
    EXPECT_EQ(m.positions.size(), c.points * 4) << c.b.x;
    EXPECT_EQ(m.indices.size(), (c.points - 1) * 24) << c.b.x;
  }
}

TEST(PowerWireMesh, VerticalLinkFallsBackToSidewaysX) {
  const TriangleMeshData m = build_power_wire_mesh({2, 0, 2}, {2, 8, 2}, {});
  ASSERT_EQ(m.positions.size(), 8u);
  EXPECT_NEAR(m.positions[0].x, 2.0f - 0.075f, 1e-6f);
  EXPECT_NEAR(m.positions[1].x, 2.0f + 0.075f, 1e-6f);
  EXPECT_NEAR(m.positions[0].z, 2.0f, 1e-6f);
}

TEST(PowerWireMesh, NoGroundKeepsTheStraightLine) {
  const TriangleMeshData m = build_power_wire_mesh({0, 0, 0}, {4, 4, 0}, ground_at(-500.0f));
  ASSERT_EQ(m.positions.size(), 16u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.positions[4 * k + 2].y, float(k) * 4.0f / 3.0f + 0.1f, 1e-5f);
  }
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

TEST(PowerWireSync, KeepsUnchangedLinksAndDropsGoneOnes) {
  using tw::ecs::Entity;
  const Entity a(1, 0), b(2, 0), m(3, 0), n(4, 0);
  const std::vector<ExistingWire> existing = {{Entity(10, 0), a, b}, {Entity(11, 0), m, b}, {Entity(12, 0), n, a}};
  // The consumer n was removed; a new machine attachment appears; a-b is recorded with another flag.
  const std::vector<WireConnection> connections = {{a, b, true}, {m, b, true}, {Entity(5, 0), a, true}};
  // Links match by their two endpoints, and build holds indices into connections: 2 is the new
  // attachment of entity 5.
  const WireSyncPlan plan = plan_wire_sync(existing, connections);
  EXPECT_EQ(plan.despawn, std::vector<Entity>{Entity(12, 0)});
  EXPECT_EQ(plan.build, std::vector<std::size_t>{2});

  const WireSyncPlan cleared = plan_wire_sync(existing, {});
  EXPECT_EQ(cleared.despawn.size(), 3u);
  EXPECT_TRUE(cleared.build.empty());
}

}  // namespace
}  // namespace tarn
