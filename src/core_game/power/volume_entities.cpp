/*
 * Keeps one translucent solid per power grid in step with the power view, the nodes and the grid
 * state. A change of view state spawns or despawns the solids; while the view is shown, node
 * changes replace meshes, and node or grid changes recolour materials. Nodes are grouped by grid,
 * each group becomes a mesh, and the mesh goes to a volume entity that remembers its grid. The
 * systems share the mesh cached in PowerGrid, and mesh ownership depends on whether that component
 * still exists.
 */
#include "core_game/power/volume_entities.hpp"

#include <algorithm>

#include "core_game/global_view_modes/view_colors.hpp"
#include "core_game/power/wire_entities.hpp"
#include "game_state.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::render::Materials;
using tw::render::Meshes;

namespace {

auto logger() { return tw::log::target("power_view"); }

bool shown(const GlobalViewModeState& m, const PlacementVisualizationState& p) { return should_show_power_view(m, p); }

// The grid's cached mesh, or a new one. The grid entity owns its cached mesh, so a replaced cache or a
// despawned grid frees it; without PowerGrid the volume owns the mesh (`owned_by_volume`).
tw::render::Id<tw::render::Mesh> volume_mesh_for(Commands& commands, Entity grid,
                                                 const std::vector<VolumeNodeSample>& samples, VolumeGridQuery& grids,
                                                 Meshes& meshes, bool reuse_cache, bool& owned_by_volume) {
  // The lookup finds nothing when a node still names an entity without PowerGrid; the mesh is then
  // built as usual, but there is no cache to store it in.
  auto g = grids.get(grid);
  owned_by_volume = !g;
  // The cached id is used only if it still resolves in the mesh store; otherwise a new mesh is
  // built. update_grid_volumes passes reuse_cache as false, because its nodes have just changed.
  if (g && reuse_cache && g->get().volume_mesh && meshes.get(*g->get().volume_mesh)) return *g->get().volume_mesh;
  const auto id = meshes.add(to_render_mesh(build_power_view_volume_mesh(samples)));
  if (g) {
    (*g)->volume_mesh = id;
    commands.entity(grid).insert(tw::render::OwnedMesh{id});
  }
  return id;
}

// Each volume owns its material (its colour follows its own grid).
void spawn_volume(Commands& commands, Entity grid, tw::render::Id<tw::render::Mesh> mesh, bool owns_mesh,
                  glm::vec4 color, Materials& materials) {
  const auto material = materials.add(tw::render::Material(grid_volume_material(color)));
  // The default transform leaves the vertices where they are, which is right because the samples
  // already hold world positions.
  auto v = commands.spawn(tw::render::Mesh3d{mesh}, tw::render::MeshMaterial3d{material}, tw::transform::Transform{},
                          tw::transform::GlobalTransform{}, PowerGridVolume{grid}, tw::render::NotShadowCaster{},
                          tw::render::OwnedMaterial{material}, tw::app::DespawnOnExit(GameState::Game));
  // Given only when no grid holds the mesh. Otherwise despawning the volume would free a mesh that
  // the grid still has cached.
  if (owns_mesh) v.insert(tw::render::OwnedMesh{mesh});
}

// Finds the volumes of one grid by scanning them all and edits their materials in place, so the
// entities and their material handles stay the same. A grid without a volume is simply a scan with
// no match.
void recolor(Entity grid, glm::vec4 color,
             const Query<const PowerGridVolume&, const tw::render::MeshMaterial3d&>& volumes, Materials& materials) {
  // The colour constants are sRGB while the material holds linear values, so the conversion here
  // must match the one in grid_volume_material.
  const glm::vec4 linear = srgb_to_linear(color);
  for (auto [v, m] : volumes) {
    if (v.grid_entity != grid) continue;
    tw::render::Material* mat = materials.get_mut(m.material);
    // A material that is gone from the store, or is not of the standard kind, has no standard
    // block to write and is left alone.
    if (!mat || mat->kind != tw::render::Material::Kind::Standard) continue;
    mat->standard.base_color = linear;
    mat->standard.emissive = glm::vec3(linear);
  }
}

// Lists the grids named by the changed nodes, each once, in order of first appearance: nodes
// naming A, B, A give A, B. Without this, a rebuild that rewrites many nodes of one grid would
// build its mesh once per node. Nodes without a grid are passed over. It is a template because the
// two callers may pass different query types.
template <class Q>
std::vector<Entity> grids_named(Q& changed) {
  std::vector<Entity> out;
  for (const PowerGridNode& n : changed) {
    if (!n.grid_id) continue;
    if (std::find(out.begin(), out.end(), *n.grid_id) == out.end()) out.push_back(*n.grid_id);
  }
  return out;
}

}  // namespace

