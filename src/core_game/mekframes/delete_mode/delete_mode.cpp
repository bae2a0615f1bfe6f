// Delete mode as a table: its state and highlight materials, the toggle in mekframe mode, targeting then the
// hold (in that order, so a hold acts on this frame's target) while deleting, and the clean-up on leaving.
#include "core_game/mekframes/delete_mode/delete_mode.hpp"

#include <fmt/format.h>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/building_management/refund.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/network_destruction.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/hud/hud.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/panic.hpp"
#include "localization/runtime/runtime.hpp"
#include "physics/physics.hpp"
#include "transform/transform.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::render::Material;

namespace {

bool deletable(World& world, Entity e) {
  return world.contains(e) && world.has<Building>(e) && world.has<PlayerDeletable>(e);
}

std::optional<Entity> deletable_ancestor(World& world, Entity e) {
  std::optional<Entity> at = e;
  while (at && world.contains(*at)) {
    if (deletable(world, *at)) return at;
    const auto* p = world.get<ChildOf>(*at);
    at = p ? std::optional<Entity>(p->parent) : std::nullopt;
  }
  return std::nullopt;
}

std::pair<Entity, const Inventory*> active_inventory_or_stop(World& world, const char* message) {
  std::optional<Entity> found;
  std::size_t n = 0;
  for (Entity e : world.query<Entity, With<ActiveMekFrame>, With<MekframeInventory>>()) {
    found = e;
    ++n;
  }
  if (n != 1) panic(message);
  return {*found, &world.get<MekframeInventory>(*found)->inner};
}

void set_refund_warning(World& world, std::vector<CostLine> lines) {
  const auto* loc = world.get_resource<LoadedLocalization>();
  BuildStatusOverride o;
  o.text = loc ? loc->core.mekframe.build_status.removal_inventory_full
               : "Inventory space insufficient: cannot refund building contents";
  o.cost_lines = std::move(lines);
  o.insufficient = true;
  o.expiry = tw::app::Timer::from_seconds(kRefundWarningSecs, tw::app::TimerMode::Once);
  world.resource_mut<BuildStatusOverrideState>().mode_override = std::move(o);
}

void clear_refund_warning(World& world) { world.resource_mut<BuildStatusOverrideState>().mode_override.reset(); }

void give_material(World& world, Entity e, tw::render::Id<Material> m) {
  if (auto* mm = world.get_mut<tw::render::MeshMaterial3d>(e)) mm->material = m;
}

DeleteTarget select_delete_target(World& world, Entity building) {
  const auto& mats = world.resource<DeleteHighlightMaterials>();
  DeleteTarget t{{}, building, DeleteHighlight::Target};
  std::vector<Entity> stack{building};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (const auto* mm = world.get<tw::render::MeshMaterial3d>(e)) {
      t.saved_materials.emplace_back(e, mm->material);
      give_material(world, e, mats.target_material);
    }
    if (const auto* children = world.get<Children>(e))
      for (Entity c : *children) stack.push_back(c);
  }
  return t;
}

void set_delete_highlight(World& world, DeleteTarget& t, bool hold) {
  const DeleteHighlight want = hold ? DeleteHighlight::Hold : DeleteHighlight::Target;
  if (t.highlight == want) return;
  const auto& mats = world.resource<DeleteHighlightMaterials>();
  for (const auto& [e, saved] : t.saved_materials)
    if (world.contains(e)) give_material(world, e, hold ? mats.hold_material : mats.target_material);
  t.highlight = want;
}

std::optional<Entity> aimed_deletable(World& world, glm::vec3 mekframe_at) {
  const auto ray = active_camera_aim(world);
  const auto* physics = world.get_resource<tw::physics::PhysicsWorld>();
  if (!ray || !physics) return std::nullopt;
  const auto hit =
      physics->cast_ray(ray->origin, ray->direction, kDeleteReach, true, pilot_aim_filter(world, kDeleteAimMask));
  if (!hit) return std::nullopt;
  const glm::vec3 point = ray->origin + ray->direction * hit->distance;
  if (glm::length(point - mekframe_at) > kDeleteReach) return std::nullopt;
  return deletable_ancestor(world, hit->entity);
}

tw::render::StandardMaterial highlight(float r, float g, float b) {
  tw::render::StandardMaterial m;
  m.base_color = {tw::render::srgb_to_linear(r), tw::render::srgb_to_linear(g), tw::render::srgb_to_linear(b), 1.0f};
  m.unlit = true;
  m.fog_enabled = true;
  return m;
}

}  // namespace

std::vector<CostLine> delete_refund_shortfall(World& world, Entity building, const Inventory& inventory) {
  const Building* b = world.get<Building>(building);
  const BuildingDefinition* def = world.resource<BuildingRegistry>().definition(b->kind);
  if (!def) panic(fmt::format("{}: building definition missing during removal", building_type_id(b->kind)));
  RefundGathering g = gather_building_refunds(*def, refund_sources_of(world, building));
  merge_belt_refunds(g, count_belt_refund_items(world, building), def->id);
  if (g.fault) panic(*g.fault);
  return check_refund_fit(inventory, world.resource<ItemRegistry>(), g.refunds);
}

