#pragma once
// Component records that building definitions list and placed buildings carry: markers, machine state,
// belt connection points and buffers, the tier-1 core's starting storage and the logistics devices.
// Records read from a file start any run-time state of their owning systems empty.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/production/given_recipe.hpp"
#include "serial/schema.hpp"

namespace tarn {

// ---- markers

struct Fabricator {
  friend bool operator==(const Fabricator&, const Fabricator&) = default;
};
TW_UNIT_RECORD(Fabricator)

struct NeedsBuildingMaterialFix {
  friend bool operator==(const NeedsBuildingMaterialFix&, const NeedsBuildingMaterialFix&) = default;
};
TW_UNIT_RECORD(NeedsBuildingMaterialFix)

struct PlayerDeletable {
  friend bool operator==(const PlayerDeletable&, const PlayerDeletable&) = default;
};
TW_UNIT_RECORD(PlayerDeletable)

struct GasExtractor {
  friend bool operator==(const GasExtractor&, const GasExtractor&) = default;
};
TW_UNIT_RECORD(GasExtractor)

// A straight belt or pipe piece.
struct StraightBelt {
  friend bool operator==(const StraightBelt&, const StraightBelt&) = default;
};
TW_UNIT_RECORD(StraightBelt)

// A curved belt or pipe piece.
struct CurvedBelt {
  friend bool operator==(const CurvedBelt&, const CurvedBelt&) = default;
};
TW_UNIT_RECORD(CurvedBelt)

// ---- machine state

struct MachineProduction {
  std::optional<GivenRecipe> selected_recipe_id;
  friend bool operator==(const MachineProduction&, const MachineProduction&) = default;
};
TW_RECORD(MachineProduction, selected_recipe_id)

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
  return record<ProductionTelemetry>("ProductionTelemetry",
                                     field("window_secs", &ProductionTelemetry::window_secs).defaulted(),
                                     field("avg_items_per_min", &ProductionTelemetry::avg_items_per_min).defaulted(),
                                     field("tracked_item", &ProductionTelemetry::tracked_item),
                                     field("last_sample_time_secs", &ProductionTelemetry::last_sample_time_secs)
                                         .defaulted());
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

// ---- belts and buffers

enum class BeltDirection : std::uint8_t { Front, Back, Left, Right };
TW_ENUM(BeltDirection, Front, Back, Left, Right)

// A cell offset from the footprint origin in the building's unrotated frame (x width, y height, z depth).
// Files write it as a bare triple, so it reads as a tuple of size 3.
struct CellOffset {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  friend bool operator==(const CellOffset&, const CellOffset&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<CellOffset>) {
  return tw::serial::tuple_record<CellOffset>("IVec3", &CellOffset::x, &CellOffset::y, &CellOffset::z)
      .expecting("a tuple of size 3");
}

struct BeltConnectionPoint {
  CellOffset position;
  BeltDirection direction{};
  friend bool operator==(const BeltConnectionPoint&, const BeltConnectionPoint&) = default;
};
TW_RECORD(BeltConnectionPoint, position, direction)

struct BeltConnections {
  std::vector<BeltConnectionPoint> inputs;
  std::vector<BeltConnectionPoint> outputs;
  friend bool operator==(const BeltConnections&, const BeltConnections&) = default;
};
TW_RECORD(BeltConnections, inputs, outputs)

// Single-kind buffers; a left-out item type is None (empty).
struct BeltInputBuffer {
  std::optional<ItemType> item_type;
  std::uint32_t quantity = 0;
  friend bool operator==(const BeltInputBuffer&, const BeltInputBuffer&) = default;
};
TW_RECORD(BeltInputBuffer, item_type, quantity)

struct BeltOutputBuffer {
  std::optional<ItemType> item_type;
  std::uint32_t quantity = 0;
  friend bool operator==(const BeltOutputBuffer&, const BeltOutputBuffer&) = default;
};
TW_RECORD(BeltOutputBuffer, item_type, quantity)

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

// ---- logistics devices

// The item buffer of a merger or splitter: slots plus the queue of occupied slot indices, front first.
// Reading does not check the indices; the devices' operations validate them.
struct LogisticsBuffer {
  Inventory inventory;
  std::deque<tw::serial::Usize> fifo;
  friend bool operator==(const LogisticsBuffer&, const LogisticsBuffer&) = default;
};
TW_RECORD(LogisticsBuffer, inventory, fifo)

struct Merger {
  tw::serial::Usize next_input_index;
  LogisticsBuffer buffer;
  friend bool operator==(const Merger&, const Merger&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Merger>) {
  using namespace tw::serial;
  return record<Merger>("Merger", field("next_input_index", &Merger::next_input_index).defaulted(),
                        field("buffer", &Merger::buffer));
}

struct Splitter {
  tw::serial::Usize next_output_index;
  LogisticsBuffer buffer;
  friend bool operator==(const Splitter&, const Splitter&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<Splitter>) {
  using namespace tw::serial;
  return record<Splitter>("Splitter", field("next_output_index", &Splitter::next_output_index).defaulted(),
                          field("buffer", &Splitter::buffer));
}

enum class LifterStage : std::uint8_t { Idle, Loading, Lifting, Unloading, Returning };
TW_ENUM(LifterStage, Idle, Loading, Lifting, Unloading, Returning)

// The state of a level-1 lifter or lowerer; every field has a default.
struct LifterState {
  LifterStage stage = LifterStage::Idle;
  float progress = 0.0f;
  std::optional<ItemStack> carried;
  float time_in_stage = 0.0f;
  friend bool operator==(const LifterState&, const LifterState&) = default;
};

struct LifterLevel1 : LifterState {};
struct LowererLevel1 : LifterState {};

template <class T>
constexpr auto describe_lifter(std::string_view name) {
  using namespace tw::serial;
  return record<T>(name, field("stage", static_cast<LifterStage T::*>(&T::stage)).defaulted(),
                   field("progress", static_cast<float T::*>(&T::progress)).defaulted(),
                   field("carried", static_cast<std::optional<ItemStack> T::*>(&T::carried)).defaulted(),
                   field("time_in_stage", static_cast<float T::*>(&T::time_in_stage)).defaulted());
}
constexpr auto tw_describe(tw::serial::Tag<LifterLevel1>) { return describe_lifter<LifterLevel1>("LifterLevel1"); }
constexpr auto tw_describe(tw::serial::Tag<LowererLevel1>) { return describe_lifter<LowererLevel1>("LowererLevel1"); }

}  // namespace tarn

#include <string>

namespace tarn {

// The most slots a decoded inventory-like record may announce; anything larger is damage, not content.
inline constexpr std::uint64_t kMaxDecodedSlots = 65536;

// What is wrong with a decoded record that the code using it must never see (a damaged file, save or peer),
// or nothing. Reading does not check these; callers at each decode boundary do, and refuse the value.
std::optional<std::string> record_problem(const LogisticsBuffer& b);
std::optional<std::string> record_problem(const Tier1CoreStorage& s);
std::optional<std::string> record_problem(const LifterState& l);
std::optional<std::string> record_problem(const BuildingCycle& c);
std::optional<std::string> record_problem(const ProductionTelemetry& t);

}  // namespace tarn
