#pragma once
// The building ghost: a translucent copy of the chosen building per placement piece, blue where the placement
// evaluation finds no issue and red otherwise, with cone markers where belts enter (red, pointing in) and
// leave (blue, pointing out). Rotate turns the choice by quarter turns; mirror swaps a curve for its twin.
#include <cstddef>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "asset/server.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "ecs/ecs.hpp"
#include "reflect/traits.hpp"
#include "render/render.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct BuildingGhost {};
struct GhostDefinition {
  BuildingType building{};
};
struct GhostIndex {
  std::size_t index = 0;
};
// Blue (valid) or red; readable through the editor link, which tells a pilot's ratings apart by it.
struct GhostMaterial {
  bool valid = false;
  friend bool operator==(const GhostMaterial&, const GhostMaterial&) = default;
};
TW_RECORD(GhostMaterial, valid)
TW_REFLECT(GhostMaterial, "tarnwright::core_game::mekframes::building_placement", tw::reflect::kComponent)
struct NeedsGhostMaterialFix {};
struct GhostIoMarker {};

struct GhostIoMarkerAssets {
  tw::render::Id<tw::render::Mesh> mesh;
  tw::render::Id<tw::render::Material> input_material;
  tw::render::Id<tw::render::Material> output_material;
};

// Where one ghost stands.
struct GhostTarget {
  glm::vec3 translation{0.0f};
  BuildingRotation rotation{};
  std::size_t index = 0;
  glm::ivec3 anchor{0};
  BuildingType building{};
  bool valid = false;  // the colour: a drag piece shows its own rating, so the pieces out of reach stand out
};

// One IO marker of a ghost, in world space: the neighbouring cell of the connection point and the arrow.
struct IoMarkerPlacement {
  glm::vec3 position{0.0f};
  glm::vec3 arrow{0.0f};
  bool output = false;
};
// Outputs first, then inputs, for a footprint of definition width and depth at the anchor and rotation.
std::vector<IoMarkerPlacement> io_marker_placements(const BeltConnections& connections, std::uint32_t width,
                                                    std::uint32_t depth, glm::ivec3 anchor, BuildingRotation rotation);

tw::render::StandardMaterial ghost_material(bool valid);

void setup_ghost_io_marker_assets(tw::ecs::World& world);
// The ghosts as the update moves and rates them.
using GhostPlaces =
    tw::ecs::Query<tw::ecs::Entity, const GhostDefinition&, const GhostIndex&, tw::ecs::Mut<tw::transform::Transform>,
                   tw::ecs::Mut<GhostMaterial>, tw::ecs::With<BuildingGhost>>;
// One ghost per target: moved and rated where one of that building stands at the index, else spawned anew.
void update_building_ghost(PlacementView view, tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                           tw::ecs::Res<BeltDragState> drag, tw::ecs::Res<BuildingRotationState> rotation,
                           std::optional<tw::ecs::Res<BuildingRegistry>> registry,
                           std::optional<tw::ecs::Res<GhostIoMarkerAssets>> markers,
                           std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, GhostPlaces ghosts,
                           tw::ecs::Commands cmd);
void apply_ghost_materials_on_change(
    tw::ecs::Query<tw::ecs::Entity, const GhostMaterial&, tw::ecs::Changed<GhostMaterial>,
                   tw::ecs::Without<NeedsGhostMaterialFix>>
        ghosts,
    tw::ecs::Commands cmd);
void on_ghost_scene_ready(tw::ecs::World& world, tw::ecs::Entity ghost);
void handle_ghost_rotation(MekframeActions in, tw::ecs::ResMut<BuildingRotationState> state,
                           tw::ecs::MessageWriter<BuildingGhostRotated> rotated);
void handle_ghost_mirror(MekframeActions in, tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                         std::optional<tw::ecs::Res<BuildingRegistry>> registry,
                         tw::ecs::ResMut<BuildingRotationState> state,
                         tw::ecs::MessageWriter<BuildingGhostMirrorToggled> toggled);
// On entering mekframe mode: no ghost, no drag.
void cleanup_building_ghost(tw::ecs::World& world);

}  // namespace tarn
