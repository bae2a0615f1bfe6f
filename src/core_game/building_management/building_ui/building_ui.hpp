#pragma once
// The building panels: interact on a building selects it, the selection opens the panel of its kind inside one
// common frame (a `BuildingInfoPopup` root with one content node), and the close button or step back closes
// it. Each panel marks the selected building itself (`ActiveProductionUi` + `ProductionUiNav`, ...) while it
// is open; its live systems run only while that marker exists and rewrite the figures every frame.
//
//   app.add_plugins(BuildingUI{});                 // selection, frame and every panel kind
//   world.resource_mut<SelectedBuilding>() = ...;  // opens the panel next frame
//
// Choices go to the server as client messages (SelectRecipeRequest, Start/StopTier1CoreCraftRequest,
// InventoryTransferRequest, ResetGridRequest); moves between a slot and a machine's belt buffer change the components
// directly.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/selected_building.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/production/given_recipe.hpp"
#include "ecs/ecs.hpp"
#include "localization/localization.hpp"
#include "ui/plugin.hpp"

namespace tarn {

struct UnifiedDragState;
struct MachineProduction;
struct BuildingCycle;
struct ProductionTelemetry;
struct ExtractionSiteAssignment;
struct LoadedLocalization;
class RecipeRegistry;

// ---- frame
struct BuildingInfoPopup {};
struct BuildingPopupCloseButton {};
enum class BuildingUiSystems { Lifecycle, Update };

// ---- production panel (fabricator, furnace)
enum class ProductionTabState { Production, ProductionMode };
struct ActiveProductionUi {};
struct ProductionUiNav {
  std::vector<tw::ecs::Entity> item_buttons;
  tw::ecs::Entity production_tab_button, mode_tab_button, input_slot, output_slot, scroll_area;
  std::optional<tw::ecs::Entity> materials_grid;
  std::size_t materials_columns = 0;
};
struct ProductionItemButton {
  ItemType output_item{};
  GivenRecipe recipe{};
};
struct ProductionProductivityValueBox {};
struct ProductionProductivityValue {};
struct ProductionTabButton {};
struct ProductionTabText {};
struct ProductionModeTabButton {};
struct ProductionModeTabText {};
struct ProductionTabContent {};
struct ProductionModeTabContent {};
struct ProductionInputIcon {};
struct ProductionOutputIcon {};
struct ProductionInputBufferText {};
struct ProductionOutputBufferText {};
struct ProductionIdealInputBox {};
struct ProductionIdealInputValue {};
struct ProductionIdealInputItem {};
struct ProductionIdealOutputBox {};
struct ProductionIdealOutputValue {};
struct ProductionIdealOutputItem {};
struct ProductionActualOutputBox {};
struct ProductionActualOutputValue {};
struct ProductionActualOutputItem {};
struct ProductionProgressText {};
struct ProductionSelectionHeader {};
struct ProductionScrollArea {};

// ---- power display (production and mining panels)
struct PowerDisplayValueBox {};
struct PowerDisplayValue {};
struct PowerDisplayBlinkState {
  float timer = 0;
  bool visible = false;
  friend bool operator==(const PowerDisplayBlinkState&, const PowerDisplayBlinkState&) = default;
};

// ---- mining machine panel
struct ActiveMiningMachineUi {};
struct MiningMachineUiNav {
  tw::ecs::Entity output_slot;
  std::optional<tw::ecs::Entity> materials_grid;
  std::size_t materials_columns = 0;
};
struct MiningProductivityValueBox {};
struct MiningProductivityValue {};
struct MiningOutputIcon {};
struct MiningOutputBufferText {};
struct MiningIdealOutputValue {};
struct MiningIdealOutputItem {};
struct MiningActualOutputBox {};
struct MiningActualOutputValue {};
struct MiningActualOutputItem {};
struct MiningProgressText {};

// ---- tier-1 core panel
struct ActiveTier1CoreUi {};
struct Tier1CoreUiNav {
  std::vector<tw::ecs::Entity> recipe_buttons;
  tw::ecs::Entity default_focus, core_grid;
  std::size_t core_columns = 0;
  std::optional<tw::ecs::Entity> mekframe_grid;
  std::size_t mekframe_columns = 0;
};
struct Tier1CoreUiState {
  std::vector<tw::ecs::Entity> recipe_buttons;
  std::optional<Tier1CoreUiStrings> strings;
  std::optional<tw::ecs::Entity> building, io_input_row, io_output_row, default_focus;
  bool mouse_scrolled = false;
  std::optional<GivenRecipe> shown_recipe;
};
struct Tier1CoreRecipeButton {
  std::optional<GivenRecipe> recipe;  // none: the stop entry
};
struct Tier1CoreRecipeScrollArea {};
struct Tier1CoreInventoryScrollArea {};
struct Tier1CoreProgressFill {};
struct Tier1CoreProgressText {};
// Under the progress line while the local player crafts: closing the panel stops the craft.
struct Tier1CoreCloseNotice {};
struct Tier1CoreIoText {};

// ---- power pole panel
struct ActivePowerPoleUi {};
struct PowerPoleUiNav {
  tw::ecs::Entity reset_button;
};
struct PowerPoleTrippedBlinkState {
  float timer = 0;
  bool visible = false;
};
struct GridStatusBox {};
struct GridStatusText {};
struct GridCapacityBarFill {};
struct GridCapacityBarText {};
struct GridProductionText {};
struct GridDemandText {};
struct GridMemberCount {};
struct GridMemberListContainer {};
struct GridResetButton {};

// ---- logistics inventory panel (splitter, merger)
struct ActiveLogisticsInventoryUi {};
struct LogisticsInventoryNav {
  tw::ecs::Entity building_grid, building_scroll, close_button;
  std::size_t building_columns = 0;
  std::optional<tw::ecs::Entity> mekframe_grid;
  std::size_t mekframe_columns = 0;
  std::optional<tw::ecs::Entity> mekframe_scroll;
};
struct LogisticsAutoTransferTracker {
  bool armed = false;
};
struct LogisticsInventoryUiState {
  std::optional<tw::ecs::Entity> building, building_grid, mekframe_grid, building_scroll, mekframe_scroll;
  std::optional<tw::ecs::Entity> close_button;
};
struct LogisticsInventoryScrollArea {};

// ---- pure rules (kept apart from the systems that show them)

// A rate in items per minute and the display name of its item ("-" when none is known).
struct RateResult {
  float per_minute = 0;
  std::string item;
};
struct MachineRates {
  RateResult ideal_input, ideal_output, actual_output;
};
// What the rates are read from: a machine's recipe choice, cycle, telemetry and (a mining machine's) site.
struct MachineParts {
  const MachineProduction* production = nullptr;
  const BuildingCycle* cycle = nullptr;
  const ProductionTelemetry* telemetry = nullptr;
  const ExtractionSiteAssignment* site = nullptr;
};
// The three rates of a machine as the panels show them. The registry is needed once a recipe is chosen.
MachineRates machine_rates(const MachineParts& machine, const RecipeRegistry* recipes, const LoadedLocalization* texts,
                           double now);

// Status colour and productivity (0..1) of an actual against an ideal rate.
struct Productivity {
  tw::ui::Color color;
  float share = 0;
};
Productivity productivity_of(float actual, float ideal);

// "Progress: 12.5%", "Progress: 40.0% (Paused)", "Progress: 0%"; `idle_text` when the machine has no cycle.
std::string cycle_progress_text(float remaining, float duration, bool has_cycle, bool active,
                                const std::string& idle_text);

// "{} MW" of a demand truncated toward zero (saturating, NaN 0).
std::string megawatt_text(float mw);

// The handcrafted recipes the core lists (permitted ones, registry order), after the stop entry.
std::vector<GivenRecipe> tier1_core_recipe_list(tw::ecs::World& world);
// The recipes a production machine lists: its capabilities, by recipe order, permitted only.
std::vector<GivenRecipe> production_recipe_list(tw::ecs::World& world, BuildingType kind);

// Closes the open panel (markers off, handcrafting stopped, drag ended, selection cleared, HidePopup written);
// false when none was open.
bool close_building_popup(tw::ecs::World& world);
// Stops the local player's handcraft and unbinds the core panel, when it is bound.
void reset_tier1_core_ui_state(tw::ecs::World& world);
void reset_logistics_inventory_ui(tw::ecs::World& world);

// ---- panel builders (the frame calls them under its content node)
struct PanelContext {
  tw::ecs::World& world;
  tw::ecs::Entity root, content;
  std::optional<tw::ecs::Entity> building;
  std::size_t mekframe_slots = 0;  // 0: no mekframe inventory shown
  bool mekframe_mode = false;
};
// The selected building a panel shows; stops the program when a panel that needs one has none.
tw::ecs::Entity require_panel_building(const PanelContext& ctx, std::string_view building_id);

// Which panel each building id opens. Each panel's plug-in registers the ids it serves; ids registered with no
// builder open nothing, and an id nobody registered is logged as unknown.
using BuildingPanelBuilder = void (*)(PanelContext& ctx, const BuildingDefinition& definition);
struct BuildingPanels {
  std::map<std::string, BuildingPanelBuilder, std::less<>> builders;
};
void register_building_panel(tw::app::App& app, std::initializer_list<std::string_view> building_ids,
                             BuildingPanelBuilder build);
// The builder for a building id (a null one when the id opens nothing), or nothing for an unknown id.
std::optional<BuildingPanelBuilder> building_panel_for(const BuildingPanels& panels, std::string_view building_id);

void spawn_production_panel(PanelContext& ctx, BuildingType kind);
void spawn_tier1_core_panel(PanelContext& ctx);
void spawn_mining_machine_panel(PanelContext& ctx);
void spawn_gas_extractor_panel(PanelContext& ctx);
void spawn_power_pole_panel(PanelContext& ctx);
void spawn_logistics_inventory_panel(PanelContext& ctx, bool splitter);

// The local player's interact on the aimed building (centre of view, 25 m, layers 0, 1, 3).
void building_selection(MekframeActions in, PlacementView view,
                        std::optional<tw::ecs::Res<tw::physics::PhysicsWorld>> physics,
                        std::optional<tw::ecs::Res<InputOverrideState>> overrides,
                        std::optional<tw::ecs::Res<tw::app::State<MekframeStates>>> mekframe,
                        tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<BuildingInfoPopup>> popups,
                        tw::ecs::Query<const Building&> buildings, tw::ecs::Query<const tw::ecs::ChildOf&> parents,
                        std::optional<tw::ecs::Res<BuildingRegistry>> registry,
                        tw::ecs::ResMut<SelectedBuilding> selected);

struct ProductionBuildingUiPlugin {
  void build(tw::app::App& app) const;
};
struct Tier1CoreUiPlugin {
  void build(tw::app::App& app) const;
};
struct LogisticsInventoryUiPlugin {
  void build(tw::app::App& app) const;
};
struct MiningMachineUiPlugin {
  void build(tw::app::App& app) const;
};
struct PowerPoleUiPlugin {
  void build(tw::app::App& app) const;
};
struct GasExtractorUiPlugin {
  void build(tw::app::App& app) const;
};
struct BuildingUI {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
