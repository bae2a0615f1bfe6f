/*
 * Shows the planned placement as translucent models, blue when a release would build it and red
 * when not. Each run of update_building_ghost asks the placement view for a rating, derives one
 * target per piece and matches the targets by index with the ghosts already there, which are then
 * moved, replaced, added or removed. Colour follows separately: a new ghost is coloured by
 * on_ghost_scene_ready once its model is in, and later changes of its rating go through
 * apply_ghost_materials_on_change. The rotate and mirror handlers only change
 * BuildingRotationState, which the next rating reads.
 */
#include "core_game/mekframes/building_placement/ghost.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <glm/gtx/quaternion.hpp>

#include "core_game/building_management/building_animation.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/building_placement/input.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"
#include "transform/transform.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::render::Material;
using tw::render::StandardMaterial;
using tw::transform::GlobalTransform;
using tw::transform::Transform;

namespace {

glm::vec4 srgba(float r, float g, float b, float a) {
  // Only the colour channels are converted; alpha is a plain blend factor.
  return {tw::render::srgb_to_linear(r), tw::render::srgb_to_linear(g), tw::render::srgb_to_linear(b), a};
}

StandardMaterial translucent(glm::vec4 colour) {
  StandardMaterial m;
  m.base_color = colour;
  m.unlit = true;
  m.alpha_mode = tw::render::AlphaMode::Blend;
  m.double_sided = false;
  m.fog_enabled = true;
  return m;
}

// The unrotated flow directions turn +z -> +x -> -z -> -x per quarter.
glm::ivec3 turned_direction(BeltDirection d, BuildingRotation r) {
  static constexpr glm::ivec3 cycle[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
  // Right turned by Degrees90 goes from index 1 to 2, which is -z.
  int i = d == BeltDirection::Front ? 0 : d == BeltDirection::Right ? 1 : d == BeltDirection::Back ? 2 : 3;
  return cycle[(i + rotation_index(r)) % 4];
}

// Maps a cell of the unrotated w by d footprint to its place in the turned one, with the result's
// y holding the grid's z. For w = 3 and d = 2, cell (0,1) at Degrees90 becomes (1,2), the far
// corner of a footprint now 2 wide and 3 deep.
glm::ivec2 turned_cell(int px, int pz, int w, int d, BuildingRotation r) {
  switch (r) {
    case BuildingRotation::Degrees0:
      return {px, pz};
    case BuildingRotation::Degrees90:
      return {pz, w - 1 - px};
    case BuildingRotation::Degrees180:
      return {w - 1 - px, d - 1 - pz};
    default:
      return {d - 1 - pz, px};
  }
}

// Every descendant mesh the ghost recolours: not the animated belt surface, not the markers.
void recolour(World& world, Entity ghost, bool valid) {
  auto& materials = world.resource_mut<tw::render::Materials>();
  // One material is added per call and shared by all meshes recoloured in it.
  const auto id = materials.add(Material{ghost_material(valid)});
  std::vector<Entity> stack{ghost};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    // Leaving the loop step here also skips whatever hangs below a marker. An animated belt
    // surface is only left uncoloured, and its children are still visited.
    if (world.has<GhostIoMarker>(e)) continue;
    if (world.has<tw::render::MeshMaterial3d>(e) && !world.has<Belt01Anim>(e))
      world.get_mut<tw::render::MeshMaterial3d>(e)->material = id;
    if (const auto* children = world.get<Children>(e))
      for (Entity c : *children) stack.push_back(c);
  }
}

std::vector<GhostTarget> ghost_targets(const PlacementView& view, const Inventory& inventory,
                                       std::optional<BuildingType> selected, const BeltDragState& drag,
                                       const BuildingRotationState& rotation) {
  const auto ev = view.evaluate(drag, selected, rotation, inventory);
  std::vector<GhostTarget> targets;
  // Blue is what the release builds, and the release builds a drag's path whole or not at all.
  const bool ready = ready_to_place(ev);
  if (!drag.active) {
    // A single building uses index 0, the same as a drag's first piece, so its ghost can be
    // carried over when a drag begins.
    if (ev) targets.push_back({ev->center, ev->rotation, 0, ev->anchor, ev->building, ready});
    return targets;
  }
  for (std::size_t i = 0; i < drag.pieces.size(); ++i) {
    const DragPiece& p = drag.pieces[i];
    // The definition is there: evaluate() above has already looked it up for every piece of the
    // path and would have stopped the program otherwise.
    const glm::vec3 centre = footprint_centre(*view.registry().definition(p.building), p.anchor, p.rotation);
    targets.push_back({centre, p.rotation, i, p.anchor, p.building, ready});
  }
  return targets;
}

Transform target_transform(const GhostTarget& t) {
  return Transform{t.translation, rotation_quat(t.rotation), glm::vec3(1.0f)};
}

void spawn_io_markers(Commands& cmd, const GhostIoMarkerAssets* assets, Entity ghost, const BuildingDefinition& def,
                      const GhostTarget& t) {
  if (!assets) return;
  for (const auto& c : def.components) {
    const auto* connections = c.get_if<BeltConnections>();
    if (!connections) continue;
    // Markers are children of the ghost and inherit its transform, so their world position and
    // arrow are brought back into the ghost's frame. Without the inverse the rotation would be
    // applied twice.
    const glm::quat inverse = glm::inverse(rotation_quat(t.rotation));
    for (const IoMarkerPlacement& m :
         io_marker_placements(*connections, def.dimensions.width, def.dimensions.depth, t.anchor, t.rotation)) {
      const glm::vec3 local_arrow = inverse * m.arrow;
      // The rotation turns the mesh's +y axis onto the arrow.
      Transform local{inverse * (m.position - t.translation), glm::rotation(glm::vec3(0, 1, 0), local_arrow),
                      glm::vec3(1.0f)};
      cmd.spawn(GhostIoMarker{}, tw::render::Mesh3d{assets->mesh},
                tw::render::MeshMaterial3d{m.output ? assets->output_material : assets->input_material}, local,
                GlobalTransform{}, tw::render::Visibility::Inherited, ChildOf{ghost});
    }
  }
}

// What spawning a ghost reads besides its target.
struct GhostSpawning {
  // The registry is required. Without marker assets no arrows are spawned, and without a server a
  // scene that is not yet loaded is left out.
  const BuildingRegistry& registry;
  const GhostIoMarkerAssets* markers;
  const tw::asset::AssetServer* server;
};

void spawn_ghost(Commands& cmd, const GhostSpawning& with, const GhostTarget& t) {
  const BuildingDefinition* def = with.registry.definition(t.building);
  if (!def) panic(fmt::format("Building definition not found for id: {}", building_type_id(t.building)));
  const auto* path = with.registry.scene(t.building);
  if (!path) panic(fmt::format("Model handle not found for building id: {}", building_type_id(t.building)));
  // The fix tag keeps apply_ghost_materials_on_change away until the model's meshes exist;
  // recolouring earlier would find nothing to colour.
  auto e = cmd.spawn(BuildingGhost{}, GhostDefinition{t.building}, GhostIndex{t.index}, GhostMaterial{t.valid},
                     NeedsGhostMaterialFix{}, target_transform(t), GlobalTransform{}, tw::render::Visibility::Inherited,
                     tw::app::DespawnOnExit(GameState::Game));
  // A handle the registry already holds is preferred; loading by path is the fallback.
  if (const auto* handle = with.registry.assets.scene(t.building))
    e.insert(tw::scene::SceneRoot{*handle});
  else if (with.server)
    e.insert(tw::scene::SceneRoot{with.server->load<tw::asset::GltfScene>(*path)});
  e.observe([](On<tw::scene::SceneInstanceReady> ev, Commands c) {
    // Queued: the recolour walks the ghost's instanced hierarchy and the material store.
    c.queue([g = ev.entity()](World& w) { on_ghost_scene_ready(w, g); });
  });
  spawn_io_markers(cmd, with.markers, e.id(), *def, t);
}

}  // namespace

