#include "core_game/power/marching_cubes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tarn {

namespace {

std::uint32_t cell_count(float extent, float cell) {
  const float q = std::ceil(extent / cell);
  // Negative or undefined quotients count as zero; at least one cell per axis.
  if (!(q >= 1.0f)) return 1;
  if (q >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(q);
}

struct EdgeTableHolder {
  std::uint16_t masks[256];
  constexpr EdgeTableHolder() : masks() {
    for (std::uint32_t i = 0; i < 256; ++i) masks[i] = mc::edge_mask(i);
  }
};
constexpr EdgeTableHolder kEdgeTable;

}  // namespace

VolumeGrid volume_grid_for(std::span<const VolumeNodeSample> nodes) {
  VolumeGrid g;
  if (nodes.empty()) return g;
  glm::vec3 lo(std::numeric_limits<float>::max());
  glm::vec3 hi(std::numeric_limits<float>::lowest());
  for (const auto& n : nodes) {
    lo.x = std::min(lo.x, n.x - n.radius);
    hi.x = std::max(hi.x, n.x + n.radius);
    lo.y = std::min(lo.y, n.y);
    hi.y = std::max(hi.y, n.y + 2.0f * n.half_height);
    lo.z = std::min(lo.z, n.z - n.radius);
    hi.z = std::max(hi.z, n.z + n.radius);
  }
  lo -= glm::vec3(kVolumeMargin);
  hi += glm::vec3(kVolumeMargin);
  g.min = lo;
  g.extent = hi - lo;
  g.cell = std::max(std::max({g.extent.x, g.extent.y, g.extent.z}) * kVolumeCellScale, kVolumeMinCell);
  g.nx = cell_count(g.extent.x, g.cell);
  g.ny = cell_count(g.extent.y, g.cell);
  g.nz = cell_count(g.extent.z, g.cell);
  return g;
}

float coverage_field(std::span<const VolumeNodeSample> nodes, glm::vec3 p) {
  float best = std::numeric_limits<float>::max();
  for (const auto& n : nodes) {
    const float qx = p.x - n.x;
    const float qz = p.z - n.z;
    const float h2 = qx * qx + qz * qz;
    // A node's distance is at least its horizontal term sqrt(h2) - r; skip it without the roots when that alone
    // cannot beat the best so far.
    const float bound = best + n.radius;
    if (bound > 0.0f && h2 > bound * bound * 1.0001f) continue;
    const float qy = p.y - (n.y + n.half_height);
    const float d1 = std::sqrt(h2) - n.radius;
    const float d2 = std::abs(qy) - n.half_height;
    const float o1 = std::max(d1, 0.0f);
    const float o2 = std::max(d2, 0.0f);
    const float d = std::min(std::max(d1, d2), 0.0f) + std::sqrt(o1 * o1 + o2 * o2);
    best = std::min(best, d);
  }
  return best;
}

TriangleMeshData build_power_view_volume_mesh(std::span<const VolumeNodeSample> nodes) {
  TriangleMeshData mesh;
  if (nodes.empty()) return mesh;
  const VolumeGrid g = volume_grid_for(nodes);
  // The resolution is bounded by the cell-size rule; a degenerate box (non-finite input) gives nothing to sample.
  if (!std::isfinite(g.cell) || g.nx > 4096 || g.ny > 4096 || g.nz > 4096) return mesh;

  const std::size_t sx = std::size_t(g.nx) + 1, sy = std::size_t(g.ny) + 1, sz = std::size_t(g.nz) + 1;
  auto point = [&](std::size_t i, std::size_t j, std::size_t k) {
    return g.min + g.cell * glm::vec3(float(i), float(j), float(k));
  };
  std::vector<float> field(sx * sy * sz);
  // The horizontal term of a node depends only on the column, so it is computed once per column; the values are
  // the same as evaluating coverage_field at every sample.
  std::vector<float> d1(nodes.size());
  for (std::size_t i = 0; i < sx; ++i) {
    for (std::size_t k = 0; k < sz; ++k) {
      const glm::vec3 column = point(i, 0, k);
      for (std::size_t n = 0; n < nodes.size(); ++n) {
        const float qx = column.x - nodes[n].x;
        const float qz = column.z - nodes[n].z;
        d1[n] = std::sqrt(qx * qx + qz * qz) - nodes[n].radius;
      }
      for (std::size_t j = 0; j < sy; ++j) {
        const float py = point(i, j, k).y;
        float best = std::numeric_limits<float>::max();
        for (std::size_t n = 0; n < nodes.size(); ++n) {
          if (d1[n] >= best) continue;  // the node's distance is at least d1
          const float d2 = std::abs(py - (nodes[n].y + nodes[n].half_height)) - nodes[n].half_height;
          const float o1 = std::max(d1[n], 0.0f);
          const float o2 = std::max(d2, 0.0f);
          best = std::min(best, std::min(std::max(d1[n], d2), 0.0f) + std::sqrt(o1 * o1 + o2 * o2));
        }
        field[(i * sy + j) * sz + k] = best;
      }
    }
  }

  // The distance of a node grows by at most the step between p and p ± step, so only nodes within twice the step
  // (plus rounding) of the minimum at p can be the minimum at the six offsets; the gradient is taken over those.
  std::vector<VolumeNodeSample> near;
  auto normal_at = [&](glm::vec3 p) {
    const float h = kVolumeGradientStep;
    near.clear();
    const float limit = coverage_field(nodes, p) + 4.0f * h;
    for (const auto& n : nodes) {
      const float qx = p.x - n.x, qz = p.z - n.z;
      const float bound = limit + n.radius;
      if (bound > 0.0f && qx * qx + qz * qz > bound * bound * 1.0001f) continue;  // horizontally too far already
      const VolumeNodeSample one[] = {n};
      if (coverage_field(one, p) <= limit) near.push_back(n);
    }
    const std::span<const VolumeNodeSample> c = near.empty() ? nodes : std::span<const VolumeNodeSample>(near);
    const glm::vec3 grad(coverage_field(c, p + glm::vec3(h, 0, 0)) - coverage_field(c, p - glm::vec3(h, 0, 0)),
                         coverage_field(c, p + glm::vec3(0, h, 0)) - coverage_field(c, p - glm::vec3(0, h, 0)),
                         coverage_field(c, p + glm::vec3(0, 0, h)) - coverage_field(c, p - glm::vec3(0, 0, h)));
    const float inv = 1.0f / std::sqrt(grad.x * grad.x + grad.y * grad.y + grad.z * grad.z);
    if (std::isfinite(inv) && inv > 0.0f) return grad * inv;
    return glm::vec3(0.0f);
  };

  std::vector<std::int32_t> normal_slot(sx * sy * sz * 6, -1);
  std::vector<glm::vec3> normal_cache;
  float value[8];
  glm::vec3 corner[8];
  glm::vec3 edge_vertex[12];
  glm::vec3 edge_normal[12];
  for (std::size_t i = 0; i < g.nx; ++i) {
    for (std::size_t j = 0; j < g.ny; ++j) {
      for (std::size_t k = 0; k < g.nz; ++k) {
        std::uint32_t cube = 0;
        for (std::uint32_t c = 0; c < 8; ++c) {
          const auto& o = mc::kCorners[c];
          value[c] = field[((i + o[0]) * sy + (j + o[1])) * sz + (k + o[2])];
          if (value[c] < kVolumeIsoLevel) cube |= 1u << c;
        }
        if (cube == 0 || cube == 255) continue;
        for (std::uint32_t c = 0; c < 8; ++c) {
          const auto& o = mc::kCorners[c];
          corner[c] = point(i + o[0], j + o[1], k + o[2]);
        }
        const std::uint16_t cut = kEdgeTable.masks[cube];
        for (std::uint32_t e = 0; e < 12; ++e) {
          if (!(cut & (1u << e))) continue;
          const std::uint8_t a = mc::kEdges[e][0], b = mc::kEdges[e][1];
          if (std::abs(value[a] - value[b]) < kVolumeInterpolationGuard) {
            edge_vertex[e] = corner[a];
          } else {
            const float t = (kVolumeIsoLevel - value[a]) / (value[b] - value[a]);
            edge_vertex[e] = corner[a] + t * (corner[b] - corner[a]);
          }
          // Neighbouring cells share an edge; the same edge taken in the same direction gives the same vertex.
          const auto& oa = mc::kCorners[a];
          const auto& ob = mc::kCorners[b];
          const std::uint32_t axis = oa[0] != ob[0] ? 0 : (oa[1] != ob[1] ? 1 : 2);
          const bool forward = oa[axis] < ob[axis];
          const auto& base = forward ? oa : ob;
          const std::size_t slot =
              ((((i + base[0]) * sy + (j + base[1])) * sz + (k + base[2])) * 3 + axis) * 2 + (forward ? 0 : 1);
          std::int32_t& cached = normal_slot[slot];
          if (cached < 0) {
            cached = std::int32_t(normal_cache.size());
            normal_cache.push_back(normal_at(edge_vertex[e]));
          }
          edge_normal[e] = normal_cache[std::size_t(cached)];
        }
        const std::int8_t* tri = mc::kTriangleTable[cube];
        for (int t = 0; t < 15 && tri[t] >= 0; t += 3) {
          const auto n = static_cast<std::uint32_t>(mesh.positions.size());
          for (int v = 0; v < 3; ++v) {
            mesh.positions.push_back(edge_vertex[tri[t + v]]);
            mesh.normals.push_back(edge_normal[tri[t + v]]);
          }
          mesh.indices.insert(mesh.indices.end(), {n, n + 1, n + 2});
        }
      }
    }
  }
  return mesh;
}

}  // namespace tarn
