#pragma once
// Where the pilot may build: the aimed anchor through the centre of the view, the one-building rule of the
// building model with the pilot's 10 m range added, and a whole drag path rated as one placement.
//
//   auto ev = evaluate_placement(world, drag, mode.building, rotation_state, inventory);
//   bool placeable = ev && ev->issues.empty();
//
// The shipped data's contradictions (a definition or mirror target missing, a footprint over two resources)
// stop the program here: the pilot's copy only ever evaluates its own aim over its own data.
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/building_management/placement.hpp"
#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "ecs/ecs.hpp"
#include "physics/physics.hpp"

namespace tarn {

inline constexpr float kPlacementRange = 10.0f;
inline constexpr float kAimDistance = 1000.0f;
// Extractors are aimed through the extraction-site markers (layer 2) at the site's ground: aimed at a marker
// they would stand a level above the site and never find it.
inline constexpr std::uint32_t kExtractorAimMask = 0b1011;
inline constexpr std::uint32_t kBuildingAimMask = 0b1111;

struct AimRay {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

// The centre-of-view ray of the first active 3D camera; none without one.
std::optional<AimRay> active_camera_aim(tw::ecs::World& world);
// The aim's ray filter: the layers of the mask, without the pilot's own mekframe, whose body the camera sits in.
tw::physics::QueryFilter pilot_aim_filter(tw::ecs::World& world, std::uint32_t mask);
// The inventory of the one ActiveMekFrame; none unless exactly one exists.
const Inventory* active_mekframe_inventory(tw::ecs::World& world);

// The anchor a building of this definition gets when aimed at point p.
glm::ivec3 aimed_anchor(glm::vec3 p, const BuildingDefinition& def, BuildingRotation rotation);

// The layer-1 rule with a fault turned into a program stop.
PlacementEvaluation evaluate_piece(const tw::ecs::World& world, BuildingType building, glm::ivec3 anchor,
                                   BuildingRotation rotation, const Inventory& inventory);

// The aimed placement of the selected building (its mirror target when mirrored), with the range check.
std::optional<PlacementEvaluation> evaluate_aimed_placement(tw::ecs::World& world, BuildingType selected, bool mirrored,
                                                            BuildingRotation rotation, const Inventory& inventory);

// Where the server measures the pilot's reach from: the active mekframe's place; none unless exactly one.
std::optional<glm::vec3> active_mekframe_position(tw::ecs::World& world);

// One drag piece by the layer-1 rule and the server's reach from `reach_from` (none: no reach rule), so a piece
// the server would refuse as out of reach is rated so before release.
PlacementEvaluation evaluate_drag_piece(const tw::ecs::World& world, const DragPiece& piece, const Inventory& inventory,
                                        std::optional<glm::vec3> reach_from);

// A drag path as one placement: every piece's issues but materials, the summed cost against the inventory,
// and the last piece's evaluation as the frame. Requires a non-empty path.
PlacementEvaluation evaluate_drag_path(const tw::ecs::World& world, const std::vector<DragPiece>& pieces,
                                       const Inventory& inventory, std::optional<glm::vec3> reach_from);

// The entry point of the client systems: the drag path while a drag is active, else the aimed placement.
std::optional<PlacementEvaluation> evaluate_placement(tw::ecs::World& world, const BeltDragState& drag,
                                                      std::optional<BuildingType> selected,
                                                      const BuildingRotationState& rotation,
                                                      const Inventory& inventory);

}  // namespace tarn
