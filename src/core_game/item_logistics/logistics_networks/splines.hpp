#pragma once
// The curves items follow along a segment: one cubic Hermite piece per belt, straight or a quarter-turn corner,
// plus a straight lead-in piece when a building feeds the head belt. Every piece spans 1.0 of progress.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/item_logistics/logistics_networks/connection_utils.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"

namespace tarn {

// Tangent length of a corner piece: a quarter circle of radius 0.5 from entry edge to exit edge.
inline constexpr float kCornerTangent = 0.8284271f;

CubicSegment hermite_segment(glm::vec3 a, glm::vec3 ta, glm::vec3 b, glm::vec3 tb);
CubicSegment straight_hermite_curve(glm::vec3 start, glm::vec3 end);
glm::vec3 evaluate(const CubicSegment& s, float t);

struct SegmentPosition {
  std::size_t piece = 0;
  glm::vec3 position{0.0f};
};
// The piece holding `progress` and the point there; beyond the end, the end of the last piece. `pieces` must not
// be empty.
SegmentPosition position_along_segment(const std::vector<SplinePiece>& pieces, float progress);

// What the curve builder needs of one belt of a segment's path.
struct SplineBelt {
  BuildingPlacement placement;
  const BeltConnections* connections = nullptr;  // null: the belt lacks its geometry
  std::string name;                              // the belt entity, as messages name it
};

// Whether the building occupying a cell names this segment in its LogisticsSource.
using SourcesSegmentAt = std::function<bool(glm::ivec3 cell)>;

// Builds a segment's pieces from its belts (path order) and stored centres. A topology that contradicts the belts
// stops the program; `segment` names the segment in those messages.
std::vector<SplinePiece> build_segment_pieces(std::string_view segment, const std::vector<SplineBelt>& belts,
                                              const std::vector<glm::vec3>& visual_path,
                                              const SourcesSegmentAt& sources_segment);

}  // namespace tarn
