/*
 * Turns the replicated list of power links into cable entities. When the list changes, the
 * existing wires are compared with it, stale ones are despawned, and each link to build gets a
 * mesh between the grid anchors of its two ends, laid over the ground by a physics probe. Physics
 * and the render stores are optional, so the same system also runs without them. The mesh
 * conversion here serves the coverage volumes too.
 */
#include "core_game/power/wire_entities.hpp"

#include "core_game/power/grid_rebuild.hpp"
#include "core_game/power/power_plugin.hpp"
#include "core_game/power/wires.hpp"
#include "game_state.hpp"
#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tarn {

using namespace tw::ecs;

// Black is zero in both sRGB and linear, so the colour needs no conversion, unlike the volume
// colours.
tw::render::StandardMaterial power_wire_material() {
  tw::render::StandardMaterial m;
  m.base_color = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  m.double_sided = true;
  return m;
}

// Copies the arrays, leaving the source intact; uvs may be empty.
tw::render::Mesh to_render_mesh(const TriangleMeshData& data) {
  tw::render::Mesh m;
  m.positions = data.positions;
  m.normals = data.normals;
  m.uvs = data.uvs;
  m.indices = data.indices;
  // The bounds come from the positions, so this must follow their assignment.
  m.compute_aabb();
  return m;
}

void sync_wire_entities(Commands commands, Query<Ref<PowerWireConnections>, With<PowerWireConnectionsSingleton>> links,
                        Query<Entity, const PowerWire&> wires, Query<const GridAnchor&> anchors,
                        Query<Entity, With<Building>> buildings, Query<const Children&> children,
                        std::optional<Res<tw::physics::PhysicsWorld>> physics,
                        std::optional<ResMut<tw::render::Meshes>> meshes,
                        std::optional<ResMut<tw::render::Materials>> materials,
                        Local<tw::render::Id<tw::render::Material>> wire_material) {
  auto one = links.single();
  if (!one) return;
  const Ref<PowerWireConnections>& list = *one;
  // On frames without a change nothing below runs, which spares the walk over all buildings and
  // the probing. It also means that a moved anchor or altered ground does not by itself redraw a
  // cable.
  if (!list.is_changed()) return;
  const std::vector<WireConnection>& connections = list->connections;

  // The cable lies on what is below the buildings, so every building and everything under it is ignored.
  std::vector<Entity> excluded;
  for (Entity b : buildings) {
    excluded.push_back(b);
    for (Entity d : descendants(children, b)) excluded.push_back(d);
  }

  std::vector<ExistingWire> existing;
  for (auto [e, w] : wires) existing.push_back(ExistingWire{e, w.from, w.to});
  // The plan is made from both lists before anything is despawned; its build entries are indices
  // into connections, not entities.
  const WireSyncPlan plan = plan_wire_sync(existing, connections);
  for (Entity e : plan.despawn) commands.entity(e).despawn();

  const bool drawable = meshes && materials;
  // Every wire shares one material, made once per world; each wire owns its mesh.
  if (drawable && !(*materials)->get(*wire_material))
    *wire_material = (*materials)->add(tw::render::Material(power_wire_material()));
  // On the first run the Local id refers to no stored material, so the step above creates one.
  // Without render stores the id is never used.
  const tw::render::Id<tw::render::Material> material = *wire_material;

  // Without physics the probe stays empty, and build_power_wire_mesh receives it in that state.
  GroundProbe probe;
  if (physics) probe = physics_ground_probe(**physics, excluded);

  auto log = tw::log::target("power_wires");
  for (std::size_t i : plan.build) {
    const WireConnection& c = connections[i];
    auto from = anchors.get(c.from);
    if (!from) {
      log->warn("[power_wires] Skipping wire: missing GridAnchor for entity {} (is_building={})", c.from,
                buildings.contains(c.from));
      // A missing anchor drops only this link; the rest of the plan is still built.
      continue;
    }
    auto to = anchors.get(c.to);
    if (!to) {
      log->warn("[power_wires] Skipping wire: missing GridAnchor for entity {} (is_building={})", c.to,
                buildings.contains(c.to));
      continue;
    }
    const GridAnchor& fa = *from;
    const GridAnchor& ta = *to;
    const TriangleMeshData data = build_power_wire_mesh(glm::vec3(fa.cell), glm::vec3(ta.cell), probe);
    // The wire entity is spawned even when it cannot be drawn, since its PowerWire is what the
    // next comparison reads as existing. The transform is the default one because the mesh is
    // built directly from the anchor cells.
    auto wire = commands.spawn(PowerWire{c.from, c.to, c.is_attachment}, tw::transform::Transform{},
                               tw::transform::GlobalTransform{}, tw::render::Visibility::Inherited,
                               tw::app::DespawnOnExit(GameState::Game));
    if (drawable) {
      const auto mesh = (*meshes)->add(to_render_mesh(data));
      wire.insert(tw::render::Mesh3d{mesh}, tw::render::MeshMaterial3d{material}, tw::render::OwnedMesh{mesh});
    }
  }
  if (!connections.empty()) log->info("[power_wires] Synced {} wire visualizations", connections.size());
}

void WiresPlugin::build(tw::app::App& app) {
  // Running after the rebuild lets a link list changed there be drawn in the same frame. The
  // condition has no authority test, so clients build cables from their replicated list.
  app.add_systems(
      tw::app::Update,
      tw::app::systems(sync_wire_entities).after(rebuild_grids_if_dirty).run_if(power_in_game_not_loading()));
}

}  // namespace tarn
