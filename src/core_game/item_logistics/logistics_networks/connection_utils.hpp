#pragma once
// Belt connection geometry shared by formation, curves and transfers: building centres, rotated connection
// points, world directions and the rule by which an output feeds an input.
#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "core_game/building_management/components.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"

namespace tarn {

// What the geometry needs of a placed building.
struct BuildingPlacement {
  glm::ivec3 cell{0};         // placement cell
  std::uint8_t rotation = 0;  // quarter turns, 0..3
  std::int32_t width = 1;
  std::int32_t depth = 1;
  std::optional<PositionOffset> offset;
};

// Clockwise index: Front 0, Right 1, Back 2, Left 3.
std::uint8_t clockwise_index(BeltDirection d);
BeltDirection direction_from_clockwise(std::uint8_t index);
BeltDirection world_direction(BeltDirection local, std::uint8_t rotation);
BeltDirection opposite(BeltDirection d);
// One cell in the direction: Front +z, Back -z, Left -x, Right +x.
glm::ivec3 step(BeltDirection d);
glm::vec3 direction_vector(BeltDirection d);

glm::ivec3 rotate_offset(glm::ivec3 offset, std::uint8_t rotation);
glm::vec3 building_centre(const BuildingPlacement& b);
glm::ivec3 connection_world_cell(const BuildingPlacement& b, CellOffset position);

// The cell an output point feeds, and whether it feeds the given input point of another building.
glm::ivec3 fed_cell(const BuildingPlacement& b, const BeltConnectionPoint& output);
bool output_feeds_input(const BuildingPlacement& a, const BeltConnectionPoint& output, const BuildingPlacement& b,
                        const BeltConnectionPoint& input);

// The belt of a segment's path an item stands on; items in the lead-in piece count as on the first belt.
std::size_t belt_index_of_progress(float progress, bool sourced, std::size_t belt_count);

}  // namespace tarn