// The null test comes first, so a missing grid gets the unpowered colour without being
// dereferenced.
glm::vec4 grid_volume_color(const PowerGrid* grid) {
  return grid && grid_has_power(*grid) ? kVolumePoweredColor : kVolumeUnpoweredColor;
}

tw::render::StandardMaterial grid_volume_material(glm::vec4 srgb_color) {
  tw::render::StandardMaterial m;
  m.base_color = srgb_to_linear(srgb_color);
  m.alpha_mode = tw::render::AlphaMode::Blend;
  m.unlit = true;
  m.double_sided = true;  // no face culling: the inside of the solid shows from within it
  return m;
}

// A key is created together with its first sample, so a grid with no matching node has no entry at
// all. update_grid_volumes relies on that to find the volumes it must drop.
std::map<Entity, std::vector<VolumeNodeSample>> collect_volume_samples(const VolumeNodeQuery& nodes) {
  std::map<Entity, std::vector<VolumeNodeSample>> out;
  for (auto [t, n, b] : nodes) {
    if (!n.grid_id) continue;
    const glm::vec3 p = t.translation();
    out[*n.grid_id].push_back(VolumeNodeSample{p.x, p.y, p.z, n.connection_range, static_cast<float>(b.height)});
  }
  return out;
}

void spawn_grid_volumes(Commands commands, Res<GlobalViewModeState> mode, Res<PlacementVisualizationState> placement,
                        VolumeQuery volumes, VolumeNodeQuery nodes, VolumeGridQuery grids, ResMut<Meshes> meshes,
                        ResMut<Materials> materials) {
  if (!shown(*mode, *placement)) return;
  // One existing volume is enough to stop here, so a repeated change of view state while shown
  // makes no duplicates. Grids that lack a volume are filled in by update_grid_volumes.
  if (!volumes.is_empty()) return;
  std::size_t spawned = 0;
  for (const auto& [grid, samples] : collect_volume_samples(nodes)) {
    if (samples.empty()) continue;
    bool owned_by_volume = false;
    const auto mesh = volume_mesh_for(commands, grid, samples, grids, *meshes, true, owned_by_volume);
    // The grid is looked up again because volume_mesh_for returns only the mesh; a null pointer
    // then means unpowered for both the log and the colour.
    auto g = grids.get(grid);
    const PowerGrid* pg = g ? &g->get() : nullptr;
    const bool has_power = pg && grid_has_power(*pg);
    logger()->info("Spawning combined volume for grid {} with {} nodes, has_power={}", grid, samples.size(), has_power);
    spawn_volume(commands, grid, mesh, owned_by_volume, grid_volume_color(pg), *materials);
    ++spawned;
  }
  logger()->info("Spawned {} power grid volume visualizations (one per grid)", spawned);
}

void despawn_grid_volumes(Commands commands, Res<GlobalViewModeState> mode, Res<PlacementVisualizationState> placement,
                          Query<Entity, With<PowerGridVolume>> volumes) {
  // The exact opposite of the test in spawn_grid_volumes. Both systems run on the same trigger,
  // and this test lets only one of them act.
  if (shown(*mode, *placement)) return;
  const std::size_t n = volumes.count();
  if (n == 0) return;
  for (Entity e : volumes) commands.entity(e).despawn();
  logger()->info("Despawned {} power grid volume visualizations", n);
}

