#pragma once
// What the building panels' live rows show: each panel's source (read once a frame by the panel's status system)
// and the pure functions from it to each row's value; the panels' tables (panel_rows.hpp) pair these with their
// marked nodes. The machine rows serve the production and the mining panel, which differ only in their markers.
//
//   const MachineSource m = machine_source(parts, in, out, recipes, texts, now, "No extraction capability");
//   productivity_text(m);  // "87%"
#include <optional>
#include <string>
#include <string_view>

#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_ui/panel_rows.hpp"

namespace tarn {

struct BeltInputBuffer;
struct BeltOutputBuffer;
struct PowerGrid;
struct CraftingSession;

// ---- machines (production and mining panels)

// A machine's buffers and cycle as read (none: the rows they feed keep what they show), its rates and their
// productivity as computed.
struct MachineSource {
  const LoadedLocalization* texts = nullptr;
  const BeltInputBuffer* input = nullptr;
  const BeltOutputBuffer* output = nullptr;
  const BuildingCycle* cycle = nullptr;
  std::string_view idle_text;  // the progress line of a machine without a cycle
  MachineRates rates;
  Productivity quality;
};
MachineSource machine_source(const MachineParts& machine, const BeltInputBuffer* input, const BeltOutputBuffer* output,
                             const RecipeRegistry* recipes, const LoadedLocalization* texts, double now,
                             std::string_view idle_text);

std::optional<std::string> input_buffer_line(const MachineSource& m);  // "Empty", "Iron Ore x5"
std::optional<ShownItem> input_buffer_item(const MachineSource& m);
std::optional<std::string> output_buffer_line(const MachineSource& m);
std::optional<ShownItem> output_buffer_item(const MachineSource& m);
std::optional<std::string> progress_line(const MachineSource& m);  // see cycle_progress_text
std::string ideal_input_figure(const MachineSource& m);            // "30.0"
std::string ideal_input_item(const MachineSource& m);
std::string ideal_output_figure(const MachineSource& m);
std::string ideal_output_item(const MachineSource& m);
std::string actual_output_figure(const MachineSource& m);
std::string actual_output_item(const MachineSource& m);
std::string productivity_text(const MachineSource& m);  // "87%"
tw::ui::Color productivity_colour(const MachineSource& m);

// A machine's ideal and actual output and its productivity, the actual figure and the share in its colour.
template <class IdealValue, class IdealItem, class Actual, class ActualItem, class ActualBox, class Share,
          class ShareBox>
using OutputRateRows = PanelRows<TextRow<IdealValue, ideal_output_figure>, TextRow<IdealItem, ideal_output_item>,
                                 TextRow<Actual, actual_output_figure>, InkRow<Actual, productivity_colour>,
                                 TextRow<ActualItem, actual_output_item>, BorderRow<ActualBox, productivity_colour>,
                                 TextRow<Share, productivity_text>, InkRow<Share, productivity_colour>,
                                 BorderRow<ShareBox, productivity_colour>>;

// ---- power pole

struct PoleSource {
  const PowerGridUiStrings* texts = nullptr;
  const PowerGrid* grid = nullptr;  // none: the pole is on no grid (or its grid is gone)
  bool blink_visible = false;       // the bright half of a tripped status's blink
};
float pole_capacity_fill(const PoleSource& p);  // demand against capacity, 0..100 percent
tw::ui::Color pole_capacity_colour(const PoleSource& p);
std::string pole_capacity_text(const PoleSource& p);  // "12/10 MW", "--/-- MW"
std::string pole_production_text(const PoleSource& p);
std::string pole_demand_text(const PoleSource& p);
std::string pole_member_count(const PoleSource& p);
std::string pole_status_text(const PoleSource& p);
tw::ui::Color pole_status_colour(const PoleSource& p);  // dims and brightens while tripped

// "12" of "12 MW": a figure before its unit, as the capacity and the member rows pair two.
std::string whole_megawatts(float mw);

// ---- tier-1 core

// The local player's handcraft at the core (none while it crafts nothing).
struct CoreCraftSource {
  const Tier1CoreUiStrings* texts = nullptr;
  const CraftingSession* session = nullptr;
};
float core_progress_percent(const CoreCraftSource& c);
std::string core_progress_line(const CoreCraftSource& c);  // "Progress: 50.0% - Crafting"
bool core_close_notice_shown(const CoreCraftSource& c);

}  // namespace tarn
