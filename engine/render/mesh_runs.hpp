#pragma once
// Runs of a large mesh: its index buffer cut into consecutive pieces of `kRunTriangles` triangles, each with the
// box of the vertices it uses. A single-instance draw of such a mesh submits only the runs that can reach the
// pass's clip volume; kept runs stay in their order, so the pixels are those of the whole draw. A software
// rasteriser shades every submitted vertex on the calling thread, so a ground mesh seen in part costs only the
// part in view.
//
//   std::vector<TriangleRun> runs = triangle_runs(mesh.positions, indices);
//   std::vector<IndexRange> ranges;
//   visible_runs(runs, model, Frustum::from_matrix(view_proj), ranges);  // one multi-draw of `ranges`
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "render/render.hpp"

namespace tw::render {

inline constexpr std::uint32_t kRunTriangles = 128;
// Meshes with fewer triangles are drawn whole: testing their runs would cost more than it saves.
inline constexpr std::uint32_t kRunMinTriangles = 4096;

struct TriangleRun {
  std::uint32_t first = 0;  // index of the run's first index
  std::uint32_t count = 0;  // indices
  glm::vec3 min{0.0f}, max{0.0f};
};

struct IndexRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// Runs of whole triangles (indices taken three at a time); none for a mesh under `kRunMinTriangles` or with an
// index outside `positions`.
std::vector<TriangleRun> triangle_runs(const std::vector<glm::vec3>& positions,
                                       const std::vector<std::uint32_t>& indices);

// Whether the local box [min, max] placed by `model` lies wholly outside one plane of `f` (with a millimetre and
// a relative margin for rounding, so a box touching the volume is kept).
bool box_outside(const Frustum& f, const glm::mat4& model, glm::vec3 min, glm::vec3 max);

// Replaces `out` with the ranges of the runs not wholly outside `f`, neighbouring runs merged, in index order.
void visible_runs(const std::vector<TriangleRun>& runs, const glm::mat4& model, const Frustum& f,
                  std::vector<IndexRange>& out);

}  // namespace tw::render
