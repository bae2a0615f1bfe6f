// Runs of a large mesh: how the index buffer is cut, which boxes a clip volume leaves out and how the kept runs
// become ranges.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "render/mesh_runs.hpp"

using namespace tw;
using namespace tw::render;

namespace {

// A strip of `triangles` triangles along +X, one metre per triangle, each with its own three vertices.
struct Strip {
  std::vector<glm::vec3> positions;
  std::vector<std::uint32_t> indices;
  // No vertex is shared: triangle t owns vertices 3t to 3t + 2 and spans x from t to t + 1, y from
  // 0 to 1. The box of any stretch of triangles can therefore be worked out from its first
  // triangle and its length alone.
  explicit Strip(std::uint32_t triangles) {
    for (std::uint32_t t = 0; t < triangles; ++t) {
      const auto x = static_cast<float>(t);
      positions.insert(positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
      indices.insert(indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
  }
};

// The volume -1..1 in x and y, 1..11 m in front (down -Z) of an orthographic view at the origin.
Frustum unit_ortho() { return Frustum::from_matrix(reversed_ortho(-1, 1, -1, 1, 1.0f, 11.0f)); }

}  // namespace

TEST(MeshRuns, CutIntoRunsOfWholeTrianglesWithTheBoxesOfTheirVertices) {
  struct Case {
    const char* what;
    std::uint32_t triangles;
    std::size_t runs;
  };
  // The expected run counts hold only while kRunMinTriangles is a multiple of kRunTriangles and a
  // run holds at least five triangles; changing either constant can break the table without any
  // fault in the cutting.
  const Case cases[] = {
      {"under the minimum: drawn whole", kRunMinTriangles - 1, 0},
      {"the minimum: whole runs only", kRunMinTriangles, kRunMinTriangles / kRunTriangles},
      {"a partial last run", kRunMinTriangles + 5, kRunMinTriangles / kRunTriangles + 1},
  };
  for (const Case& c : cases) {
    Strip s(c.triangles);
    s.indices.push_back(0);  // an incomplete triangle no draw uses
    const std::vector<TriangleRun> runs = triangle_runs(s.positions, s.indices);
    ASSERT_EQ(runs.size(), c.runs) << c.what;
    // The index at which the next run must start. Checking it against each run proves that they
    // follow on from index 0 without gaps or overlaps.
    std::uint32_t next = 0;
    for (const TriangleRun& r : runs) {
      EXPECT_EQ(r.first, next) << c.what;
      next += r.count;
      // first and count are in indices, the strip is laid out in triangles, hence the division by
      // 3: a run with first 12 and count 6 covers triangles 4 and 5, so x from 4 to 6. Whole
      // numbers this small are exact in a float, so the boxes can be compared for equality.
      const auto first_triangle = static_cast<float>(r.first / 3);
      EXPECT_EQ(r.min, glm::vec3(first_triangle, 0, 0)) << c.what;
      EXPECT_EQ(r.max, glm::vec3(first_triangle + static_cast<float>(r.count / 3), 1, 0)) << c.what;
    }
    // The first case expects no runs, and back() on an empty vector is undefined.
    if (!runs.empty()) {
      EXPECT_EQ(next, c.triangles * 3) << c.what << ": every whole triangle, not the incomplete one";
      // % and * bind equally and from the left, so this is the remainder times 3: five triangles
      // left over give 15 indices.
      EXPECT_EQ(runs.back().count, c.triangles % kRunTriangles ? c.triangles % kRunTriangles * 3 : kRunTriangles * 3)
          << c.what;
    }
  }
  Strip outside(kRunMinTriangles);
  // The size is one past the last valid index. A single bad index, here in triangle 33, leaves the
  // whole mesh without runs.
  outside.indices[100] = static_cast<std::uint32_t>(outside.positions.size());
  EXPECT_TRUE(triangle_runs(outside.positions, outside.indices).empty()) << "an index outside the positions";
}

TEST(MeshRuns, BoxIsOutsideOnlyWhenWhollyBeyondOnePlane) {
  const Frustum f = unit_ortho();
  const glm::mat4 id(1.0f);
  struct Case {
    const char* what;
    glm::mat4 model;
    glm::vec3 min, max;
    bool outside;
  };
  // Touching a plane counts as inside. The large box has no corner in the volume, so testing
  // corners for being inside would wrongly drop it. The quarter turn about +Y takes (x, y, z) to
  // (z, y, -x): z -6 to -5 becomes x -6 to -5, past the left plane, while x 3 to 4 becomes z -4 to
  // -3, in view.
  const Case cases[] = {
      {"inside", id, {-0.5f, -0.5f, -6}, {0.5f, 0.5f, -5}, false},
      {"larger than the volume", id, {-50, -50, -50}, {50, 50, 50}, false},
      {"across the right plane", id, {0.5f, 0, -6}, {1.5f, 0.5f, -5}, false},
      {"beyond the right plane", id, {1.1f, 0, -6}, {2, 0.5f, -5}, true},
      {"beyond the top plane", id, {0, 1.1f, -6}, {0.5f, 2, -5}, true},
      {"touching the right plane", id, {1, 0, -6}, {2, 0.5f, -5}, false},
      {"before the near plane", id, {0, 0, -0.9f}, {0.5f, 0.5f, 0}, true},
      {"touching the near plane", id, {0, 0, -1}, {0.5f, 0.5f, 0}, false},
      {"beyond the far plane", id, {0, 0, -20}, {0.5f, 0.5f, -11.5f}, true},
      {"inside, moved out by its model", glm::translate(id, {3, 0, 0}), {-0.5f, -0.5f, -6}, {0.5f, 0.5f, -5}, true},
      {"inside, turned out by its model",
       glm::rotate(id, glm::radians(90.0f), {0, 1, 0}),
       {-0.5f, -0.5f, -6},
       {0.5f, 0.5f, -5},
       true},
      {"outside, turned into view by its model",
       glm::rotate(id, glm::radians(90.0f), {0, 1, 0}),
       {3, -0.5f, -0.5f},
       {4, 0.5f, 0.5f},
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(box_outside(f, c.model, c.min, c.max), c.outside) << c.what;
}

TEST(MeshRuns, VisibleRunsMergeNeighboursInIndexOrder) {
  // Run i holds two triangles, indices 6i to 6i + 5, and x is the left edge of its box.
  auto run = [](std::uint32_t i, float x) { return TriangleRun{i * 6, 6, {x, 0, -6}, {x + 0.5f, 0.5f, -5}}; };
  // Runs 0, 1 and 3 in view, 2 and 4 off to the right.
  const std::vector<TriangleRun> runs = {run(0, 0), run(1, -0.5f), run(2, 5), run(3, 0.2f), run(4, 7)};
  std::vector<IndexRange> out = {{99, 99}};  // replaced, not appended to
  visible_runs(runs, glm::mat4(1.0f), unit_ortho(), out);
  // Runs 0 and 1 adjoin and merge into 12 indices from 0; the gap left by run 2 makes run 3 a
  // range of its own, from 3 * 6 = 18.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].first, 0u);
  EXPECT_EQ(out[0].count, 12u);
  EXPECT_EQ(out[1].first, 18u);
  EXPECT_EQ(out[1].count, 6u);
  // The model moves z from -6 to -5 to 14 to 15. The two ranges from the call before must go even
  // though no run is kept.
  visible_runs(runs, glm::translate(glm::mat4(1.0f), {0, 0, 20}), unit_ortho(), out);
  EXPECT_TRUE(out.empty()) << "all behind the view";
}
