/*
 * Turns the state a building panel has read for the frame into the texts, percentages and colours
 * of its rows. machine_source does its computing once, and the row functions then only format its
 * result, while the pole and core functions work straight from their source structs. Nothing is
 * kept between calls, so the same source always gives the same row. Missing data has its own form:
 * no value for a machine's buffers and cycle, dashes and grey for a pole, zero percent for a core.
 */
#include "core_game/building_management/building_ui/live_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/power/components.hpp"

namespace tarn {

using tw::ui::Color;

// ---- machines

MachineSource machine_source(const MachineParts& machine, const BeltInputBuffer* input, const BeltOutputBuffer* output,
                             const RecipeRegistry* recipes, const LoadedLocalization* texts, double now,
                             std::string_view idle_text) {
  // The initialiser follows the field order of MachineSource. The quality stays empty at first
  // because it is derived from the rates stored in the same object.
  MachineSource m{texts, input, output, machine.cycle, idle_text, machine_rates(machine, recipes, texts, now), {}};
  m.quality = productivity_of(m.rates.actual_output.per_minute, m.rates.ideal_output.per_minute);
  return m;
}

namespace {
// One template serves both buffer types. No buffer gives nullopt, whereas a buffer without an item
// still gives a line, "Empty".
template <class Buffer>
std::optional<std::string> stack_line(const LoadedLocalization* texts, const Buffer* buffer) {
  if (!buffer) return std::nullopt;
  return buffer_text(texts, buffer->item_type, buffer->quantity);
}
// A buffer that exists always yields a ShownItem, even when it holds nothing, so "no buffer" and
// "empty buffer" stay distinct.
template <class Buffer>
std::optional<ShownItem> stack_item(const Buffer* buffer) {
  if (!buffer) return std::nullopt;
  return ShownItem{buffer->item_type};
}
}  // namespace

std::optional<std::string> input_buffer_line(const MachineSource& m) { return stack_line(m.texts, m.input); }
std::optional<ShownItem> input_buffer_item(const MachineSource& m) { return stack_item(m.input); }
std::optional<std::string> output_buffer_line(const MachineSource& m) { return stack_line(m.texts, m.output); }
std::optional<ShownItem> output_buffer_item(const MachineSource& m) { return stack_item(m.output); }
std::optional<std::string> progress_line(const MachineSource& m) {
  if (!m.cycle) return std::nullopt;
  const BuildingCycle& c = *m.cycle;
  return cycle_progress_text(c.timer_remaining_secs, c.cycle_duration_secs, c.has_cycle, c.active,
                             std::string(m.idle_text));
}

std::string ideal_input_figure(const MachineSource& m) { return fmt::format("{:.1f}", m.rates.ideal_input.per_minute); }
std::string ideal_input_item(const MachineSource& m) { return m.rates.ideal_input.item; }
std::string ideal_output_figure(const MachineSource& m) {
  return fmt::format("{:.1f}", m.rates.ideal_output.per_minute);
}
std::string ideal_output_item(const MachineSource& m) { return m.rates.ideal_output.item; }
std::string actual_output_figure(const MachineSource& m) {
  return fmt::format("{:.1f}", m.rates.actual_output.per_minute);
}
std::string actual_output_item(const MachineSource& m) { return m.rates.actual_output.item; }
// The share is a fraction, so 0.87 becomes "87%", rounded to a whole percent.
std::string productivity_text(const MachineSource& m) { return fmt::format("{:.0f}%", 100 * m.quality.share); }
Color productivity_colour(const MachineSource& m) { return m.quality.color; }

// ---- power pole

std::string whole_megawatts(float mw) {
  // Cuts the last three characters, the " MW" that megawatt_text ends with: "12 MW" has five
  // characters and keeps two.
  const std::string t = megawatt_text(mw);
  return t.substr(0, t.size() - 3);
}

float pole_capacity_fill(const PoleSource& p) {
  // A grid without capacity shows an empty bar, which also avoids a division by zero.
  if (!p.grid || p.grid->total_capacity_mw <= 0) return 0;
  // A demand of 12 against a capacity of 10 gives 120 and is held at 100, while the text beside it
  // still reads 12/10.
  return std::clamp(p.grid->total_demand_mw / p.grid->total_capacity_mw * 100, 0.0f, 100.0f);
}
Color pole_capacity_colour(const PoleSource& p) {
  if (!p.grid) return grid_grey();
  return p.grid->tripped ? grid_red() : grid_green();
}
std::string pole_capacity_text(const PoleSource& p) {
  if (!p.grid) return "--/-- MW";
  return fmt::format("{}/{} MW", whole_megawatts(p.grid->total_demand_mw), whole_megawatts(p.grid->total_capacity_mw));
}
std::string pole_production_text(const PoleSource& p) {
  return p.grid ? megawatt_text(p.grid->total_output_mw) : "-- MW";
}
std::string pole_demand_text(const PoleSource& p) { return p.grid ? megawatt_text(p.grid->total_demand_mw) : "-- MW"; }
std::string pole_member_count(const PoleSource& p) { return p.grid ? fmt::format("{}", p.grid->nodes.size()) : "--"; }
std::string pole_status_text(const PoleSource& p) {
  if (!p.grid) return p.texts->status_no_grid;
  return p.grid->tripped ? p.texts->status_tripped : p.texts->status_online;
}
Color pole_status_colour(const PoleSource& p) {
  if (!p.grid) return grid_grey();
  // Only the tripped status blinks, by opacity; the capacity colour for the same grid stays
  // steady.
  return p.grid->tripped ? grid_red(p.blink_visible ? 1.0f : 0.3f) : grid_green();
}

// ---- tier-1 core

float core_progress_percent(const CoreCraftSource& c) {
  // No session or a cycle without length counts as no progress. Otherwise 5 s of a 20 s cycle
  // gives 25.
  if (!c.session || c.session->cycle_duration_secs <= 0) return 0;
  return std::clamp(c.session->elapsed_secs / c.session->cycle_duration_secs * 100.0f, 0.0f, 100.0f);
}
std::string core_progress_line(const CoreCraftSource& c) {
  // Without a session the line still shows a figure, 0.0%, followed by the text for selecting a
  // craft.
  return fmt::format("{}: {:.1f}% - {}", c.texts->progress_label, core_progress_percent(c),
                     c.session ? c.texts->craft_active : c.texts->craft_select);
}
bool core_close_notice_shown(const CoreCraftSource& c) { return c.session != nullptr; }

}  // namespace tarn
