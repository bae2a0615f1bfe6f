/*
 * Gives building meshes and power wires a tinted material while a view is shown and puts their
 * standard material back afterwards. Building conversions go through swap_between, which records
 * the standard handle in OriginalMaterialStorage and hands replaced view materials to
 * ReleasedViewMaterials, where add_view_material picks up slots to overwrite. While a view stays
 * on, the update systems rewrite only the tint, in queued commands. What a mesh shows is read from
 * its current material through view_material_kind, so repeated runs pass over converted meshes.
 */
#include "core_game/global_view_modes/view_materials.hpp"

#include <string>
#include <utility>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/global_view_modes/view_colors.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "log/log.hpp"

namespace tarn {

using tw::ecs::Added;
using tw::ecs::Changed;
using tw::ecs::Commands;
using tw::ecs::Entity;
using tw::ecs::Or;
using tw::ecs::Query;
using tw::ecs::With;
using tw::ecs::World;
using tw::render::ExtendedMaterial;
using tw::render::Id;
using tw::render::Material;
using tw::render::Materials;
using tw::render::MeshMaterial3d;
using tw::render::StandardMaterial;

namespace {

auto logger() { return tw::log::target("view_materials"); }

const char* shader_of(ViewMaterialKind k) {
  return k == ViewMaterialKind::PowerView ? kPowerViewShader : kProductivityViewShader;
}

// The entity itself, then its descendants depth first.
std::vector<Entity> hierarchy(const World& w, Entity root) {
  std::vector<Entity> out;
  // A queued tint may reach an entity that has despawned since; the empty list leaves the callers'
  // loops nothing to do.
  if (!w.contains(root)) return out;
  out.push_back(root);
  std::vector<Entity> below = tw::ecs::descendants(w, root);
  out.insert(out.end(), below.begin(), below.end());
  return out;
}

// Uses the slot released last before growing the store: with released ids 4 and 7 the material
// overwrites 7, and 4 stays for the next call.
Id<Material> add_view_material(World& w, ExtendedMaterial m) {
  auto& store = w.resource_mut<Materials>();
  if (auto* released = w.get_resource_mut<ReleasedViewMaterials>(); released && !released->ids.empty()) {
    const Id<Material> id = released->ids.back();
    // Popped before the lookup, so an id the store no longer knows is dropped and a new entry is
    // added instead.
    released->ids.pop_back();
    if (Material* slot = store.get_mut(id)) {
      *slot = Material(std::move(m));
      return id;
    }
  }
  return store.add(Material(std::move(m)));
}

// Call this after the mesh has received its other handle: the next add_view_material may overwrite
// the slot, and a mesh still pointing at it would change its look.
void release_view_material(World& w, Id<Material> id) {
  w.init_resource<ReleasedViewMaterials>();
  w.resource_mut<ReleasedViewMaterials>().ids.push_back(id);
}

// Takes the tint in sRGB and converts it here; a linear colour passed in would be converted twice.
// Slot 0 of the extension is the one set_tint rewrites later.
ExtendedMaterial make_view_material(const StandardMaterial& base, ViewMaterialKind kind, glm::vec4 color) {
  ExtendedMaterial e;
  e.base = base;
  e.hook_shader = shader_of(kind);
  e.extension[0] = srgb_to_linear(color);
  return e;
}

// Converts only meshes whose material is of kind `from`. Each of them gets a material of its own,
// which lets a later tint change one building without touching another.
std::size_t swap_between(World& w, Entity root, glm::vec4 color, ViewMaterialKind from, ViewMaterialKind to) {
  if (!w.contains_resource<Materials>()) return 0;
  w.init_resource<OriginalMaterialStorage>();
  std::size_t converted = 0;
  for (Entity e : hierarchy(w, root)) {
    const MeshMaterial3d* mm = w.get<MeshMaterial3d>(e);
    if (!mm) continue;
    // Copied out because the insert below replaces the component `mm` points to, while the old
    // handle is still needed afterwards.
    const Id<Material> old = mm->material;
    const Materials& store = w.resource<Materials>();
    // A handle unknown to the store passes this test when `from` is Standard, hence the null check
    // that follows.
    if (view_material_kind(store, old) != from) continue;
    const Material* source = store.get(old);
    if (!source || !source->standard_part()) continue;  // missing from the store: skipped, descendants go on
    // A copy: the store may grow below, which moves its entries.
    const StandardMaterial base =
        from == ViewMaterialKind::Standard ? view_base_from(*source->standard_part()) : *source->standard_part();
    const Id<Material> id = add_view_material(w, make_view_material(base, to, color));
    w.insert(e, MeshMaterial3d{id});
    // Only a standard handle is recorded as an original. With ids as an example: a mesh on 5 gets
    // 9 and 5 is recorded; a switch of views gives it 10, releases 9 and keeps the record of 5;
    // the restore puts 5 back and releases 10.
    if (from == ViewMaterialKind::Standard) {
      w.insert(e, ViewModeHighlighted{});
      w.resource_mut<OriginalMaterialStorage>().building_materials.try_emplace(e, old);
    } else {
      release_view_material(w, old);
    }
    ++converted;
  }
  return converted;
}

// Writes the tint in place; handles, base and markers stay as they are. Meshes of another kind are
// passed over, so a building that was not converted is left unchanged.
void set_tint(World& w, Entity root, ViewMaterialKind kind, glm::vec4 color) {
  if (!w.contains_resource<Materials>()) return;
  const glm::vec4 linear = srgb_to_linear(color);
  for (Entity e : hierarchy(w, root)) {
    const MeshMaterial3d* mm = w.get<MeshMaterial3d>(e);
    if (!mm || view_material_kind(w.resource<Materials>(), mm->material) != kind) continue;
    if (Material* m = w.resource_mut<Materials>().get_mut(mm->material)) m->extended.extension[0] = linear;
  }
}

bool any_building_has(World& w, ViewMaterialKind a, ViewMaterialKind b) {
  for (Entity e : w.query<Entity, With<Building>>())
    if (has_material_in_hierarchy(w, e, a) || has_material_in_hierarchy(w, e, b)) return true;
  return false;
}

double game_time_secs(const World& w) {
  const auto* t = w.get_resource<tw::app::Time<>>();
  return t ? t->elapsed_secs_f64() : 0.0;
}

// Puts the stored standard material back on an entity that still shows a view material of one of the kinds.
bool restore_one(World& w, Entity e, Id<Material> original, bool productivity_too) {
  // A record can outlive its entity or the mesh component; nothing is restored then.
  if (!w.contains(e)) return false;
  const MeshMaterial3d* mm = w.get<MeshMaterial3d>(e);
  if (!mm) return false;
  const ViewMaterialKind k = view_material_kind(w.resource<Materials>(), mm->material);
  // A mesh that was given some other material in the meantime keeps it.
  if (k != ViewMaterialKind::PowerView && !(productivity_too && k == ViewMaterialKind::ProductivityView)) return false;
  const Id<Material> view = mm->material;
  w.remove<ViewModeHighlighted>(e);
  w.insert(e, MeshMaterial3d{original});
  release_view_material(w, view);
  return true;
}

}  // namespace

// Tells the views apart by the hook shader alone, so the two shader paths must stay different.
// Extended materials with another shader and custom ones are Other, which no conversion here takes
// as its source.
ViewMaterialKind view_material_kind(const Materials& store, Id<Material> id) {
  const Material* m = store.get(id);
  if (!m) return ViewMaterialKind::Standard;
  switch (m->kind) {
    case Material::Kind::Standard:
      return ViewMaterialKind::Standard;
    case Material::Kind::Extended:
      if (m->extended.hook_shader == kPowerViewShader) return ViewMaterialKind::PowerView;
      if (m->extended.hook_shader == kProductivityViewShader) return ViewMaterialKind::ProductivityView;
      return ViewMaterialKind::Other;
    case Material::Kind::Custom:
      return ViewMaterialKind::Other;
  }
  return ViewMaterialKind::Other;
}

// Copies field by field onto a default material, so a field added to StandardMaterial stays at its
// default in the views until it is copied here as well.
StandardMaterial view_base_from(const StandardMaterial& s) {
  StandardMaterial out;
  out.base_color = s.base_color;
  out.emissive = s.emissive;
  out.base_color_texture = s.base_color_texture;
  out.emissive_texture = s.emissive_texture;
  out.metallic_roughness_texture = s.metallic_roughness_texture;
  out.normal_map_texture = s.normal_map_texture;
  out.occlusion_texture = s.occlusion_texture;
  out.alpha_mode = s.alpha_mode;
  out.alpha_cutoff = s.alpha_cutoff;  // part of the alpha mode
  out.perceptual_roughness = s.perceptual_roughness;
  out.metallic = s.metallic;
  out.double_sided = s.double_sided;
  out.unlit = true;
  return out;
}

// This wrapper and the next three fix the source and target kinds for swap_between. A switch from
// one view to the other must name the view as source, because a standard source would not match
// the mesh.
std::size_t swap_to_power_material(World& w, Entity root, glm::vec4 color) {
  return swap_between(w, root, color, ViewMaterialKind::Standard, ViewMaterialKind::PowerView);
}
std::size_t swap_productivity_to_power_material(World& w, Entity root, glm::vec4 color) {
  return swap_between(w, root, color, ViewMaterialKind::ProductivityView, ViewMaterialKind::PowerView);
}
std::size_t swap_to_productivity_material(World& w, Entity root, glm::vec4 color) {
  return swap_between(w, root, color, ViewMaterialKind::Standard, ViewMaterialKind::ProductivityView);
}
std::size_t swap_power_to_productivity_material(World& w, Entity root, glm::vec4 color) {
  return swap_between(w, root, color, ViewMaterialKind::PowerView, ViewMaterialKind::ProductivityView);
}

bool has_material_in_hierarchy(const World& w, Entity root, ViewMaterialKind kind) {
  const Materials* store = w.get_resource<Materials>();
  if (!store) return false;
  for (Entity e : hierarchy(w, root))
    if (const MeshMaterial3d* mm = w.get<MeshMaterial3d>(e); mm && view_material_kind(*store, mm->material) == kind)
      return true;
  return false;
}

void set_power_tint_recursive(World& w, Entity root, glm::vec4 color) {
  set_tint(w, root, ViewMaterialKind::PowerView, color);
}
void set_productivity_tint_recursive(World& w, Entity root, glm::vec4 color) {
  set_tint(w, root, ViewMaterialKind::ProductivityView, color);
}

// The amount stays empty unless the building has a selected recipe, the registry knows it and it
// lists an output. Further outputs do not raise the expected rate.
glm::vec4 building_productivity_color(const World& w, Entity building) {
  std::optional<std::uint32_t> first_output;
  const MachineProduction* mp = w.get<MachineProduction>(building);
  const RecipeRegistry* recipes = w.get_resource<RecipeRegistry>();
  if (mp && mp->selected_recipe_id && recipes) {
    if (const ResolvedRecipe* r = recipes->recipe(*mp->selected_recipe_id); r && !r->outputs.empty())
      first_output = r->outputs.front().quantity;
  }
  // Example: a cycle of 2 s with a first output of 3 expects 60 / 2 * 3 = 90 items per minute; a
  // decayed rate of 45 gives the ratio 0.5, the orange-yellow middle of the ramp.
  return productivity_color(w.get<BuildingCycle>(building), w.get<ProductionTelemetry>(building), first_output,
                            game_time_secs(w));
}

// Exclusive: swaps the material of every mesh below every building and wire in bulk, reading the growing store back.
void on_enter_power_view(World& w) {
  const auto* mode = w.get_resource<GlobalViewModeState>();
  const auto* placement = w.get_resource<PlacementVisualizationState>();
  // The run condition reports a change of either resource, including one that leaves the power
  // view, so the state itself is tested here.
  if (!mode || !placement || !should_show_power_view(*mode, *placement)) return;
  if (!w.contains_resource<Materials>()) return;
  if (!any_building_has(w, ViewMaterialKind::Standard, ViewMaterialKind::ProductivityView)) return;
  w.init_resource<OriginalMaterialStorage>();

  // Gathered first, because the swaps insert components and must not do so while the query is
  // being walked.
  std::vector<std::pair<Entity, bool>> consumers;
  for (auto [e, c] : w.query<Entity, const PowerConsumer&, With<Building>>()) consumers.emplace_back(e, c.powered);
  std::size_t from_standard = 0, from_productivity = 0;
  for (auto [e, powered] : consumers) {
    const glm::vec4 color = powered ? kPoweredColor : kUnpoweredColor;
    // The two calls cover both starting looks. A mesh converted by the first is a power view mesh
    // by the second and is not counted twice.
    from_standard += swap_to_power_material(w, e, color);
    from_productivity += swap_productivity_to_power_material(w, e, color);
  }

  std::vector<std::pair<Entity, PowerWire>> wires;
  for (auto [e, wire, mm] : w.query<Entity, const PowerWire&, const MeshMaterial3d&>())
    if (view_material_kind(w.resource<Materials>(), mm.material) == ViewMaterialKind::Standard)
      wires.emplace_back(e, wire);
  std::size_t wire_count = 0;
  for (const auto& [e, wire] : wires) {
    const Id<Material> old = w.get<MeshMaterial3d>(e)->material;
    const Material* source = w.resource<Materials>().get(old);
    if (!source || !source->standard_part()) continue;
    // make_view_material gets the sRGB colour since it converts by itself; the linear copy is for
    // the base fields set here. Of the old wire material only double_sided is carried over.
    const glm::vec4 color = wire_power_color(w, wire);
    const glm::vec4 linear = srgb_to_linear(color);
    StandardMaterial base;
    base.base_color = linear;
    base.emissive = glm::vec3(linear);
    base.unlit = true;
    base.double_sided = source->standard_part()->double_sided;
    const Id<Material> id = add_view_material(w, make_view_material(base, ViewMaterialKind::PowerView, color));
    w.resource_mut<OriginalMaterialStorage>().wire_materials.try_emplace(e, old);
    w.insert(e, MeshMaterial3d{id});
    w.insert(e, ViewModeHighlighted{});
    ++wire_count;
  }
  logger()->info("Entered Power View - converted {} standard + {} productivity meshes, {} wires", from_standard,
                 from_productivity, wire_count);
}

// Exclusive: swaps the material of every mesh below every machine in bulk, reading the growing store back.
void on_enter_productivity_view(World& w) {
  const auto* mode = w.get_resource<GlobalViewModeState>();
  if (!mode || mode->current != GlobalViewMode::Productivity) return;
  if (!w.contains_resource<Materials>()) return;
  if (!any_building_has(w, ViewMaterialKind::Standard, ViewMaterialKind::PowerView)) return;

  std::vector<Entity> machines;
  // Chosen by telemetry and not by power consumption, so this set can differ from the one the
  // power view converts.
  for (auto [e, b] : w.query<Entity, const Building&, With<ProductionTelemetry>>())
    if (b.kind != BuildingType::Tier1Core) machines.push_back(e);
  std::size_t from_standard = 0, from_power = 0;
  for (Entity e : machines) {
    const glm::vec4 color = building_productivity_color(w, e);
    from_standard += swap_to_productivity_material(w, e, color);
    from_power += swap_power_to_productivity_material(w, e, color);
  }
  logger()->info("Entered Productivity View - converted {} standard + {} power meshes", from_standard, from_power);
}

// Exclusive: puts the stored materials back on every highlighted mesh in bulk and drops their markers.
void restore_materials_to_normal(World& w) {
  const auto* mode = w.get_resource<GlobalViewModeState>();
  const auto* placement = w.get_resource<PlacementVisualizationState>();
  // An active placement keeps the power look although the mode is Normal, so the originals stay
  // stored until it ends. A missing placement resource counts as inactive.
  if (!mode || mode->current != GlobalViewMode::Normal || (placement && placement->active)) return;
  auto* storage = w.get_resource<OriginalMaterialStorage>();
  if (!storage || (storage->building_materials.empty() && storage->wire_materials.empty())) return;
  logger()->info("Restoring to Normal - {} materials + {} wire materials", storage->building_materials.size(),
                 storage->wire_materials.size());
  // Moved into locals so that the loops below do not walk maps living in the world while they
  // change it. The content of a moved-from map is unspecified, hence the explicit clears; with
  // both maps empty the next conversion records fresh handles.
  auto buildings = std::move(w.resource_mut<OriginalMaterialStorage>().building_materials);
  auto wires = std::move(w.resource_mut<OriginalMaterialStorage>().wire_materials);
  w.resource_mut<OriginalMaterialStorage>().building_materials.clear();
  w.resource_mut<OriginalMaterialStorage>().wire_materials.clear();
  if (!w.contains_resource<Materials>()) return;
  for (const auto& [e, original] : buildings) restore_one(w, e, original, true);
  // Wires are put back only from a power view material, the one kind on_enter_power_view gives
  // them.
  for (const auto& [e, original] : wires) restore_one(w, e, original, false);
}

namespace {

void update_power_view_materials(
    Query<Entity, const PowerConsumer&, Or<Added<PowerConsumer>, Changed<PowerConsumer>>> changed, Commands cmd) {
  // The powered flag is copied now, so the queued tint uses this value and not the one at the time
  // it runs.
  std::vector<std::pair<Entity, bool>> todo;
  for (auto [e, c] : changed) todo.emplace_back(e, c.powered);
  if (todo.empty()) return;
  // Queued: the tint walks each building's scene hierarchy and the shared material store.
  cmd.queue([todo = std::move(todo)](World& w) {
    for (auto [e, powered] : todo) set_power_tint_recursive(w, e, powered ? kPoweredColor : kUnpoweredColor);
  });
}

void update_wire_power_view_materials(
    Query<Entity, With<PowerGridMarker>, With<PowerGrid>, Or<Added<PowerGrid>, Changed<PowerGrid>>> changed_grids,
    Commands cmd) {
  // Which grid changed does not matter: a single change repaints all wires that show the power
  // view.
  if (changed_grids.is_empty()) return;
  // Queued: a wire's colour follows its grid through the grid records, read in the material store's pass.
  cmd.queue([](World& w) {
    if (!w.contains_resource<Materials>()) return;
    // Colours are worked out first and written afterwards, so the store is not modified during the
    // walk over the wires.
    std::vector<std::pair<Id<Material>, glm::vec4>> tints;
    for (auto [wire, mm] : w.query<const PowerWire&, const MeshMaterial3d&>())
      if (view_material_kind(w.resource<Materials>(), mm.material) == ViewMaterialKind::PowerView)
        tints.emplace_back(mm.material, srgb_to_linear(wire_power_color(w, wire)));
    for (auto [id, linear] : tints)
      if (Material* m = w.resource_mut<Materials>().get_mut(id)) m->extended.extension[0] = linear;
  });
}

// A changed cycle counts as well as changed telemetry, since the cycle's duration sets the
// expected rate.
void update_productivity_view_materials(
    Query<Entity, With<ProductionTelemetry>,
          Or<Added<ProductionTelemetry>, Changed<ProductionTelemetry>, Added<BuildingCycle>, Changed<BuildingCycle>>>
        changed,
    Commands cmd) {
  std::vector<Entity> todo;
  for (Entity e : changed) todo.push_back(e);
  if (todo.empty()) return;
  // Queued: the tint walks each building's scene hierarchy and the shared material store.
  cmd.queue([todo = std::move(todo)](World& w) {
    for (Entity e : todo)
      if (w.contains(e)) set_productivity_tint_recursive(w, e, building_productivity_color(w, e));
  });
}

}  // namespace

void ViewMaterialsPlugin::build(tw::app::App& app) {
  using namespace tw::app;
  app.init_resource<GlobalViewModeState>()
      .init_resource<PlacementVisualizationState>()
      .init_resource<OriginalMaterialStorage>()
      .init_resource<ReleasedViewMaterials>()
      .init_resource<Materials>();
  // This system and the restore react to the same changes, but their opening checks cannot both
  // pass: one needs Power or an active placement, the other Normal without one.
  app.add_systems(Update, systems(on_enter_power_view).run_if(power_view_state_changed()));
  app.add_systems(Update, systems(update_power_view_materials, update_wire_power_view_materials)
                              .run_if(should_show_power_view_condition()));
  app.add_systems(Update, systems(on_enter_productivity_view).run_if(resource_changed<GlobalViewModeState>()));
  app.add_systems(Update, systems(update_productivity_view_materials).run_if(is_productivity_view_active()));
  app.add_systems(Update, systems(restore_materials_to_normal).run_if(power_view_restore_state_changed()));
}

}  // namespace tarn