void toggle_delete_mode(MekframeActions in, Res<tw::app::State<MekframeStates>> state,
                        ResMut<tw::app::NextState<MekframeStates>> next) {
  if (!in.just_pressed(MekframeAction::DeleteBuilding)) return;
  next->set(state->get() == MekframeStates::Deleting ? MekframeStates::Moving : MekframeStates::Deleting);
}

void update_delete_target(World& world) {
  std::optional<glm::vec3> at;
  for (const auto& t : world.query<const tw::transform::Transform&, With<ActiveMekFrame>>()) {
    at = t.translation;
    break;
  }
  if (!at) panic("DeleteMode: expected active mekframe transform during delete mode");
  auto& state = world.resource_mut<DeleteModeState>();
  if (state.target && !deletable(world, state.target->building)) cleanup_delete_mode(world);
  const auto aimed = aimed_deletable(world, *at);
  if (!aimed) {
    cleanup_delete_mode(world);
    return;
  }
  if (!state.target || state.target->building != *aimed) {
    cleanup_delete_mode(world);
    world.resource_mut<DeleteModeState>().target = select_delete_target(world, *aimed);
  }
  const auto [mekframe, inventory] =
      active_inventory_or_stop(world, "DeleteMode: expected active mekframe inventory during delete targeting");
  (void)mekframe;
  std::vector<CostLine> shortfall = delete_refund_shortfall(world, *aimed, *inventory);
  if (shortfall.empty())
    clear_refund_warning(world);
  else
    set_refund_warning(world, std::move(shortfall));
}

void process_delete_hold(World& world) {
  auto& state = world.resource_mut<DeleteModeState>();
  if (!state.target) {
    state.hold_timer.reset();
    clear_refund_warning(world);
    return;
  }
  if (!deletable(world, state.target->building)) {
    cleanup_delete_mode(world);
    return;
  }
  const MekframeActions in = MekframeActions::of(world);
  const Entity building = state.target->building;
  bool to_orange = false;
  if (in.just_pressed(MekframeAction::Interact)) {
    state.hold_timer = tw::app::Timer::from_seconds(kDeleteHoldSecs, tw::app::TimerMode::Once);
    set_delete_highlight(world, *state.target, true);
    const auto [m, inv] =
        active_inventory_or_stop(world, "DeleteMode: active mekframe inventory missing during deletion hold start");
    (void)m;
    if (auto shortfall = delete_refund_shortfall(world, building, *inv); !shortfall.empty())
      set_refund_warning(world, std::move(shortfall));
  }
  auto& s = world.resource_mut<DeleteModeState>();
  if (in.just_released(MekframeAction::Interact)) {
    s.hold_timer.reset();
    to_orange = true;
  } else if (!s.hold_timer) {
    return;
  } else if (in.held(MekframeAction::Interact)) {
    s.hold_timer->tick(world.resource<tw::app::Time<>>().delta());
    if (!s.hold_timer->finished()) return;
    s.hold_timer.reset();
    const auto [mekframe, inv] =
        active_inventory_or_stop(world, "DeleteMode: active mekframe inventory missing during deletion");
    if (auto shortfall = delete_refund_shortfall(world, building, *inv); !shortfall.empty()) {
      set_delete_highlight(world, *s.target, false);
      set_refund_warning(world, std::move(shortfall));
      return;
    }
    world.write_message(DeleteBuildingMessage{mekframe, building});
    cleanup_delete_mode(world);
    return;
  } else {
    s.hold_timer.reset();
    to_orange = true;
  }
  if (to_orange) {
    set_delete_highlight(world, *world.resource_mut<DeleteModeState>().target, false);
    clear_refund_warning(world);
  }
}

void cleanup_delete_mode(World& world) {
  auto& state = world.resource_mut<DeleteModeState>();
  if (state.target) {
    for (const auto& [e, saved] : state.target->saved_materials)
      if (world.contains(e)) give_material(world, e, saved);
  }
  state.target.reset();
  state.hold_timer.reset();
  if (auto* o = world.get_resource_mut<BuildStatusOverrideState>()) o->mode_override.reset();
}

void MekframeDeleteMode::build(tw::app::App& app) const {
  using namespace tw::app;
  add_per_game_resource<DeleteModeState>(app);
  // A headless world has no renderer and no material store: its buildings have no meshes to recolour.
  if (auto* materials = app.world().get_resource_mut<tw::render::Materials>())
    app.insert_resource(DeleteHighlightMaterials{materials->add(Material{highlight(1.0f, 0.55f, 0.0f)}),
                                                 materials->add(Material{highlight(0.86f, 0.1f, 0.1f)})});
  else
    app.init_resource<DeleteHighlightMaterials>();
  const Condition piloting = in_state(GameMode::Mekframe);
  app.add_systems(Update, systems(toggle_delete_mode).run_if(piloting && input_category_open(InputCategory::Building)));
  // Targeting first, so the hold acts on the building aimed at in this frame.
  app.add_systems(Update, systems(update_delete_target, process_delete_hold)
                              .chain()
                              .run_if(piloting && in_state(MekframeStates::Deleting)));
  app.add_systems(OnExit(MekframeStates::Deleting), cleanup_delete_mode);
}

}  // namespace tarn
