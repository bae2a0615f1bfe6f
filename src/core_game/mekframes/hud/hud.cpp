// The build-status HUD as a table: the override resource, the panel spawned and despawned with build and
// delete mode, and one per-frame update in mekframe mode that picks an override or the aimed evaluation.
#include "core_game/mekframes/hud/hud.hpp"

#include <fmt/format.h>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/panel_style.hpp"
#include "core_game/panic.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"
#include "localization/text_format.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::ui::Val;

namespace {

// Falls back to the item's type id when there is no localization or it has no entry for the item.
std::string item_name(const LoadedLocalization* loc, ItemType item) {
  if (loc)
    if (const auto* d = item_by_kind(loc->core.items, std::size_t(item))) return d->name;
  return std::string(item_type_id(item));
}

// Runs down a timed override; the state is written only while one runs.
void tick_expiry(ResMut<BuildStatusOverrideState>& state,
                 std::optional<BuildStatusOverride> BuildStatusOverrideState::*slot, tw::app::Duration dt) {
  // The member pointer lets one function serve both slots. An override without an expiry is not
  // touched and stays until other code removes it.
  if (const auto& o = state.get().*slot; !o || !o->expiry) return;
  auto& o = (*state).*slot;
  o->expiry->tick(dt);
  if (o->expiry->finished()) o.reset();
}

// Called where a value is needed, not up front, so a missing resource throws only in the branch
// that uses it.
template <class T>
const T& required(const T* resource) {
  if (!resource) tw::ecs::detail::throw_missing_resource("update_build_status_hud", tw::ecs::type_name<T>());
  return *resource;
}

// What the aimed view and the rows read besides the evaluation.
struct BuildStatusSources {
  // A null pointer means that the resource is absent. Without loc there is no aimed view and item
  // names fall back to ids; drag, rotation, recipes and items go through required when they are
  // used.
  const BeltDragState* drag = nullptr;
  const BuildingRotationState* rotation = nullptr;
  const LoadedLocalization* loc = nullptr;
  const RecipeRegistry* recipes = nullptr;
  const ItemRegistry* items = nullptr;
  const BaseUiAssets* ui = nullptr;
};

// The panel's root, its status line and its cost rows.
struct BuildStatusPanel {
  HudRoots& roots;
  HudLines& lines;
  HudRows& rows;
};

// Always yields a view, so an override shows the panel even with no cost lines.
std::optional<BuildStatusView> view_of_override(const BuildStatusOverride& o) {
  BuildStatusView v{o.text, {}, o.insufficient, o.compact};
  if (o.cost_lines) v.rows = *o.cost_lines;
  return v;
}

std::optional<BuildStatusView> aimed_view(const PlacementView& view, const BuildingPlacementMode& mode,
                                          const BuildStatusSources& from) {
  const auto* inventory = view.inventory();
  // No result hides the panel, which is also what happens when the aim gives no evaluation.
  if (!inventory || !from.loc) return std::nullopt;
  const auto ev = view.evaluate(required(from.drag), mode.building, required(from.rotation), *inventory);
  if (!ev) return std::nullopt;
  std::string extraction;
  // The text is built only for a placement without issues, so a blocked one needs no recipe
  // registry.
  if (ev->extraction_resource && ev->issues.empty())
    extraction = extraction_status_text(from.loc->core.mekframe.build_status.extraction_ready,
                                        item_name(from.loc, *ev->extraction_resource), *ev->extraction_resource,
                                        ev->extraction_cycle_time, required(from.recipes));
  return status_view_of(*ev, from.loc->core.mekframe.build_status, extraction);
}

void spawn_row(Commands& cmd, const BuildStatusSources& from, Entity parent, const CostLine& line,
               const std::string& name, bool insufficient, bool compact) {
  tw::ui::Node row;
  row.flex_direction = tw::ui::FlexDirection::Row;
  row.align_items = tw::ui::AlignItems::Center;
  row.justify_content = tw::ui::JustifyContent::Center;
  row.column_gap = Val::Px(compact ? 6.0f : 12.0f);
  const Entity r = cmd.spawn(row, ChildOf{parent}).id();
  // Each item in a cost row must have an icon; a missing one panics and does not leave a gap in
  // the row.
  const auto* icon = required(from.items).item_icon(line.item);
  if (!icon) panic(fmt::format("Missing icon for item: {}", item_type_id(line.item)));
  tw::ui::Node icon_node;
  icon_node.width = icon_node.height = Val::Px(compact ? 32.0f : 60.0f);
  cmd.spawn(icon_node, tw::ui::ImageNode{*icon}, ChildOf{r});
  const tw::ui::TextFont font = panel_font(from.ui, compact ? 14.0f : 18.0f);
  spawn_panel_text(cmd, r, name, font, panel_frame());
  // Colours the single line that falls short. In an insufficient view, 3 available of 10 shows
  // "3/10" in the shortage colour, while a line with 12 of 10 keeps the normal one.
  const bool red = insufficient && line.available < line.required;
  spawn_panel_text(cmd, r, fmt::format("{}/{}", line.available, line.required), font,
                   red ? panel_shortage() : panel_frame());
}

// Needs a query whose first element is the entity. None when nothing matches; with several matches
// the last one visited wins.
template <class Q>
std::optional<Entity> last_of(const Q& q) {
  std::optional<Entity> found;
  for (auto item : q) found = std::get<0>(item);
  return found;
}

// What the rows of a view show.
BuildStatusRows rows_of(const BuildStatusView& view, const BuildStatusSources& from) {
  BuildStatusRows shown{view.rows, {}, view.insufficient, view.compact};
  // The names are part of the comparison in show, so a changed item name, such as after a language
  // switch, also spawns the rows again.
  for (const CostLine& line : view.rows) shown.names.push_back(item_name(from.loc, line.item));
  return shown;
}

// Shows the view, or hides the panel without one; the rows are spawned again only when what they show changes.
void show(BuildStatusPanel& panel, const std::optional<BuildStatusView>& view, const BuildStatusSources& from,
          Commands& cmd) {
  const auto root = last_of(panel.roots);
  const auto text = last_of(panel.lines);
  const auto rows = last_of(panel.rows);
  // Normal when no panel is spawned, as while moving: the update still runs, but there is nothing
  // to draw on.
  if (!root || !text || !rows) return;
  auto [re, node, background] = *panel.roots.get(*root);
  auto [te, line] = *panel.lines.get(*text);
  // Edited as a copy and written back with set_if_neq, so an unchanged layout is not written in
  // every frame.
  tw::ui::Node shaped = node.get();
  // Hiding leaves the rows and their BuildStatusRows in place. If the same view returns, they
  // still match and only the display value changes.
  if (!view) {
    if (!line.get().value.empty()) line->value.clear();
    background.set_if_neq(tw::ui::BackgroundColor{panel_background(0.0f)});
    shaped.display = tw::ui::Display::None;
    node.set_if_neq(shaped);
    return;
  }
  if (line.get().value != view->line) line->value = view->line;
  background.set_if_neq(tw::ui::BackgroundColor{panel_background(0.8f)});
  // The compact layout applies only with cost rows; a text-only view keeps the normal spacing.
  const bool compact = view->compact && !view->rows.empty();
  shaped.display = tw::ui::Display::Flex;
  shaped.padding = tw::ui::UiRect::all(Val::Px(compact ? 6.0f : 10.0f));
  shaped.row_gap = Val::Px(compact ? 4.0f : 6.0f);
  // The zero has to be written too: without it, a panel that was compact before would keep its 320
  // px minimum.
  shaped.min_width = compact ? Val::Px(320.0f) : Val::Px(0.0f);
  node.set_if_neq(shaped);
  auto [rows_entity, rows_node, shown_rows, children] = *panel.rows.get(*rows);
  tw::ui::Node rows_shaped = rows_node.get();
  rows_shaped.display = view->rows.empty() ? tw::ui::Display::None : tw::ui::Display::Flex;
  rows_node.set_if_neq(rows_shaped);
  BuildStatusRows wanted = rows_of(*view, from);
  // Compares lines, names and both flags, because a change of insufficient or compact alters
  // colours or sizes even when the lines are equal.
  if (shown_rows.get() == wanted) return;
  // The old rows are queued for removal before the new ones are queued, so the two sets do not add
  // up.
  if (children)
    for (Entity c : *children) cmd.entity(c).despawn();
  for (std::size_t i = 0; i < wanted.lines.size(); ++i)
    spawn_row(cmd, from, *rows, wanted.lines[i], wanted.names[i], wanted.insufficient, wanted.compact);
  *shown_rows = std::move(wanted);
}

}  // namespace

