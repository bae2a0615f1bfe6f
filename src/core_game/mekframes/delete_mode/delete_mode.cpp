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

// Looks at the entity itself and does not climb. An entity that the query no longer finds counts
// as not deletable, which is how a target that vanished between frames is noticed.
bool deletable(const DeleteModeView& v, Entity e) {
  const auto node = v.nodes.get(e);
  return node && std::get<0>(*node) && std::get<1>(*node);
}

// The ray may hit a part of a building, so the search starts at the hit entity and follows ChildOf
// upwards. It returns the nearest entity with both Building and PlayerDeletable; a Building
// without the second marker does not stop the climb. Reaching a root without a match gives none.
std::optional<Entity> deletable_ancestor(const DeleteModeView& v, Entity e) {
  std::optional<Entity> at = e;
  while (at) {
    const auto node = v.nodes.get(*at);
    if (!node) return std::nullopt;
    const auto [building, player_deletable, parent] = *node;
    if (building && player_deletable) return at;
    at = parent ? std::optional<Entity>(parent->parent) : std::nullopt;
  }
  return std::nullopt;
}

// Exactly one active mekframe with an inventory is required; zero or several panic with the
// caller's message. The returned pointer refers into the component, so use it before anything can
// move or remove that inventory.
std::pair<Entity, const Inventory*> active_inventory_or_stop(const DeleteModeView& v, const char* message) {
  std::optional<std::pair<Entity, const Inventory*>> found;
  std::size_t n = 0;
  for (auto [e, inv] : v.pilots) {
    found = {e, &inv.inner};
    ++n;
  }
  if (n != 1) panic(message);
  return *found;
}

// Each call starts a fresh 2.5 s timer. While targeting repeats the call every frame the warning
// stays up, and once the calls stop the HUD lets it run out. The English text stands in when no
// localization is loaded.
void set_refund_warning(DeleteModeView& v, std::vector<CostLine> lines) {
  BuildStatusOverride o;
  o.text = v.loc ? v.loc->core.mekframe.build_status.removal_inventory_full
                 : "Inventory space insufficient: cannot refund building contents";
  o.cost_lines = std::move(lines);
  o.insufficient = true;
  o.expiry = tw::app::Timer::from_seconds(kRefundWarningSecs, tw::app::TimerMode::Once);
  v.overrides->mode_override = std::move(o);
}

// Reads first and resets only when something is set. It clears whatever mode_override holds, not
// just a refund warning.
void clear_refund_warning(DeleteModeView& v) {
  if (v.overrides.get().mode_override) v.overrides->mode_override.reset();
}

// Skips entities that no longer have a mesh material and those that already show this one.
void give_material(DeleteModeView& v, Entity e, tw::render::Id<Material> m) {
  if (auto mm = v.materials.get(e); mm && mm->get().material != m) (*mm)->material = m;
}

// Walks the whole subtree with a stack and saves each material before replacing it. The previous
// target must have been cleared first: otherwise entities shared with it would have the highlight
// saved as their original material. Entities without a mesh are still walked for their children.
DeleteTarget select_delete_target(DeleteModeView& v, Entity building) {
  DeleteTarget t{{}, building, DeleteHighlight::Target};
  std::vector<Entity> stack{building};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (const auto mm = v.materials.get(e)) {
      t.saved_materials.emplace_back(e, mm->get().material);
      give_material(v, e, v.highlights.target_material);
    }
    if (const auto children = v.children.get(e))
      for (Entity c : *children) stack.push_back(c);
  }
  return t;
}

// Recolours only the entities saved at selection and leaves the saved ids alone, so the originals
// survive any number of changes between the two highlights.
void set_delete_highlight(DeleteModeView& v, DeleteTarget& t, bool hold) {
  const DeleteHighlight want = hold ? DeleteHighlight::Hold : DeleteHighlight::Target;
  if (t.highlight == want) return;
  for (const auto& [e, saved] : t.saved_materials)
    give_material(v, e, hold ? v.highlights.hold_material : v.highlights.target_material);
  t.highlight = want;
}

