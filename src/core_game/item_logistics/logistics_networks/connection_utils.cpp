/*
 * Converts a building's local connection points and directions into world cells and directions,
 * and decides from them whether one building's output feeds another's input. Directions are
 * handled as clockwise quarter turns, so rotating is addition modulo 4. The direction, offset and
 * cell rotations must agree on what a quarter turn means, or buildings that visibly touch would
 * not connect. The last function maps progress along a path back to a belt index.
 */
#include "core_game/item_logistics/logistics_networks/connection_utils.hpp"

#include <algorithm>
#include <cmath>

namespace tarn {

std::uint8_t clockwise_index(BeltDirection d) {
  switch (d) {
    case BeltDirection::Front:
      return 0;
    case BeltDirection::Right:
      return 1;
    case BeltDirection::Back:
      return 2;
    case BeltDirection::Left:
      return 3;
  }
  return 0;
}

BeltDirection direction_from_clockwise(std::uint8_t index) {
  constexpr BeltDirection kByIndex[] = {BeltDirection::Front, BeltDirection::Right, BeltDirection::Back,
                                        BeltDirection::Left};
  return kByIndex[index % 4];
}

BeltDirection world_direction(BeltDirection local, std::uint8_t rotation) {
  // Left (3) under one quarter turn gives 4 % 4 = 0, which is Front.
  return direction_from_clockwise(static_cast<std::uint8_t>((clockwise_index(local) + rotation) % 4));
}

BeltDirection opposite(BeltDirection d) {
  // The sum may reach 5; direction_from_clockwise wraps it, so Left (3) gives 1, Right.
  return direction_from_clockwise(static_cast<std::uint8_t>(clockwise_index(d) + 2));
}

glm::ivec3 step(BeltDirection d) {
  switch (d) {
    case BeltDirection::Front:
      return {0, 0, 1};
    case BeltDirection::Back:
      return {0, 0, -1};
    case BeltDirection::Left:
      return {-1, 0, 0};
    case BeltDirection::Right:
      return {1, 0, 0};
  }
  return {0, 0, 0};
}

glm::vec3 direction_vector(BeltDirection d) { return glm::vec3(step(d)); }

glm::ivec3 rotate_offset(glm::ivec3 o, std::uint8_t rotation) {
  switch (rotation % 4) {
    case 1:
      return {o.z, o.y, -o.x};
    case 2:
      return {-o.x, o.y, -o.z};
    case 3:
      return {-o.z, o.y, o.x};
    default:
      return o;
  }
}

glm::vec3 building_centre(const BuildingPlacement& b) {
  // An odd number of quarter turns swaps the footprint's sides. Width 3, depth 1 at rotation 1
  // spans one cell in x and three in z, so the centre lies one cell up z from the placement cell.
  const bool turned = b.rotation % 2 == 1;
  const float w = static_cast<float>(turned ? b.depth : b.width);
  const float d = static_cast<float>(turned ? b.width : b.depth);
  glm::vec3 c(static_cast<float>(b.cell.x) + (w - 1.0f) * 0.5f, static_cast<float>(b.cell.y),
              static_cast<float>(b.cell.z) + (d - 1.0f) * 0.5f);
  if (b.offset) c += glm::vec3(rotate_offset({b.offset->x, b.offset->y, b.offset->z}, b.rotation));
  return c;
}

glm::ivec3 connection_world_cell(const BuildingPlacement& b, CellOffset p) {
  const glm::ivec3 c = b.cell;
  switch (b.rotation % 4) {
    case 1:
      // The same turn as rotate_offset, shifted by width - 1 so that the placement cell stays the
      // lowest corner. With width 2, point (0, 0, 2) lands at +2 in x and +1 in z.
      return {c.x + p.z, c.y + p.y, c.z + (b.width - 1 - p.x)};
    case 2:
      return {c.x + (b.width - 1 - p.x), c.y + p.y, c.z + (b.depth - 1 - p.z)};
    case 3:
      return {c.x + (b.depth - 1 - p.z), c.y + p.y, c.z + p.x};
    default:
      return {c.x + p.x, c.y + p.y, c.z + p.z};
  }
}

glm::ivec3 fed_cell(const BuildingPlacement& b, const BeltConnectionPoint& output) {
  return connection_world_cell(b, output.position) + step(world_direction(output.direction, b.rotation));
}

bool output_feeds_input(const BuildingPlacement& a, const BeltConnectionPoint& output, const BuildingPlacement& b,
                        const BeltConnectionPoint& input) {
  const BeltDirection out_dir = world_direction(output.direction, a.rotation);
  const BeltDirection in_dir = world_direction(input.direction, b.rotation);
  // An input's direction points out of its building towards the feeder, so a Front output matches
  // a Back input. Touching cells alone are not enough.
  return fed_cell(a, output) == connection_world_cell(b, input.position) && out_dir == opposite(in_dir);
}

std::size_t belt_index_of_progress(float progress, bool sourced, std::size_t belt_count) {
  if (belt_count == 0) return 0;
  const float offset = sourced ? 1.0f : 0.0f;
  // Works as a floor for progress past the offset: sourced progress 2.3 gives round(0.8) = 1, the
  // second belt.
  const float r = std::round(progress - offset - 0.5f);  // halves away from zero
  // Written negated so that NaN also yields the first belt.
  if (!(r > 0.0f)) return 0;
  const auto last = static_cast<float>(belt_count - 1);
  // Compared as floats before the cast, because converting an out-of-range float to an integer is
  // undefined.
  return r >= last ? belt_count - 1 : static_cast<std::size_t>(r);
}

}  // namespace tarn
