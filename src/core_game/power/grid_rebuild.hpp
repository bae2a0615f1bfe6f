#pragma once
// Turning the power components of all buildings into grids: nodes that reach each other join, producers and
// consumers attach to the nearest node that reaches them, and every link becomes a wire connection.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/power/components.hpp"
#include "ecs/world.hpp"

namespace tarn {

struct PowerNodeSample {
  tw::ecs::Entity entity;
  glm::vec3 position{0.0f};
  float range = 0;   // connection_range
  float height = 0;  // connection_height
};

struct PowerMemberSample {
  tw::ecs::Entity entity;
  glm::vec3 position{0.0f};
};

struct NodeLink {
  std::uint32_t i = 0;  // node indices, i < j
  std::uint32_t j = 0;
  float h = 0;  // horizontal distance
  float v = 0;  // vertical distance
  float range = 0;
  float height = 0;
};

struct MemberAttachment {
  std::optional<std::uint32_t> node;  // index of the nearest reaching node
  float h = 0;
};

// The pure result of a rebuild over plain samples.
struct GridLayout {
  std::vector<NodeLink> links;                     // every connected pair, in (i, j) order
  std::vector<std::uint32_t> root;                 // per node: the smallest node index of its set
  std::vector<std::vector<std::uint32_t>> groups;  // node indices per grid, ascending; groups in first-node order
  std::vector<std::uint32_t> group_of;             // per node: index into groups
  std::vector<MemberAttachment> consumers;         // per consumer sample
  std::vector<MemberAttachment> producers;         // per producer sample
};

// A cell of the spatial hash over x/z. Cells are as wide as the largest finite connection range, so every pair
// within reach lies in the 3 x 3 cells around either end.
struct PowerCell {
  std::int64_t x = 0;
  std::int64_t z = 0;
  bool operator==(const PowerCell&) const = default;
};
struct PowerCellHash {
  std::size_t operator()(const PowerCell& k) const noexcept;
};
// Cells far beyond any real world would overflow the key: no cell, and such inputs take the exhaustive path.
constexpr double kMaxPowerCell = 1e15;
inline std::optional<PowerCell> power_cell_of(glm::vec3 p, double cell) {
  const double cx = std::floor(double(p.x) / cell);
  const double cz = std::floor(double(p.z) / cell);
  if (!std::isfinite(cx) || !std::isfinite(cz) || std::abs(cx) > kMaxPowerCell || std::abs(cz) > kMaxPowerCell) {
    return std::nullopt;
  }
  return PowerCell{std::int64_t(cx), std::int64_t(cz)};
}
// The largest finite range of the nodes (1 when there is none); none when a range is infinite.
std::optional<double> power_cell_size(std::span<const PowerNodeSample> nodes);

inline float horizontal_distance_squared(glm::vec3 a, glm::vec3 b) {
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// The order of the rebuild's node list and of every grid's nodes: by entity slot, which is spawn order while
// nothing was despawned. The earlier node wins a nearest-node tie.
inline bool power_node_before(tw::ecs::Entity a, tw::ecs::Entity b) {
  return a.index() != b.index() ? a.index() < b.index() : a.generation() < b.generation();
}

// Two nodes reach each other when the horizontal distance is at most the larger range (a NaN range yields to
// the other) and the vertical distance at most the sum of the heights.
bool nodes_connect(const PowerNodeSample& a, const PowerNodeSample& b, NodeLink* out = nullptr);

// Works on a spatial hash of the nodes with the largest range as cell size, so the cost grows with the number of
// nearby pairs rather than with all pairs; the result equals testing every pair.
GridLayout compute_grid_layout(std::span<const PowerNodeSample> nodes, std::span<const PowerMemberSample> consumers,
                               std::span<const PowerMemberSample> producers);
// The same into `out`, reusing its storage.
void compute_grid_layout(std::span<const PowerNodeSample> nodes, std::span<const PowerMemberSample> consumers,
                         std::span<const PowerMemberSample> producers, GridLayout& out);

// The system: does its work only while PowerGridDirty is set. A few changes recorded in the dirty singleton's
// PowerGridIndex are applied to the grids they touch (grid_index.hpp); anything else rebuilds every grid from
// scratch, with the nodes in entity order. It does nothing when either singleton is missing.
void rebuild_grids_if_dirty(tw::ecs::World& world);

}  // namespace tarn