std::optional<Entity> aimed_deletable(const DeleteModeView& v, glm::vec3 mekframe_at) {
  const auto ray = v.aim.aim();
  // Without an aim ray or a physics world nothing is targeted, which the caller treats like aiming
  // at empty space.
  if (!ray || !v.physics) return std::nullopt;
  const auto hit =
      v.physics->cast_ray(ray->origin, ray->direction, kDeleteReach, true, v.aim.aim_filter(kDeleteAimMask));
  if (!hit) return std::nullopt;
  const glm::vec3 point = ray->origin + ray->direction * hit->distance;
  // The cast limits the distance from the ray's origin; this limits it from the mekframe. With an
  // origin 2 m ahead of the mekframe, a hit 4 m further on in the same direction is within the
  // cast but 6 m away, and is refused.
  if (glm::length(point - mekframe_at) > kDeleteReach) return std::nullopt;
  return deletable_ancestor(v, hit->entity);
}

// Gives the saved materials back and forgets the target, the hold and the refund warning.
void clear_delete_target(DeleteModeState& state, tw::ecs::Query<tw::ecs::Mut<tw::render::MeshMaterial3d>>& materials,
                         BuildStatusOverrideState* overrides) {
  // Entities that have disappeared since selection are skipped, so this also works after the
  // building itself is gone.
  if (state.target)
    for (const auto& [e, saved] : state.target->saved_materials)
      if (auto mm = materials.get(e); mm && mm->get().material != saved) (*mm)->material = saved;
  state.target.reset();
  state.hold_timer.reset();
  if (overrides && overrides->mode_override) overrides->mode_override.reset();
}

// The early return keeps idle frames, with nothing aimed at, from writing to the state or the
// override.
void clear_delete_target(DeleteModeView& v) {
  const DeleteModeState& now = v.state.get();
  if (!now.target && !now.hold_timer && !v.overrides.get().mode_override) return;
  clear_delete_target(*v.state, v.materials, &*v.overrides);
}

// The view holds optional resources as pointers that may be null. The check waits until a refund
// is counted, so aiming at nothing works without the registries.
template <class T>
const T& required(const T* resource) {
  if (!resource) tw::ecs::detail::throw_missing_resource("delete mode", tw::ecs::type_name<T>());
  return *resource;
}

// The refund of a building of this kind with these contents and belt items against the inventory.
std::vector<CostLine> shortfall_of(const BuildingRegistry& registry, const ItemRegistry& items, BuildingType kind,
                                   const RefundSources& sources, const std::map<ItemType, std::uint32_t>& on_belt,
                                   const Inventory& inventory) {
  // An empty result means that the whole refund fits. Belt items are merged into the gathered
  // contents before the fit check, so both compete for the same inventory space. A missing
  // definition or a gathering fault panics, since going on would judge an incomplete refund.
  const BuildingDefinition* def = registry.definition(kind);
  if (!def) panic(fmt::format("{}: building definition missing during removal", building_type_id(kind)));
  RefundGathering g = gather_building_refunds(*def, sources);
  merge_belt_refunds(g, on_belt, def->id);
  if (g.fault) panic(*g.fault);
  return check_refund_fit(inventory, items, g.refunds);
}

// Dereferences the query result unchecked, so the entity must carry Building. Both callers pass
// one that was found by deletable_ancestor or has just passed deletable.
std::vector<CostLine> refund_shortfall(const DeleteModeView& v, Entity building, const Inventory& inventory) {
  const auto [b, input, output, core, splitter, merger] = *v.refundable.get(building);
  return shortfall_of(required(v.registry), required(v.items), b.kind,
                      RefundSources{input, output, core, splitter, merger}, count_belt_refund_items(v.belts, building),
                      inventory);
}

// The arguments are sRGB values and the material wants linear ones: a green of 0.55 becomes about
// 0.26. Unlit keeps the colour the same in shadow and in light.
tw::render::StandardMaterial highlight(float r, float g, float b) {
  tw::render::StandardMaterial m;
  m.base_color = {tw::render::srgb_to_linear(r), tw::render::srgb_to_linear(g), tw::render::srgb_to_linear(b), 1.0f};
  m.unlit = true;
  m.fog_enabled = true;
  return m;
}

}  // namespace

