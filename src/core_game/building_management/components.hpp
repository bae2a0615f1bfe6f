#pragma once
// Component records that building definitions list and placed buildings carry: markers, machine state and the
// tier-1 core's starting storage. The belt and device records are the item logistics' own
// (item_logistics/components/logistics_components.hpp).
// Records read from a file start any run-time state of their owning systems empty.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/production/given_recipe.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

// ---- markers

struct Fabricator {
  friend bool operator==(const Fabricator&, const Fabricator&) = default;
};
TW_UNIT_RECORD(Fabricator)
TW_REFLECT(Fabricator, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

struct NeedsBuildingMaterialFix {
  friend bool operator==(const NeedsBuildingMaterialFix&, const NeedsBuildingMaterialFix&) = default;
};
TW_UNIT_RECORD(NeedsBuildingMaterialFix)
TW_REFLECT(NeedsBuildingMaterialFix, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

struct PlayerDeletable {
  friend bool operator==(const PlayerDeletable&, const PlayerDeletable&) = default;
};
TW_UNIT_RECORD(PlayerDeletable)
TW_REFLECT(PlayerDeletable, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

struct GasExtractor {
  friend bool operator==(const GasExtractor&, const GasExtractor&) = default;
};
TW_UNIT_RECORD(GasExtractor)
TW_REFLECT(GasExtractor, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// A straight belt or pipe piece.
struct StraightBelt {
  friend bool operator==(const StraightBelt&, const StraightBelt&) = default;
};
TW_UNIT_RECORD(StraightBelt)
TW_REFLECT(StraightBelt, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// A curved belt or pipe piece.
struct CurvedBelt {
  friend bool operator==(const CurvedBelt&, const CurvedBelt&) = default;
};
TW_UNIT_RECORD(CurvedBelt)
TW_REFLECT(CurvedBelt, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// ---- machine state

struct MachineProduction {
  std::optional<GivenRecipe> selected_recipe_id;
  friend bool operator==(const MachineProduction&, const MachineProduction&) = default;
};
TW_RECORD(MachineProduction, selected_recipe_id)
TW_REFLECT(MachineProduction, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// Moving average of a machine's output; every field has a default, so `ProductionTelemetry(())` is complete.
struct ProductionTelemetry {
  float window_secs = 60.0f;
  float avg_items_per_min = 0.0f;
  std::optional<ItemType> tracked_item;
  double last_sample_time_secs = 0.0;
  friend bool operator==(const ProductionTelemetry&, const ProductionTelemetry&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<ProductionTelemetry>) {
  using namespace tw::serial;
  return record<ProductionTelemetry>(
      "ProductionTelemetry", field("window_secs", &ProductionTelemetry::window_secs).defaulted(),
      field("avg_items_per_min", &ProductionTelemetry::avg_items_per_min).defaulted(),
      field("tracked_item", &ProductionTelemetry::tracked_item).defaulted(),
      field("last_sample_time_secs", &ProductionTelemetry::last_sample_time_secs).defaulted());
}

struct BuildingCycle {
  float timer_remaining_secs = 0;
  float cycle_duration_secs = 0;
  bool has_cycle = false;
  bool active = false;
  friend bool operator==(const BuildingCycle&, const BuildingCycle&) = default;
};
TW_RECORD(BuildingCycle, timer_remaining_secs, cycle_duration_secs, has_cycle, active)

// Offset from the grid anchor, in whole cells.
struct PositionOffset {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  friend bool operator==(const PositionOffset&, const PositionOffset&) = default;
};
TW_RECORD(PositionOffset, x, y, z)
TW_REFLECT(PositionOffset, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

struct Tier1CoreStorage {
  tw::serial::Usize slot_count;
  std::vector<ItemStack> stacks;  // left out: none
  friend bool operator==(const Tier1CoreStorage&, const Tier1CoreStorage&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Tier1CoreStorage>) {
  using namespace tw::serial;
  return record<Tier1CoreStorage>("Tier1CoreStorage", field("slot_count", &Tier1CoreStorage::slot_count),
                                  field("stacks", &Tier1CoreStorage::stacks).defaulted());
}

}  // namespace tarn

#include <string>

namespace tarn {

// What is wrong with a decoded record that the code using it must never see (a damaged file, save or peer),
// or nothing. Reading does not check these; callers at each decode boundary do, and refuse the value.
std::optional<std::string> record_problem(const Tier1CoreStorage& s);
std::optional<std::string> record_problem(const BuildingCycle& c);
std::optional<std::string> record_problem(const ProductionTelemetry& t);

}  // namespace tarn
