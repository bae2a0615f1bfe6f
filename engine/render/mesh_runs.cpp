// Runs of a large mesh (render/mesh_runs.hpp): its index buffer cut into runs with their boxes, and the runs a
// clip volume can reach.
#include "render/mesh_runs.hpp"

#include <algorithm>

namespace tw::render {

std::vector<TriangleRun> triangle_runs(const std::vector<glm::vec3>& positions,
                                       const std::vector<std::uint32_t>& indices) {
  std::vector<TriangleRun> runs;
  // Integer division drops one or two trailing indices that form no whole triangle.
  const std::size_t triangles = indices.size() / 3;
  if (triangles < kRunMinTriangles) return runs;
  // Rounded up for a short last run: 4100 triangles give 33 runs, the last of 4 triangles.
  runs.reserve((triangles + kRunTriangles - 1) / kRunTriangles);
  for (std::size_t first = 0; first < triangles * 3; first += std::size_t{kRunTriangles} * 3) {
    const std::size_t end = std::min(first + std::size_t{kRunTriangles} * 3, triangles * 3);
    // The box starts inside out, so the run's first vertex replaces both corners.
    TriangleRun run{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first), glm::vec3(1e30f),
                    glm::vec3(-1e30f)};
    for (std::size_t i = first; i < end; ++i) {
      if (indices[i] >= positions.size()) return {};  // no box to test: the mesh is drawn whole
      run.min = glm::min(run.min, positions[indices[i]]);
      run.max = glm::max(run.max, positions[indices[i]]);
    }
    runs.push_back(run);
  }
  return runs;
}

bool box_outside(const Frustum& f, const glm::mat4& model, glm::vec3 min, glm::vec3 max) {
  const glm::vec3 centre = glm::vec3(model * glm::vec4((min + max) * 0.5f, 1.0f));
  const glm::vec3 half = (max - min) * 0.5f;
  const glm::mat3 m(model);
  // Absolute entries give the half size of the world-axis box around the turned one: (1, 1, 1)
  // turned 45 degrees about Y reaches about 1.41 along X and Z.
  const glm::mat3 abs_m(glm::abs(m[0]), glm::abs(m[1]), glm::abs(m[2]));
  const glm::vec3 extent = abs_m * half;
  const float margin = 1e-3f + 1e-5f * (glm::length(centre) + glm::length(extent));
  for (const glm::vec4& p : f.planes) {
    const glm::vec3 n(p);
    // The second dot product is the box's reach towards the plane: with reach 2, a centre 3 behind
    // is outside, one 1 behind is kept.
    if (glm::dot(n, centre) + p.w < -(glm::dot(glm::abs(n), extent) + margin)) return true;
  }
  return false;
}

void visible_runs(const std::vector<TriangleRun>& runs, const glm::mat4& model, const Frustum& f,
                  std::vector<IndexRange>& out) {
  out.clear();
  for (const TriangleRun& run : runs) {
    if (box_outside(f, model, run.min, run.max)) continue;
    // (0, 384) then (384, 384) become (0, 768); a skipped run leaves a gap and opens a new range.
    if (!out.empty() && out.back().first + out.back().count == run.first)
      out.back().count += run.count;
    else
      out.push_back({run.first, run.count});
  }
}

}  // namespace tw::render