StandardMaterial ghost_material(bool valid) {
  return translucent(valid ? srgba(0.0f, 0.5f, 1.0f, 0.5f) : srgba(0.8f, 0.0f, 0.0f, 0.5f));
}

std::vector<IoMarkerPlacement> io_marker_placements(const BeltConnections& connections, std::uint32_t width,
                                                    std::uint32_t depth, glm::ivec3 anchor, BuildingRotation r) {
  std::vector<IoMarkerPlacement> out;
  const auto add = [&](const BeltConnectionPoint& p, bool output) {
    const glm::ivec2 cell = turned_cell(p.position.x, p.position.z, int(width), int(depth), r);
    const glm::ivec3 dir = turned_direction(p.direction, r);
    // The marker sits one cell outside the footprint, in front of the connection. With a 1 by 1
    // building at (10,0,5), a Front connection at Degrees0 puts it at (10, 0.35, 6).
    const glm::vec3 at{float(anchor.x + cell.x + dir.x), float(anchor.y + p.position.y) + 0.35f,
                       float(anchor.z + cell.y + dir.z)};
    // An output's arrow points away from the building and an input's points back into it.
    out.push_back({at, output ? glm::vec3(dir) : -glm::vec3(dir), output});
  };
  for (const auto& p : connections.outputs) add(p, true);
  for (const auto& p : connections.inputs) add(p, false);
  return out;
}

void setup_ghost_io_marker_assets(World& world) {
  auto* meshes = world.get_resource_mut<tw::render::Meshes>();
  auto* materials = world.get_resource_mut<tw::render::Materials>();
  if (!meshes || !materials) return;  // headless worlds without a renderer
  GhostIoMarkerAssets a;
  a.mesh = meshes->add(tw::render::Mesh::cone(0.167f, 0.4f, 32));
  a.input_material = materials->add(Material{translucent(srgba(1.0f, 64.0f / 255.0f, 64.0f / 255.0f, 0.8f))});
  a.output_material = materials->add(Material{translucent(srgba(124.0f / 255.0f, 144.0f / 255.0f, 1.0f, 0.8f))});
  // While this resource is missing, ghosts are spawned without markers.
  world.insert_resource(a);
}