void update_grid_volumes(Commands commands,
                         Query<const PowerGridNode&, Or<Added<PowerGridNode>, Changed<PowerGridNode>>> changed,
                         RemovedComponents<PowerGridNode> removed, VolumeQuery volumes, VolumeNodeQuery nodes,
                         VolumeGridQuery grids, ResMut<Meshes> meshes, ResMut<Materials> materials) {
  bool any_removed = false;
  for (Entity e : removed.read()) {
    (void)e;
    // A removed node can no longer say which grid it was in, so only the fact is kept. If nothing
    // else changed, touched stays empty and just the last loop has work.
    any_removed = true;
  }
  if (changed.is_empty() && !any_removed) return;
  const std::vector<Entity> touched = grids_named(changed);
  // Samples are gathered from all nodes, not only the changed ones, because a grid's solid is the
  // union of its whole node set.
  const auto samples = collect_volume_samples(nodes);

  for (Entity grid : touched) {
    auto it = samples.find(grid);
    // The changed query also matches nodes without a Building or transform, which give no samples,
    // so a touched grid may be missing here.
    if (it == samples.end() || it->second.empty()) continue;
    bool owned_by_volume = false;
    const auto mesh = volume_mesh_for(commands, grid, it->second, grids, *meshes, false, owned_by_volume);
    bool replaced = false;
    for (auto [e, v, m3d, mat] : volumes) {
      (void)mat;
      if (v.grid_entity != grid) continue;
      // Swapping the handle keeps the entity and its material, and with them the current colour.
      m3d->mesh = mesh;
      // With no PowerGrid to own the new mesh, ownership goes to the volume, replacing any
      // OwnedMesh it had.
      if (owned_by_volume) commands.entity(e).insert(tw::render::OwnedMesh{mesh});
      replaced = true;
    }
    if (!replaced) {
      auto g = grids.get(grid);
      spawn_volume(commands, grid, mesh, owned_by_volume, grid_volume_color(g ? &g->get() : nullptr), *materials);
    }
  }
  // Runs over every volume, not just those of touched grids. It never meets one handled above,
  // since that loop skips grids without samples.
  for (auto [e, v, m3d, mat] : volumes) {
    (void)m3d;
    (void)mat;
    if (!samples.contains(v.grid_entity)) commands.entity(e).despawn();
  }
}

// Covers changes in the grid itself, such as its power state, that leave the nodes untouched.
void update_volume_colors_on_grid_change(Query<Entity, const PowerGrid&, Changed<PowerGrid>> grids,
                                         Query<const PowerGridVolume&, const tw::render::MeshMaterial3d&> volumes,
                                         ResMut<Materials> materials) {
  if (volumes.is_empty()) return;
  for (auto [e, g] : grids) recolor(e, grid_volume_color(&g), volumes, *materials);
}

// Covers what the grid query cannot report: a grid entity that is gone raises no change of its
// own, but nodes that name it still lead here and turn the volume red.
void update_volume_colors_on_node_change(
    Query<const PowerGridNode&, Or<Added<PowerGridNode>, Changed<PowerGridNode>>> changed,
    Query<const PowerGrid&> grids, Query<const PowerGridVolume&, const tw::render::MeshMaterial3d&> volumes,
    ResMut<Materials> materials) {
  for (Entity grid : grids_named(changed)) {
    auto g = grids.get(grid);
    recolor(grid, grid_volume_color(g ? &*g : nullptr), volumes, *materials);
  }
}

void PowerVolumesPlugin::build(tw::app::App& app) {
  using tw::app::systems;
  app.init_resource<Meshes>().init_resource<Materials>();
  // Spawning and despawning are needed only when the view state changes, so they share that
  // trigger and test inside which way it went.
  app.add_systems(tw::app::Update, systems(spawn_grid_volumes).run_if(power_view_state_changed()));
  app.add_systems(tw::app::Update, systems(despawn_grid_volumes).run_if(power_view_state_changed()));
  // After the spawn, so a volume spawned this frame has its mesh replaced rather than a second volume made.
  app.add_systems(tw::app::Update,
                  systems(update_grid_volumes).after(spawn_grid_volumes).run_if(should_show_power_view_condition()));
  // Recolouring can rest while the view is hidden, because spawn_volume is given the grid's
  // current colour when the view returns.
  app.add_systems(tw::app::Update,
                  systems(update_volume_colors_on_grid_change).run_if(should_show_power_view_condition()));
  app.add_systems(tw::app::Update,
                  systems(update_volume_colors_on_node_change).run_if(should_show_power_view_condition()));
}

}  // namespace tarn