// The first matching issue gives the line, while rows and the insufficient flag are set
// regardless. A placement that is out of range and also lacks materials reads as out of range but
// still marks the short lines. With none of these issues, no extraction and no cost there is
// nothing to say, and the panel is hidden.
std::optional<BuildStatusView> status_view_of(const PlacementEvaluation& ev, const BuildStatus& texts,
                                              const std::string& extraction_text) {
  BuildStatusView v;
  v.rows = ev.cost_lines;
  v.insufficient = ev.has(PlacementIssue::InsufficientMaterials);
  if (ev.has(PlacementIssue::OutOfRange))
    v.line = texts.out_of_range;
  else if (ev.has(PlacementIssue::MissingExtractionPoint))
    v.line = texts.missing_extraction_point;
  else if (ev.has(PlacementIssue::AreaOccupied))
    v.line = texts.area_occupied;
  else if (v.insufficient)
    v.line = texts.insufficient_materials;
  else if (ev.extraction_resource)
    v.line = extraction_text;
  else if (!v.rows.empty())
    v.line = texts.ready_to_build;
  else
    return std::nullopt;
  return v;
}

std::string extraction_status_text(const std::string& pattern, const std::string& item_name, ItemType resource,
                                   float cycle_time, const RecipeRegistry& recipes) {
  // Written as a negation so that NaN is caught along with zero and negative values; the rate is
  // derived from this time.
  if (!(cycle_time > 0.0f))
    panic(fmt::format("{}: extraction site reports non-positive cycle time", item_type_id(resource)));
  const GivenRecipe recipe = extraction_recipe_for(resource);
  const RecipeDefinition* def = recipes.definition(recipe);
  if (!def) panic(fmt::format("missing extraction recipe {}", given_recipe_id(recipe)));
  // Guards front() below. Only the first output enters the rate, so further outputs of a recipe
  // are not shown.
  if (def->outputs.empty()) panic(fmt::format("{}: extraction recipe outputs empty", given_recipe_id(recipe)));
  return fill_extraction_ready(
      pattern, item_name, extraction_rate_per_minute(cycle_time, static_cast<double>(def->outputs.front().amount)));
}

