#pragma once
// Laying belts by dragging: the start cell and the aimed cell become an L-shaped run of straight pieces with one
// corner, oriented so that items flow from the start towards the aim. The path is a pure function of the drag:
//
//   std::vector<DragPiece> path = belt_drag_path(drag, BuildingType::BeltStraightLevel0);
//
// A straight piece's rotation names its travel direction (Degrees0 +x, Degrees90 -z, Degrees180 -x,
// Degrees270 +z); a curve with rotation r turns travel r into r + 1, a mirrored curve with rotation r + 1 turns
// travel r into r - 1.
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "core_game/building_management/building_type.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

class PlacementView;  // evaluation.hpp, which evaluates drag paths

struct DragPiece {
  glm::ivec3 anchor{0};
  BuildingRotation rotation{};
  BuildingType building{};
  friend bool operator==(const DragPiece&, const DragPiece&) = default;
};

enum class DragAxis : std::uint8_t { AlongX, AlongZ };

// The drag in progress; its default is the reset value (no drag).
struct BeltDragState {
  std::vector<DragPiece> pieces;
  glm::ivec3 start{0};
  glm::ivec3 current{0};
  bool active = false;
  std::optional<DragAxis> axis;
  std::optional<BuildingRotation> rotation;  // the ghost rotation when the drag started
  std::optional<BuildingType> building;      // the evaluated belt type when the drag started (after mirroring)
};

// The straight, curve and mirrored curve of a belt level.
struct BeltFamily {
  BuildingType straight, curve, mirrored_curve;
};
std::optional<BeltFamily> belt_family_of(BuildingType t);
bool is_belt_type(BuildingType t);

// Decides the first leg's axis once the aim has moved clearly along one axis; holds it afterwards.
std::optional<DragAxis> decide_drag_axis(const BeltDragState& drag);

// The path for the drag's start and current cell; `selected` is the kind chosen in the menu (before mirroring).
std::vector<DragPiece> belt_drag_path(const BeltDragState& drag, BuildingType selected);

// Per frame while building: follows the aimed anchor and rebuilds the path when it moved.
void update_belt_drag(PlacementView view, tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                      tw::ecs::Res<BuildingRotationState> rotation, tw::ecs::ResMut<BeltDragState> drag);

}  // namespace tarn
