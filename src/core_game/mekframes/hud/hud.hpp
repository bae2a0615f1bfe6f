#pragma once
// The build-status HUD: a panel at the bottom centre in build and delete mode saying whether the aimed
// placement works and why not, with the cost rows (icon, name, available/required) and an extractor's rate.
// Delete mode and the build menu's cost preview take it over through the two override slots.
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "ecs/ecs.hpp"
#include "localization/runtime/runtime.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct BuildStatus;
class RecipeRegistry;

struct BuildStatusOverride {
  std::string text;
  std::optional<std::vector<CostLine>> cost_lines;
  bool insufficient = false;
  bool compact = false;
  std::optional<tw::app::Timer> expiry;
};

struct BuildStatusOverrideState {
  std::optional<BuildStatusOverride> mode_override;  // delete mode; shown first
  std::optional<BuildStatusOverride> menu_preview;   // the build menu's cost preview
};

struct BuildStatusHud {};
struct BuildStatusText {};
// The cost rows' parent; it records what its rows show, so they are spawned again only when that changes.
struct BuildStatusRows {
  std::vector<CostLine> lines;
  std::vector<std::string> names;  // as shown, so a language switch respawns them
  bool insufficient = false;
  bool compact = false;
  friend bool operator==(const BuildStatusRows&, const BuildStatusRows&) = default;
};

// What the panel shows: hidden (none) or a line with rows.
struct BuildStatusView {
  std::string line;
  std::vector<CostLine> rows;
  bool insufficient = false;
  bool compact = false;
};

// The status line of an evaluation, by the first matching rule; none hides the panel.
std::optional<BuildStatusView> status_view_of(const PlacementEvaluation& ev, const BuildStatus& texts,
                                              const std::string& extraction_text);
// "Extracting {item}: {rate}/min" for a site's resource and cycle time.
std::string extraction_status_text(const std::string& pattern, const std::string& item_name, ItemType resource,
                                   float cycle_time, const RecipeRegistry& recipes);

void spawn_build_status_hud(tw::ecs::World& world);
void despawn_build_status_hud(tw::ecs::World& world);
// The panel's root, status line and cost rows, as the update shapes them.
using HudRoots = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::ui::Node>, tw::ecs::Mut<tw::ui::BackgroundColor>,
                                tw::ecs::With<BuildStatusHud>>;
using HudLines = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::ui::Text>, tw::ecs::With<BuildStatusText>>;
using HudRows = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::ui::Node>, tw::ecs::Mut<BuildStatusRows>,
                               tw::ecs::Opt<const tw::ecs::Children>>;
// Per frame in mekframe mode: an override's view, else in build mode the aimed evaluation's, else hidden.
void update_build_status_hud(tw::ecs::ResMut<BuildStatusOverrideState> overrides, tw::ecs::Res<tw::app::Time<>> time,
                             tw::ecs::Res<tw::app::State<MekframeStates>> state,
                             std::optional<tw::ecs::Res<tw::app::State<BuildingPlacementMode>>> mode,
                             PlacementView view, std::optional<tw::ecs::Res<BeltDragState>> drag,
                             std::optional<tw::ecs::Res<BuildingRotationState>> rotation,
                             std::optional<tw::ecs::Res<LoadedLocalization>> loc,
                             std::optional<tw::ecs::Res<RecipeRegistry>> recipes,
                             std::optional<tw::ecs::Res<ItemRegistry>> items,
                             std::optional<tw::ecs::Res<BaseUiAssets>> ui, HudRoots roots, HudLines lines, HudRows rows,
                             tw::ecs::Commands cmd);

struct MekframeHud {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
