#pragma once
// Where the pilot may build: the aimed anchor through the centre of the view, the one-building rule of the
// building model with the pilot's 10 m range added, and a whole drag path rated as one placement.
//
//   auto ev = view.evaluate(drag, mode.building, rotation_state, inventory);  // PlacementView view
//   bool placeable = ready_to_place(ev);
//
// The shipped data's contradictions (a definition or mirror target missing, a footprint over two resources)
// stop the program here: the pilot's copy only ever evaluates its own aim over its own data.
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/building_management/placement.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/components/components.hpp"
#include "core_game/players.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "ecs/ecs.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"
#include "transform/transform.hpp"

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

// The anchor a building of this definition gets when aimed at point p.
glm::ivec3 aimed_anchor(glm::vec3 p, const BuildingDefinition& def, BuildingRotation rotation);

// What the pilot's placement evaluation reads: the placement rule's data, the physics for the aim, the active 3D
// camera and the active mekframe. A system takes it as a parameter:
//
//   void show(PlacementView view, Res<BeltDragState> drag, ...) {
//     if (const Inventory* inv = view.inventory()) auto ev = view.evaluate(*drag, selected, rotation, *inv);
//   }
class PlacementView {
 public:
  using Cameras = tw::ecs::Query<const tw::render::Camera3d&, const tw::transform::GlobalTransform&>;
  using Pilots = tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<ActiveMekFrame>>;
  using PilotInventories = tw::ecs::Query<const MekframeInventory&, tw::ecs::With<ActiveMekFrame>>;
  using PilotPlaces = tw::ecs::Query<const tw::transform::Transform&, tw::ecs::With<ActiveMekFrame>>;
  using Parts = tw::ecs::Query<tw::ecs::Opt<const Building>, tw::ecs::Opt<const tw::ecs::ChildOf>>;

  // As a system parameter.
  static PlacementView from_params(std::optional<tw::ecs::Res<BuildingRegistry>> registry,
                                   std::optional<tw::ecs::Res<SpatialGrid>> grid,
                                   std::optional<tw::ecs::Res<ExtractionLocations>> sites,
                                   std::optional<tw::ecs::Res<RecipeRegistry>> recipes,
                                   std::optional<tw::ecs::Res<tw::physics::PhysicsWorld>> physics, Cameras cameras,
                                   Pilots pilots, PilotInventories inventories, PilotPlaces places, Parts parts);
  // Over a whole world, outside a system.
  static PlacementView of(tw::ecs::World& world);

  const BuildingRegistry& registry() const { return rules().registry; }
  // The centre-of-view ray of the first active 3D camera; none without one.
  std::optional<AimRay> aim() const;
  // The aim's ray filter: the layers of the mask, without the pilot's own mekframe, whose body the camera sits in.
  tw::physics::QueryFilter aim_filter(std::uint32_t mask) const;
  // The inventory of the one ActiveMekFrame; none unless exactly one exists.
  const Inventory* inventory() const;
  // Where the server measures the pilot's reach from: the active mekframe's place; none unless exactly one.
  std::optional<glm::vec3> mekframe_position() const;

  // The layer-1 rule with a fault turned into a program stop.
  PlacementEvaluation piece(BuildingType building, glm::ivec3 anchor, BuildingRotation rotation,
                            const Inventory& inventory) const;
  // The aimed placement of the selected building (its mirror target when mirrored), with the range check.
  std::optional<PlacementEvaluation> aimed(BuildingType selected, bool mirrored, BuildingRotation rotation,
                                           const Inventory& inventory) const;
  // One drag piece by the layer-1 rule and the server's reach from `reach_from` (none: no reach rule), so a piece
  // the server would refuse as out of reach is rated so before release.
  PlacementEvaluation drag_piece(const DragPiece& piece, const Inventory& inventory,
                                 std::optional<glm::vec3> reach_from) const;
  // A drag path as one placement: every piece's issues but materials, the summed cost against the inventory,
  // and the last piece's evaluation as the frame. Requires a non-empty path.
  PlacementEvaluation drag_path(const std::vector<DragPiece>& pieces, const Inventory& inventory,
                                std::optional<glm::vec3> reach_from) const;
  // The entry point of the client systems: the drag path while a drag is active, else the aimed placement.
  std::optional<PlacementEvaluation> evaluate(const BeltDragState& drag, std::optional<BuildingType> selected,
                                              const BuildingRotationState& rotation, const Inventory& inventory) const;

 private:
  PlacementView(const BuildingRegistry* registry, const SpatialGrid* grid, const ExtractionLocations* sites,
                const RecipeRegistry* recipes, const tw::physics::PhysicsWorld* physics, Cameras cameras, Pilots pilots,
                PilotInventories inventories, PilotPlaces places, Parts parts);
  // The rule's data; the registry and the grid are required once something is evaluated.
  PlacementData rules() const;
  const BuildingDefinition& definition(BuildingType t) const;
  std::optional<float> aimed_distance(const AimRay& ray, std::uint32_t mask, std::int32_t oy) const;
  const Building* building_above(tw::ecs::Entity e) const;

  const BuildingRegistry* registry_;
  const SpatialGrid* grid_;
  const ExtractionLocations* sites_;
  const RecipeRegistry* recipes_;
  const tw::physics::PhysicsWorld* physics_;
  Cameras cameras_;
  Pilots pilots_;
  PilotInventories inventories_;
  PilotPlaces places_;
  Parts parts_;
};

// The one rule of what a release builds, and so of what the ghosts show as ready: an evaluation without issues.
// A drag's evaluation is its whole path's, which is built whole or not at all.
inline bool ready_to_place(const std::optional<PlacementEvaluation>& ev) { return ev && ev->issues.empty(); }

// The same over a whole world, for the callers outside a system (tests, benches, the building selection's aim).
std::optional<AimRay> active_camera_aim(tw::ecs::World& world);
tw::physics::QueryFilter pilot_aim_filter(tw::ecs::World& world, std::uint32_t mask);
const Inventory* active_mekframe_inventory(tw::ecs::World& world);

}  // namespace tarn