DeleteModeView DeleteModeView::from_params(
    tw::ecs::ResMut<DeleteModeState> state, tw::ecs::ResMut<BuildStatusOverrideState> overrides,
    tw::ecs::Res<DeleteHighlightMaterials> highlights, std::optional<tw::ecs::Res<LoadedLocalization>> loc,
    std::optional<tw::ecs::Res<BuildingRegistry>> registry, std::optional<tw::ecs::Res<ItemRegistry>> items,
    std::optional<tw::ecs::Res<tw::physics::PhysicsWorld>> physics, PlacementView aim, Materials materials,
    Descendants children, Nodes nodes, Pilots pilots, Places places, Refundable refundable,
    decltype(BeltItemsView::links) links, decltype(BeltItemsView::paths) paths,
    decltype(BeltItemsView::segments) segments) {
  // The values are matched to the fields by position, so this list must keep the order in which
  // DeleteModeView declares them.
  return {state,
          overrides,
          *highlights,
          get_ptr(loc),
          get_ptr(registry),
          get_ptr(items),
          get_ptr(physics),
          std::move(aim),
          std::move(materials),
          std::move(children),
          std::move(nodes),
          std::move(pilots),
          std::move(places),
          std::move(refundable),
          BeltItemsView{std::move(links), std::move(paths), std::move(segments)}};
}

void toggle_delete_mode(MekframeActions in, Res<tw::app::State<MekframeStates>> state,
                        ResMut<tw::app::NextState<MekframeStates>> next) {
  if (!in.just_pressed(MekframeAction::DeleteBuilding)) return;
  // Only the next state is set here; materials and warning are put right by cleanup_delete_mode
  // when Deleting is left.
  next->set(state->get() == MekframeStates::Deleting ? MekframeStates::Moving : MekframeStates::Deleting);
}

void update_delete_target(DeleteModeView v) {
  std::optional<glm::vec3> at;
  for (const auto& t : v.places) {
    at = t.translation;
    break;
  }
  if (!at) panic("DeleteMode: expected active mekframe transform during delete mode");
  // Done before aiming, so a target that was removed or lost its marker gives its materials back
  // even if the ray now hits something else.
  if (v.state.get().target && !deletable(v, v.state.get().target->building)) clear_delete_target(v);
  const auto aimed = aimed_deletable(v, *at);
  if (!aimed) {
    clear_delete_target(v);
    return;
  }
  // Clearing comes before selecting so that original materials are saved, not highlights. It also
  // drops the hold timer: moving the aim to another building means that the hold has to start
  // over.
  if (!v.state.get().target || v.state.get().target->building != *aimed) {
    clear_delete_target(v);
    v.state->target = select_delete_target(v, *aimed);
  }
  const auto [mekframe, inventory] =
      active_inventory_or_stop(v, "DeleteMode: expected active mekframe inventory during delete targeting");
  (void)mekframe;
  // Counted again in each run, so the warning follows changes in the inventory and in the
  // building's contents while the aim rests on it.
  std::vector<CostLine> shortfall = refund_shortfall(v, *aimed, *inventory);
  if (shortfall.empty())
    clear_refund_warning(v);
  else
    set_refund_warning(v, std::move(shortfall));
}

