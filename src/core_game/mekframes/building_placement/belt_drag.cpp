/*
 * Lays a dragged belt as a list of pieces from the start cell to the aimed cell. update_belt_drag
 * follows the aim while a drag is active, settles the axis of the first leg and then has
 * belt_drag_path rebuild the whole list. That function picks straight_start or curve_start by the
 * belt the drag began on, and both join straight legs with at most one new corner. The drag's
 * active flag, start, rotation and building must already be set, since nothing here begins or ends
 * a drag.
 */
#include "core_game/mekframes/building_placement/belt_drag.hpp"

#include <cstdlib>

#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/building_placement/states.hpp"

namespace tarn {

using B = BuildingType;

namespace {

using Rot = std::uint8_t;  // a rotation index 0..3

// The double modulo also wraps negative input: -1 becomes 3, and 4 becomes 0.
BuildingRotation rot(int i) { return rotation_from_index(static_cast<std::uint8_t>(((i % 4) + 4) % 4)); }
Rot travel_x(int sign) { return sign >= 0 ? 0 : 2; }
Rot travel_z(int sign) { return sign >= 0 ? 3 : 1; }
int sign_of(int d) { return d >= 0 ? 1 : -1; }

// The unit step of a travel rotation on the grid.
glm::ivec3 step_of(Rot travel) {
  switch (travel & 3u) {
    case 0:
      return {1, 0, 0};
    case 1:
      return {0, 0, -1};
    case 2:
      return {-1, 0, 0};
    default:
      return {0, 0, 1};
  }
}

// Entering and leaving must be perpendicular. Travel 0 into 1 gives the curve with rotation 0;
// travel 0 into 3 gives the mirrored curve with rotation 1.
DragPiece corner(const BeltFamily& f, glm::ivec3 at, Rot entering, Rot leaving) {
  if (((entering + 1) & 3u) == leaving) return {at, rot(entering), f.curve};
  return {at, rot(entering + 1), f.mirrored_curve};
}

// Straight pieces on the cells first..last steps from `from` in the travel direction.
void leg(std::vector<DragPiece>& out, const BeltFamily& f, glm::ivec3 from, int first, int last, Rot travel) {
  // A last below first adds nothing, which callers rely on for a leg of length 0 (0 to -1).
  for (int k = first; k <= last; ++k) out.push_back({from + step_of(travel) * k, rot(travel), f.straight});
}

std::vector<DragPiece> straight_start(const BeltDragState& d, const BeltFamily& f) {
  const glm::ivec3 s = d.start;
  // The aim's height is dropped, so the whole run stays on the level of the start cell.
  const glm::ivec3 c{d.current.x, s.y, d.current.z};
  bool x_first;
  if (d.axis) {
    x_first = *d.axis == DragAxis::AlongX;
  } else {
    const BuildingRotation r = d.rotation.value_or(BuildingRotation::Degrees0);
    x_first = r == BuildingRotation::Degrees90 || r == BuildingRotation::Degrees270;
  }
  const int dx = c.x - s.x, dz = c.z - s.z;
  const Rot first = x_first ? travel_x(sign_of(dx)) : travel_z(sign_of(dz));
  const Rot second = x_first ? travel_z(sign_of(dz)) : travel_x(sign_of(dx));
  const int first_len = std::abs(x_first ? dx : dz), second_len = std::abs(x_first ? dz : dx);
  std::vector<DragPiece> out;
  // From (0,0,0) to (3,0,2) along x: straights at x 0 to 2, a corner at (3,0,0), then straights at
  // z 1 and 2, six pieces in all. The corner cell belongs to neither leg.
  leg(out, f, s, 0, first_len - 1, first);
  const glm::ivec3 bend = s + step_of(first) * first_len;
  if (second_len == 0) {
    out.push_back({bend, rot(first), f.straight});
    return out;
  }
  out.push_back(corner(f, bend, first, second));
  leg(out, f, bend, 1, second_len, second);
  return out;
}

// The drag began on a curve: the path leaves through the curve's exit and bends once towards the aim.
std::vector<DragPiece> curve_start(const BeltDragState& d, const BeltFamily& f, BuildingType curve) {
  const glm::ivec3 s = d.start;
  const glm::ivec3 c{d.current.x, s.y, d.current.z};
  const Rot r = rotation_index(d.rotation.value_or(BuildingRotation::Degrees0));
  std::vector<DragPiece> out{{s, rot(r), curve}};
  if (c.x == s.x && c.z == s.z) return out;
  // A curve with rotation r leaves along r + 1. A mirrored one is entered along r - 1 and so
  // leaves along r - 2, which is r + 2 modulo 4.
  const Rot exit = (curve == f.curve ? r + 1 : r + 2) & 3u;
  const glm::ivec3 step = step_of(exit);
  const bool along_x = step.x != 0;
  const glm::ivec3 after = s + step;
  const int forward = std::abs(along_x ? c.x - after.x : c.z - after.z);
  // With an unmirrored curve of rotation 0 at the origin and the aim at (2,0,-3), the exit is -z:
  // straights at z -1 and -2, a corner at (0,0,-3), then straights at x 1 and 2.
  leg(out, f, after, 0, forward - 1, exit);
  const glm::ivec3 bend = after + step * forward;
  const int off = along_x ? c.z - bend.z : c.x - bend.x;
  if (off == 0) {
    out.push_back({bend, rot(exit), f.straight});
    return out;
  }
  const Rot turn = along_x ? travel_z(sign_of(off)) : travel_x(sign_of(off));
  out.push_back(corner(f, bend, exit, turn));
  leg(out, f, bend, 1, std::abs(off), turn);
  return out;
}

}  // namespace

std::optional<BeltFamily> belt_family_of(BuildingType t) {
  switch (t) {
    case B::BeltStraightLevel0:
    case B::BeltCurveLevel0:
    case B::BeltCurveLevel0Mirror:
      return BeltFamily{B::BeltStraightLevel0, B::BeltCurveLevel0, B::BeltCurveLevel0Mirror};
    case B::BeltStraightLevel1:
    case B::BeltCurveLevel1:
    case B::BeltCurveLevel1Mirror:
      return BeltFamily{B::BeltStraightLevel1, B::BeltCurveLevel1, B::BeltCurveLevel1Mirror};
    default:
      return std::nullopt;
  }
}

bool is_belt_type(BuildingType t) { return belt_family_of(t).has_value(); }

std::optional<DragAxis> decide_drag_axis(const BeltDragState& d) {
  if (d.axis) return d.axis;
  const int dx = std::abs(d.current.x - d.start.x), dz = std::abs(d.current.z - d.start.z);
  // Both comparisons are strict, so a diagonal such as (2,2) leaves the axis open until one side
  // leads.
  if (dx >= 1 && dx > dz) return DragAxis::AlongX;
  if (dz >= 1 && dz > dx) return DragAxis::AlongZ;
  return std::nullopt;
}

std::vector<DragPiece> belt_drag_path(const BeltDragState& d, BuildingType selected) {
  const auto family = belt_family_of(selected);
  if (!family) return {{d.current, d.rotation.value_or(BuildingRotation::Degrees0), selected}};
  // The starting curve counts only if it is of the selected belt's own level; otherwise the run
  // starts straight.
  if (d.building && (*d.building == family->curve || *d.building == family->mirrored_curve))
    return curve_start(d, *family, *d.building);
  return straight_start(d, *family);
}

void update_belt_drag(PlacementView view, tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                      tw::ecs::Res<BuildingRotationState> rotation, tw::ecs::ResMut<BeltDragState> drag) {
  if (!drag.get().active) return;
  const auto selected = mode->get().building;
  const Inventory* inventory = view.inventory();
  if (!selected || !inventory) return;
  const auto aimed = view.aimed(*selected, rotation->mirrored, rotation->rotation, *inventory);
  if (!aimed) return;
  // An unmoved aim keeps the path, but an empty path is built even then, so a fresh drag gets its
  // first piece.
  if (aimed->anchor == drag.get().current && !drag.get().pieces.empty()) return;
  drag->current = aimed->anchor;
  if (!drag->rotation) return;
  // The axis comes first because the path reads it.
  drag->axis = decide_drag_axis(*drag);
  drag->pieces = belt_drag_path(*drag, *selected);
}

}  // namespace tarn