void update_building_ghost(PlacementView view, Res<tw::app::State<BuildingPlacementMode>> mode, Res<BeltDragState> drag,
                           Res<BuildingRotationState> rotation, std::optional<Res<BuildingRegistry>> registry,
                           std::optional<Res<GhostIoMarkerAssets>> markers,
                           std::optional<Res<tw::asset::AssetServer>> server, GhostPlaces ghosts, Commands cmd) {
  const Inventory* inventory = view.inventory();
  // Without exactly one active mekframe nothing can be rated, and ghosts already present stay as
  // they are.
  if (!inventory) return;
  const std::vector<GhostTarget> targets = ghost_targets(view, *inventory, mode->get().building, *drag, *rotation);
  std::map<std::size_t, std::pair<Entity, BuildingType>> existing;
  for (auto [e, def, index, place, rating] : ghosts) existing[index.index] = {e, def.building};
  for (const GhostTarget& t : targets) {
    auto it = existing.find(t.index);
    // A ghost is reused only for the same building, since its model and markers were chosen when
    // it was spawned.
    if (it != existing.end() && it->second.second == t.building) {
      // The entity came from this same query a moment ago and despawns are only queued, so the
      // lookup succeeds.
      auto [e, def, index, place, rating] = *ghosts.get(it->second.first);
      place.set_if_neq(target_transform(t));
      // Writing only on a difference keeps the Changed filter quiet; otherwise every ghost would
      // be recoloured on each run.
      rating.set_if_neq(GhostMaterial{t.valid});
      // Taken out of the map as dealt with. What is left after the loop has no target any more: if
      // a path shrinks from five pieces to three, indices 3 and 4 remain and are despawned.
      existing.erase(it);
      continue;
    }
    if (it != existing.end()) {
      cmd.entity(it->second.first).despawn();
      existing.erase(it);
    }
    // The registry is needed only once a ghost has to be spawned; value() throws if it is absent.
    const GhostSpawning with{*registry.value(), get_ptr(markers), get_ptr(server)};
    spawn_ghost(cmd, with, t);
  }
  for (const auto& [index, ghost] : existing) cmd.entity(ghost.first).try_despawn();
}

void apply_ghost_materials_on_change(
    Query<Entity, const GhostMaterial&, Changed<GhostMaterial>, Without<NeedsGhostMaterialFix>> ghosts, Commands cmd) {
  for (auto [e, m] : ghosts)
    // Queued: the recolour walks the ghost's scene hierarchy and the material store.
    cmd.queue([e = e, valid = m.valid](World& w) {
      // Checked when the command runs, as the ghost may have been despawned since it was queued.
      if (w.contains(e) && w.get_resource<tw::render::Materials>()) recolour(w, e, valid);
    });
}

// The ghost's own rating: one spawned out of range shows red from its first drawn frame, since its rating may not
// change again for a long while.
void on_ghost_scene_ready(World& world, Entity ghost) {
  // The tag makes this a one-time step: a second call for the same ghost does nothing.
  if (!world.contains(ghost) || !world.has<NeedsGhostMaterialFix>(ghost)) return;
  const auto* rating = world.get<GhostMaterial>(ghost);
  // Reads the rating of this moment, so a change while the model was loading is included. A ghost
  // without a rating is coloured as valid.
  if (world.get_resource<tw::render::Materials>()) recolour(world, ghost, !rating || rating->valid);
  world.entity_mut(ghost).remove<NeedsGhostMaterialFix>();
}

void handle_ghost_rotation(MekframeActions in, ResMut<BuildingRotationState> state,
                           MessageWriter<BuildingGhostRotated> rotated) {
  if (!in.just_pressed(MekframeAction::RotateObject)) return;
  state->rotation = rotation_from_index(static_cast<std::uint8_t>(rotation_index(state.get().rotation) + 1));
  rotated.write(BuildingGhostRotated{});
}

void handle_ghost_mirror(MekframeActions in, Res<tw::app::State<BuildingPlacementMode>> mode,
                         std::optional<Res<BuildingRegistry>> registry, ResMut<BuildingRotationState> state,
                         MessageWriter<BuildingGhostMirrorToggled> toggled) {
  if (!in.just_pressed(MekframeAction::MirrorBuilding)) return;
  const auto selected = mode->get().building;
  if (!selected) return;
  const BuildingDefinition* def = registry.value()->definition(*selected);
  if (!def) panic(fmt::format("Building definition not found for id: {}", building_type_id(*selected)));
  // A building without a mirror target ignores the key, because aimed() stops the program when
  // asked to mirror one.
  if (!def->mirror) return;
  state->mirrored = !state.get().mirrored;
  toggled.write(BuildingGhostMirrorToggled{});
}

void cleanup_building_ghost(World& world) {
  despawn_building_ghosts(world);
  // The whole state is reset, the axis included: decide_drag_axis keeps an axis once set, so a
  // leftover one would steer the next drag.
  world.resource_mut<BeltDragState>() = BeltDragState{};
}

}  // namespace tarn