void process_delete_hold(MekframeActions in, Res<tw::app::Time<>> time, DeleteModeView v,
                         MessageWriter<DeleteBuildingMessage> deletions) {
  // Without a target a running hold has nothing to act on, so it is dropped together with the
  // warning.
  if (!v.state.get().target) {
    if (v.state.get().hold_timer) v.state->hold_timer.reset();
    clear_refund_warning(v);
    return;
  }
  if (!deletable(v, v.state.get().target->building)) {
    clear_delete_target(v);
    return;
  }
  // A copy, because clear_delete_target resets the target that it comes from.
  const Entity building = v.state.get().target->building;
  bool to_orange = false;
  // A new press always starts from a full timer. A shortfall only shows the warning here; the hold
  // goes on, and the refund is judged again at its end.
  if (in.just_pressed(MekframeAction::Interact)) {
    v.state->hold_timer = tw::app::Timer::from_seconds(kDeleteHoldSecs, tw::app::TimerMode::Once);
    set_delete_highlight(v, *v.state->target, true);
    const auto [m, inv] =
        active_inventory_or_stop(v, "DeleteMode: active mekframe inventory missing during deletion hold start");
    (void)m;
    if (auto shortfall = refund_shortfall(v, building, *inv); !shortfall.empty())
      set_refund_warning(v, std::move(shortfall));
  }
  // Tested after the press, so a press and release within one frame leave no timer and the target
  // highlight.
  if (in.just_released(MekframeAction::Interact)) {
    v.state->hold_timer.reset();
    to_orange = true;
  } else if (!v.state.get().hold_timer) {
    // Also reached while the action stays down after a refused refund: the timer is gone, so a new
    // press is needed to try again.
    return;
  } else if (in.held(MekframeAction::Interact)) {
    DeleteModeState& s = *v.state;
    // The frame of the press already counts if the action is held in it. With frames of 0.25 s the
    // timer stands at 0.25, 0.5 and then passes 0.6 in the third frame.
    s.hold_timer->tick(time->delta());
    if (!s.hold_timer->finished()) return;
    s.hold_timer.reset();
    const auto [mekframe, inv] =
        active_inventory_or_stop(v, "DeleteMode: active mekframe inventory missing during deletion");
    // Checked again because the contents or the inventory may have changed during the hold. On a
    // refusal the target stays selected and goes back to its first colour.
    if (auto shortfall = refund_shortfall(v, building, *inv); !shortfall.empty()) {
      set_delete_highlight(v, *s.target, false);
      set_refund_warning(v, std::move(shortfall));
      return;
    }
    // Only a request: the building still exists here, so its materials are given back below as
    // usual.
    deletions.write(DeleteBuildingMessage{mekframe, building});
    clear_delete_target(v);
    return;
  } else {
    // Neither held nor just released, so the release was not seen; it ends the hold in the same
    // way.
    v.state->hold_timer.reset();
    to_orange = true;
  }
  if (to_orange) {
    set_delete_highlight(v, *v.state->target, false);
    clear_refund_warning(v);
  }
}

void cleanup_delete_mode(ResMut<DeleteModeState> state, Query<Mut<tw::render::MeshMaterial3d>> materials,
                         std::optional<ResMut<BuildStatusOverrideState>> overrides) {
  // The override resource may be absent; materials, target and timer are reset all the same.
  clear_delete_target(*state, materials, get_ptr(overrides));
}

void MekframeDeleteMode::build(tw::app::App& app) const {
  using namespace tw::app;
  add_per_game_resource<DeleteModeState>(app);
  app.add_message<DeleteBuildingMessage>();  // the building replication carries it to the authority
  // A headless world has no renderer and no material store: its buildings have no meshes to recolour.
  if (auto* materials = app.world().get_resource_mut<tw::render::Materials>())
    app.insert_resource(DeleteHighlightMaterials{materials->add(Material{highlight(1.0f, 0.55f, 0.0f)}),
                                                 materials->add(Material{highlight(0.86f, 0.1f, 0.1f)})});
  else
    app.init_resource<DeleteHighlightMaterials>();
  const Condition piloting = in_state(GameMode::Mekframe);
  // Not limited to Deleting, since the same action both enters and leaves that state.
  app.add_systems(Update, systems(toggle_delete_mode).run_if(piloting && input_category_open(InputCategory::Building)));
  // Targeting first, so the hold acts on the building aimed at in this frame.
  app.add_systems(Update, systems(update_delete_target, process_delete_hold)
                              .chain()
                              .run_if(piloting && in_state(MekframeStates::Deleting)));
  // Tied to the state and not to the toggle, so every way out of Deleting restores the materials.
  app.add_systems(OnExit(MekframeStates::Deleting), cleanup_delete_mode);
}

}  // namespace tarn