void spawn_build_status_hud(World& world) {
  // Keeps the panel single: a second call while one exists does nothing, which matters because
  // show works on one root only.
  if (!world.query<Entity, With<BuildStatusHud>>().is_empty()) return;
  tw::ui::Node root;
  root.position_type = tw::ui::PositionType::Absolute;
  // Equal margins of 35% leave the middle 30% of the width.
  root.left = root.right = Val::Percent(35);
  root.bottom = Val::Px(48);
  root.flex_direction = tw::ui::FlexDirection::Column;
  root.align_items = tw::ui::AlignItems::Center;
  root.justify_content = tw::ui::JustifyContent::Center;
  root.padding = tw::ui::UiRect::all(Val::Px(10));
  root.border = tw::ui::UiRect::all(Val::Px(4));
  root.row_gap = Val::Px(6);
  // Starts hidden and empty; show turns it on once there is a view.
  root.display = tw::ui::Display::None;
  Commands cmd = world.commands();
  // Besides the despawn on leaving build or delete mode, the panel is tied to GameState::Game and
  // goes when the game is left.
  const Entity hud = cmd.spawn(root, BuildStatusHud{}, tw::ui::BackgroundColor{panel_background(0.0f)},
                               tw::ui::BorderColor::all(panel_frame()), tw::app::DespawnOnExit(GameState::Game))
                         .id();
  spawn_panel_text(cmd, hud, "", panel_font(world, 18.0f), panel_muted_text()).insert(BuildStatusText{});
  tw::ui::Node rows;
  rows.display = tw::ui::Display::None;
  rows.flex_direction = tw::ui::FlexDirection::Column;
  rows.align_items = tw::ui::AlignItems::Center;
  rows.row_gap = Val::Px(6);
  // The default BuildStatusRows describes an empty list, which is what the new node shows, so the
  // first view with cost lines differs and spawns its rows.
  cmd.spawn(rows, BuildStatusRows{}, ChildOf{hud});
  // Applies the queued spawns now, so the panel exists when this returns.
  world.flush();
}

