#pragma once
// The coverage solid of a power grid: the union of one vertical capped cylinder per node as a signed distance
// field, sampled on a regular grid and turned into triangles by marching cubes.
#include <array>
#include <cstdint>
#include <span>

#include <glm/vec3.hpp>

#include "core_game/power/mesh_data.hpp"

namespace tarn {

// Five floats per node: the base position, the reach and half the cylinder's height.
struct VolumeNodeSample {
  float x = 0, y = 0, z = 0;
  float radius = 0;
  float half_height = 0;  // the cylinder spans y .. y + 2 * half_height
};

inline constexpr float kVolumeMargin = 0.5f;
inline constexpr float kVolumeCellScale = 0.0078125f;  // 1 / 128 cells along the largest axis
inline constexpr float kVolumeMinCell = 0.5f;
inline constexpr float kVolumeIsoLevel = -0.05f;
inline constexpr float kVolumeInterpolationGuard = 0.00001f;
inline constexpr float kVolumeGradientStep = 0.001f;

// The sampling grid for a list of nodes (the widened bounding box and the cell counts).
struct VolumeGrid {
  glm::vec3 min{0.0f};
  glm::vec3 extent{0.0f};
  float cell = 0;
  std::uint32_t nx = 0, ny = 0, nz = 0;  // cells; samples are one more per axis
};

VolumeGrid volume_grid_for(std::span<const VolumeNodeSample> nodes);

// Signed distance to the union of the nodes' cylinders: negative inside, positive outside.
float coverage_field(std::span<const VolumeNodeSample> nodes, glm::vec3 p);

// Positions and normals only, unshared vertices (indices 0, 1, 2, ...). An empty list gives an empty mesh.
TriangleMeshData build_power_view_volume_mesh(std::span<const VolumeNodeSample> nodes);

namespace mc {
// Corner offsets in cell units and the corner pairs of the twelve edges, in the classic numbering.
inline constexpr std::array<std::array<std::uint8_t, 3>, 8> kCorners = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
inline constexpr std::array<std::array<std::uint8_t, 2>, 12> kEdges = {
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};
// An edge is cut exactly when its two corners lie on different sides, which is what the published edge table
// lists; computing it avoids a second hand-copied table.
constexpr std::uint16_t edge_mask(std::uint32_t cube_index) {
  std::uint16_t mask = 0;
  for (std::uint32_t e = 0; e < 12; ++e) {
    const bool a = (cube_index >> kEdges[e][0]) & 1u;
    const bool b = (cube_index >> kEdges[e][1]) & 1u;
    if (a != b) mask = std::uint16_t(mask | (1u << e));
  }
  return mask;
}
extern const std::int8_t kTriangleTable[256][16];
}  // namespace mc

}  // namespace tarn
