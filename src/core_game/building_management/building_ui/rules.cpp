// The figures the panels show, as pure functions over the world: panel dispatch by building id, machine rates,
// productivity colours, progress lines, megawatt texts and the recipe lists.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core_game/building_management/building_ui/building_ui.hpp"
#include "core_game/building_management/building_ui/panel_nodes.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/production.hpp"
#include "core_game/extraction_sites/registry.hpp"
#include "core_game/panic.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

// The first entity with the singleton marker answers. Null means no such entity exists, and both
// recipe lists below take that as nothing being permitted, so they come out empty.
const RecipePermissions* recipe_permissions(World& world) {
  for (const RecipePermissions& p : world.query<const RecipePermissions&, With<RecipePermissionsSingleton>>())
    return &p;
  return nullptr;
}

std::optional<GivenRecipe> selected_recipe(const MachineParts& m) {
  return m.production ? m.production->selected_recipe_id : std::nullopt;
}

// An empty choice gives null before the registry is looked at, so a machine without a recipe can
// do without one. A choice with no registry panics, and null is also the answer for an id the
// registry doesn't know.
const ResolvedRecipe* recipe_of(const RecipeRegistry* recipes, std::optional<GivenRecipe> r) {
  if (!r) return nullptr;
  if (!recipes) panic("production_ui: no recipe registry");
  return recipes->recipe(*r);
}

// For callers that already hold a chosen recipe: an id the registry lacks panics with its name
// instead of reading as an empty row.
const ResolvedRecipe& recipe_or_stop(const RecipeRegistry* recipes, GivenRecipe r) {
  const ResolvedRecipe* found = recipe_of(recipes, r);
  if (!found) panic(fmt::format("production_ui: selected recipe {} missing", tw::serial::enum_name(r, "?")));
  return *found;
}

// An extraction site's resource wins over the recipe's first output. The dash stands for no
// recipe, an unknown one, or one without outputs.
std::string selected_output_name(const MachineParts& m, const RecipeRegistry* recipes,
                                 const LoadedLocalization* texts) {
  if (m.site) return item_display_name(texts, m.site->resource);
  const ResolvedRecipe* rec = recipe_of(recipes, selected_recipe(m));
  return rec && !rec->outputs.empty() ? item_display_name(texts, rec->outputs.front().item) : "-";
}

// Items per minute from the first output alone: a 4 second cycle yielding 2 gives 60 / 4 * 2 = 30.
// Each early return keeps rate 0 but still carries the item name.
RateResult ideal_output_rate(const MachineParts& m, const RecipeRegistry* recipes, const LoadedLocalization* texts) {
  RateResult out{0, selected_output_name(m, recipes, texts)};
  const auto r = selected_recipe(m);
  if (!r) return out;
  const ResolvedRecipe& rec = recipe_or_stop(recipes, *r);
  if (rec.outputs.empty()) return out;
  // The duration comes from the site first, then the running cycle, and the recipe's own time is
  // the last resort.
  const float d = m.site ? m.site->cycle_time_secs : m.cycle ? m.cycle->cycle_duration_secs : rec.cycle_time_secs;
  if (d <= kCycleEpsilon) return out;
  out.per_minute = 60.0f / d * float(rec.outputs.front().quantity);
  out.item = item_display_name(texts, m.site ? m.site->resource : rec.outputs.front().item);
  return out;
}

// Unlike the output side this needs a cycle component with has_cycle set, and there is no fallback
// to the recipe's time. The item name is filled in even while the rate stays 0.
RateResult ideal_input_rate(const MachineParts& m, const RecipeRegistry* recipes, const LoadedLocalization* texts) {
  const auto r = selected_recipe(m);
  const ResolvedRecipe* known = recipe_of(recipes, r);
  RateResult out{0, known && !known->inputs.empty() ? item_display_name(texts, known->inputs.front().item) : "-"};
  if (!m.cycle || !m.cycle->has_cycle || !r) return out;
  const ResolvedRecipe& rec = recipe_or_stop(recipes, *r);
  if (rec.inputs.empty() || m.cycle->cycle_duration_secs <= kCycleEpsilon) return out;
  out.per_minute = 60.0f / m.cycle->cycle_duration_secs * float(rec.inputs.front().quantity);
  return out;
}

// The measured average fades with the age of its last sample: 30 per minute with a 60 second
// window reads about 11 after 60 seconds, as 30 * e^-1.
RateResult actual_output_rate(const MachineParts& m, const RecipeRegistry* recipes, const LoadedLocalization* texts,
                              double now) {
  RateResult out{0, selected_output_name(m, recipes, texts)};
  const ProductionTelemetry* t = m.telemetry;
  if (!t) return out;
  const float a = std::isnan(t->avg_items_per_min) ? 0.0f : t->avg_items_per_min;
  if (a > 0 && t->last_sample_time_secs > 0) {
    // A sample time ahead of now counts as age 0, otherwise the exponential would lift the rate
    // above the average.
    const float since = float(std::max(now - t->last_sample_time_secs, 0.0));
    float r = a * std::exp(-since / std::max(t->window_secs, kCycleEpsilon));
    // The decay alone would take very long to reach zero, so the tail is cut here.
    out.per_minute = r < 0.001f ? 0.0f : r;
  } else {
    out.per_minute = std::max(a, 0.0f);
  }
  // What telemetry counted replaces the name taken from the site or recipe.
  if (t->tracked_item) out.item = item_display_name(texts, *t->tracked_item);
  return out;
}

}  // namespace

