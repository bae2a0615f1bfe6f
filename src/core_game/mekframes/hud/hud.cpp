// The build-status HUD as a table: the override resource, the panel spawned and despawned with build and
// delete mode, and one per-frame update in mekframe mode that picks an override or the aimed evaluation.
#include "core_game/mekframes/hud/hud.hpp"

#include <fmt/format.h>

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/panel_style.hpp"
#include "core_game/panic.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "game_state.hpp"
#include "localization/runtime/runtime.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::ui::Val;

namespace {

std::string item_name(World& world, ItemType item) {
  if (const auto* loc = world.get_resource<LoadedLocalization>())
    if (const auto* d = item_by_kind(loc->core.items, std::size_t(item))) return d->name;
  return std::string(item_type_id(item));
}

void tick_expiry(std::optional<BuildStatusOverride>& slot, tw::app::Duration dt) {
  if (!slot || !slot->expiry) return;
  slot->expiry->tick(dt);
  if (slot->expiry->finished()) slot.reset();
}

std::optional<BuildStatusView> view_of_override(const BuildStatusOverride& o) {
  BuildStatusView v{o.text, {}, o.insufficient, o.compact};
  if (o.cost_lines) v.rows = *o.cost_lines;
  return v;
}

std::optional<BuildStatusView> aimed_view(World& world) {
  const auto* inventory = active_mekframe_inventory(world);
  const auto* loc = world.get_resource<LoadedLocalization>();
  if (!inventory || !loc) return std::nullopt;
  const auto selected = world.resource<tw::app::State<BuildingPlacementMode>>().get().building;
  const auto ev = evaluate_placement(world, world.resource<BeltDragState>(), selected,
                                     world.resource<BuildingRotationState>(), *inventory);
  if (!ev) return std::nullopt;
  std::string extraction;
  if (ev->extraction_resource && ev->issues.empty())
    extraction = extraction_status_text(loc->core.mekframe.build_status.extraction_ready,
                                        item_name(world, *ev->extraction_resource), *ev->extraction_resource,
                                        ev->extraction_cycle_time, world.resource<RecipeRegistry>());
  return status_view_of(*ev, loc->core.mekframe.build_status, extraction);
}

void spawn_row(World& world, Commands& cmd, Entity parent, const CostLine& line, bool insufficient, bool compact) {
  tw::ui::Node row;
  row.flex_direction = tw::ui::FlexDirection::Row;
  row.align_items = tw::ui::AlignItems::Center;
  row.justify_content = tw::ui::JustifyContent::Center;
  row.column_gap = Val::Px(compact ? 6.0f : 12.0f);
  const Entity r = cmd.spawn(row, ChildOf{parent}).id();
  const auto& items = world.resource<ItemRegistry>();
  const auto* icon = items.item_icon(line.item);
  if (!icon) panic(fmt::format("Missing icon for item: {}", item_type_id(line.item)));
  tw::ui::Node icon_node;
  icon_node.width = icon_node.height = Val::Px(compact ? 32.0f : 60.0f);
  cmd.spawn(icon_node, tw::ui::ImageNode{*icon}, ChildOf{r});
  const float size = compact ? 14.0f : 18.0f;
  spawn_panel_text(cmd, r, item_name(world, line.item), panel_font(world, size), panel_frame());
  const bool red = insufficient && line.available < line.required;
  spawn_panel_text(cmd, r, fmt::format("{}/{}", line.available, line.required), panel_font(world, size),
                   red ? panel_shortage() : panel_frame());
}

void show(World& world, const std::optional<BuildStatusView>& view) {
  std::optional<Entity> root, text, rows;
  for (Entity e : world.query<Entity, With<BuildStatusHud>>()) root = e;
  for (Entity e : world.query<Entity, With<BuildStatusText>>()) text = e;
  for (Entity e : world.query<Entity, With<BuildStatusRows>>()) rows = e;
  if (!root || !text || !rows) return;
  auto& node = *world.get_mut<tw::ui::Node>(*root);
  if (!view) {
    world.get_mut<tw::ui::Text>(*text)->value.clear();
    world.get_mut<tw::ui::BackgroundColor>(*root)->color = panel_background(0.0f);
    node.display = tw::ui::Display::None;
    return;
  }
  if (world.get<tw::ui::Text>(*text)->value != view->line) world.get_mut<tw::ui::Text>(*text)->value = view->line;
  node.display = tw::ui::Display::Flex;
  world.get_mut<tw::ui::BackgroundColor>(*root)->color = panel_background(0.8f);
  const bool compact = view->compact && !view->rows.empty();
  node.padding = tw::ui::UiRect::all(Val::Px(compact ? 6.0f : 10.0f));
  node.row_gap = Val::Px(compact ? 4.0f : 6.0f);
  node.min_width = compact ? Val::Px(320.0f) : Val::Px(0.0f);
  std::vector<Entity> old;
  if (const auto* children = world.get<Children>(*rows)) old.assign(children->begin(), children->end());
  for (Entity c : old) world.despawn(c);
  world.get_mut<tw::ui::Node>(*rows)->display = view->rows.empty() ? tw::ui::Display::None : tw::ui::Display::Flex;
  Commands cmd = world.commands();
  for (const CostLine& line : view->rows) spawn_row(world, cmd, *rows, line, view->insufficient, view->compact);
  world.flush();
}

}  // namespace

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
  if (!(cycle_time > 0.0f))
    panic(fmt::format("{}: extraction site reports non-positive cycle time", item_type_id(resource)));
  const GivenRecipe recipe = extraction_recipe_for(resource);
  const RecipeDefinition* def = recipes.definition(recipe);
  if (!def) panic(fmt::format("missing extraction recipe {}", given_recipe_id(recipe)));
  if (def->outputs.empty()) panic(fmt::format("{}: extraction recipe outputs empty", given_recipe_id(recipe)));
  const float rate = (60.0f / cycle_time) * static_cast<float>(def->outputs.front().amount);
  std::string text = pattern;
  const auto replace = [&](std::string_view key, const std::string& value) {
    if (const auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
  };
  replace("{item}", item_name);
  replace("{rate}", fmt::format("{:.1f}", rate));
  return text;
}