// Collected first, because despawning changes the world that the query is walking through.
void despawn_build_status_hud(World& world) {
  std::vector<Entity> huds;
  for (Entity e : world.query<Entity, With<BuildStatusHud>>()) huds.push_back(e);
  for (Entity e : huds) world.despawn(e);
}

void update_build_status_hud(ResMut<BuildStatusOverrideState> overrides, Res<tw::app::Time<>> time,
                             Res<tw::app::State<MekframeStates>> state,
                             std::optional<Res<tw::app::State<BuildingPlacementMode>>> mode, PlacementView view,
                             std::optional<Res<BeltDragState>> drag, std::optional<Res<BuildingRotationState>> rotation,
                             std::optional<Res<LoadedLocalization>> loc, std::optional<Res<RecipeRegistry>> recipes,
                             std::optional<Res<ItemRegistry>> items, std::optional<Res<BaseUiAssets>> ui,
                             HudRoots roots, HudLines lines, HudRows rows, Commands cmd) {
  const auto dt = time->delta();
  // Both slots run down before one is chosen, so an override that ends in this frame is no longer
  // shown. A menu preview hidden behind a mode override loses time as well.
  tick_expiry(overrides, &BuildStatusOverrideState::mode_override, dt);
  tick_expiry(overrides, &BuildStatusOverrideState::menu_preview, dt);
  const BuildStatusSources from{get_ptr(drag),    get_ptr(rotation), get_ptr(loc),
                                get_ptr(recipes), get_ptr(items),    get_ptr(ui)};
  std::optional<BuildStatusView> shown;
  // A mode override, such as the refund warning, hides a menu preview, and either hides the aimed
  // evaluation. Outside Building, no override means no view.
  if (overrides.get().mode_override)
    shown = view_of_override(*overrides.get().mode_override);
  else if (overrides.get().menu_preview)
    shown = view_of_override(*overrides.get().menu_preview);
  else if (state->get() == MekframeStates::Building)
    shown = aimed_view(view, required(get_ptr(mode)).get(), from);
  BuildStatusPanel panel{roots, lines, rows};
  show(panel, shown, from, cmd);
}

void MekframeHud::build(tw::app::App& app) const {
  using namespace tw::app;
  app.add_systems(OnEnter(MekframeStates::Building), spawn_build_status_hud);
  app.add_systems(OnExit(MekframeStates::Building), despawn_build_status_hud);
  app.add_systems(OnEnter(MekframeStates::Deleting), spawn_build_status_hud);
  app.add_systems(OnExit(MekframeStates::Deleting), despawn_build_status_hud);
  // Runs in all of mekframe mode, not just where the panel exists, so that timed overrides also
  // expire while moving.
  app.add_systems(Update, systems(update_build_status_hud).run_if(in_state(GameMode::Mekframe)));
  add_per_game_resource<BuildStatusOverrideState>(app);
}

}  // namespace tarn