MachineRates machine_rates(const MachineParts& m, const RecipeRegistry* recipes, const LoadedLocalization* texts,
                           double now) {
  return {ideal_input_rate(m, recipes, texts), ideal_output_rate(m, recipes, texts),
          actual_output_rate(m, recipes, texts, now)};
}

// 45 of an ideal 60 gives 0.75, amber. The returned share stays within 0 and 1, and an ideal near
// zero is red at 0 instead of a division.
Productivity productivity_of(float actual, float ideal) {
  const tw::ui::Color red = panel_rgba(0.85f, 0.23f, 0.23f), amber = panel_rgba(0.95f, 0.75f, 0.2f),
                      green = panel_rgba(0.3f, 0.85f, 0.4f);
  if (ideal <= kCycleEpsilon) return {red, 0};
  const float x = std::max(actual / ideal, 0.0f);
  if (x > 1) return {green, 1};
  return {x >= 0.8f ? green : x >= 0.2f ? amber : red, x};
}

// With 3 of 12 seconds remaining the share is 0.75, shown as 75.0%. An inactive cycle with nothing
// remaining has share 1 and falls through to the plain 0%.
std::string cycle_progress_text(float remaining, float duration, bool has_cycle, bool active,
                                const std::string& idle_text) {
  if (!has_cycle) return idle_text;
  const float f = duration > 0 ? 1.0f - remaining / duration : 0.0f;
  if (active) return fmt::format("Progress: {:.1f}%", 100 * f);
  if (f >= 0 && f < 1) return fmt::format("Progress: {:.1f}% (Paused)", 100 * f);
  return "Progress: 0%";
}

// The fraction is cut off, so 12.9 reads 12 MW. NaN and values beyond the integer range are caught
// first because converting them to an integer is undefined.
std::string megawatt_text(float mw) {
  if (std::isnan(mw)) return "0 MW";
  const float lo = float(std::numeric_limits<std::int32_t>::min()),
              hi = float(std::numeric_limits<std::int32_t>::max());
  const auto whole = mw <= lo   ? std::numeric_limits<std::int32_t>::min()
                     : mw >= hi ? std::numeric_limits<std::int32_t>::max()
                                : std::int32_t(mw);
  return fmt::format("{} MW", whole);
}

// Registering an id again replaces its earlier builder.
void register_building_panel(tw::app::App& app, std::initializer_list<std::string_view> building_ids,
                             BuildingPanelBuilder build) {
  auto& panels = app.world().init_resource<BuildingPanels>();
  for (std::string_view id : building_ids) panels.builders.insert_or_assign(std::string(id), build);
}

std::optional<BuildingPanelBuilder> building_panel_for(const BuildingPanels& panels, std::string_view building_id) {
  const auto it = panels.builders.find(building_id);
  if (it == panels.builders.end()) return std::nullopt;
  return it->second;
}

// Works on a sorted copy, so the registry's own order stays as it is. A kind without recipes gives
// an empty list.
std::vector<GivenRecipe> production_recipe_list(World& world, BuildingType kind) {
  const auto* caps = world.resource<RecipeRegistry>().recipes_for_building(kind);
  std::vector<GivenRecipe> list = caps ? *caps : std::vector<GivenRecipe>{};
  std::sort(list.begin(), list.end());
  const RecipePermissions* allowed = recipe_permissions(world);
  std::erase_if(list, [&](GivenRecipe r) { return !allowed || !allowed->recipes.contains(r); });
  return list;
}

// Keeps the registry's order and passes handcrafted recipes only. Here a missing recipe list
// panics, where production_recipe_list returns an empty one.
std::vector<GivenRecipe> tier1_core_recipe_list(World& world) {
  const auto& registry = world.resource<RecipeRegistry>();
  const auto* listed = registry.recipes_for_building(BuildingType::Tier1Core);
  if (!listed) panic("tier1_core: no recipes registered");
  const RecipePermissions* allowed = recipe_permissions(world);
  std::vector<GivenRecipe> out;
  for (GivenRecipe r : *listed) {
    // Permission is tested before the lookup, so a listed but unresolved recipe panics only once
    // it is permitted.
    if (!allowed || !allowed->recipes.contains(r)) continue;
    const ResolvedRecipe* rec = registry.recipe(r);
    if (!rec) panic(fmt::format("tier1_core: missing recipe {}", tw::serial::enum_name(r, "?")));
    if (rec->process_kind == ProcessKind::Handcrafted) out.push_back(r);
  }
  return out;
}

}  // namespace tarn
