#pragma once
// Turning the power components of all buildings into grids: nodes that reach each other join, producers and
// consumers attach to the nearest node that reaches them, and every link becomes a wire connection.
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
  std::vector<std::uint32_t> root;                 // per node: the representative of its set
  std::vector<std::vector<std::uint32_t>> groups;  // node indices per grid, ascending; groups in first-node order
  std::vector<std::uint32_t> group_of;             // per node: index into groups
  std::vector<MemberAttachment> consumers;         // per consumer sample
  std::vector<MemberAttachment> producers;         // per producer sample
};

// Two nodes reach each other when the horizontal distance is at most the larger range (a NaN range yields to
// the other) and the vertical distance at most the sum of the heights.
bool nodes_connect(const PowerNodeSample& a, const PowerNodeSample& b, NodeLink* out = nullptr);

// Works on a spatial hash of the nodes with the largest range as cell size, so the cost grows with the number of
// nearby pairs rather than with all pairs; the result equals testing every pair.
GridLayout compute_grid_layout(std::span<const PowerNodeSample> nodes, std::span<const PowerMemberSample> consumers,
                               std::span<const PowerMemberSample> producers);

// The system: does its work only while PowerGridDirty is set, and then rebuilds every grid from scratch. It does
// nothing when either singleton is missing.
void rebuild_grids_if_dirty(tw::ecs::World& world);

}  // namespace tarn