void spawn_build_status_hud(World& world) {
  if (!world.query<Entity, With<BuildStatusHud>>().is_empty()) return;
  tw::ui::Node root;
  root.position_type = tw::ui::PositionType::Absolute;
  root.left = root.right = Val::Percent(35);
  root.bottom = Val::Px(48);
  root.flex_direction = tw::ui::FlexDirection::Column;
  root.align_items = tw::ui::AlignItems::Center;
  root.justify_content = tw::ui::JustifyContent::Center;
  root.padding = tw::ui::UiRect::all(Val::Px(10));
  root.border = tw::ui::UiRect::all(Val::Px(4));
  root.row_gap = Val::Px(6);
  root.display = tw::ui::Display::None;
  Commands cmd = world.commands();
  const Entity hud = cmd.spawn(root, BuildStatusHud{}, tw::ui::BackgroundColor{panel_background(0.0f)},
                               tw::ui::BorderColor::all(panel_frame()), tw::app::DespawnOnExit(GameState::Game))
                         .id();
  spawn_panel_text(cmd, hud, "", panel_font(world, 18.0f), panel_muted_text()).insert(BuildStatusText{});
  tw::ui::Node rows;
  rows.display = tw::ui::Display::None;
  rows.flex_direction = tw::ui::FlexDirection::Column;
  rows.align_items = tw::ui::AlignItems::Center;
  rows.row_gap = Val::Px(6);
  cmd.spawn(rows, BuildStatusRows{}, ChildOf{hud});
  world.flush();
}

void despawn_build_status_hud(World& world) {
  std::vector<Entity> huds;
  for (Entity e : world.query<Entity, With<BuildStatusHud>>()) huds.push_back(e);
  for (Entity e : huds) world.despawn(e);
}

void update_build_status_hud(World& world) {
  auto& overrides = world.resource_mut<BuildStatusOverrideState>();
  const auto dt = world.resource<tw::app::Time<>>().delta();
  tick_expiry(overrides.mode_override, dt);
  tick_expiry(overrides.menu_preview, dt);
  std::optional<BuildStatusView> view;
  if (overrides.mode_override)
    view = view_of_override(*overrides.mode_override);
  else if (overrides.menu_preview)
    view = view_of_override(*overrides.menu_preview);
  else if (world.resource<tw::app::State<MekframeStates>>().get() == MekframeStates::Building)
    view = aimed_view(world);
  show(world, view);
}

void MekframeHud::build(tw::app::App& app) const {
  using namespace tw::app;
  app.add_systems(OnEnter(MekframeStates::Building), spawn_build_status_hud);
  app.add_systems(OnExit(MekframeStates::Building), despawn_build_status_hud);
  app.add_systems(OnEnter(MekframeStates::Deleting), spawn_build_status_hud);
  app.add_systems(OnExit(MekframeStates::Deleting), despawn_build_status_hud);
  app.add_systems(Update, systems(update_build_status_hud).run_if(in_state(GameMode::Mekframe)));
  add_per_game_resource<BuildStatusOverrideState>(app);
}

}  // namespace tarn
