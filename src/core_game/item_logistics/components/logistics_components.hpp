#pragma once
// The item logistics' component records: belt connection points, the single-kind belt buffers of machines and
// lifters, and the state of mergers, splitters, lifters and lowerers. Building definitions list them and placed
// buildings carry them; the systems that drive them are in item_logistics (mergers, lifters, logistics_networks).
// Records read from a file start any run-time state of their owning systems empty.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "reflect/traits.hpp"
#include "serial/schema.hpp"

namespace tarn {

// ---- belts and buffers

enum class BeltDirection : std::uint8_t { Front, Back, Left, Right };
TW_ENUM(BeltDirection, Front, Back, Left, Right)
TW_REFLECT(BeltDirection, "tarnwright::core_game::building_management::components", 0)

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
TW_REFLECT(CellOffset, "tarnwright::core_game::building_management::components", tw::reflect::kReflectAsTuple)

struct BeltConnectionPoint {
  CellOffset position;
  BeltDirection direction{};
  friend bool operator==(const BeltConnectionPoint&, const BeltConnectionPoint&) = default;
};
TW_RECORD(BeltConnectionPoint, position, direction)
TW_REFLECT(BeltConnectionPoint, "tarnwright::core_game::building_management::components", 0)

struct BeltConnections {
  std::vector<BeltConnectionPoint> inputs;
  std::vector<BeltConnectionPoint> outputs;
  friend bool operator==(const BeltConnections&, const BeltConnections&) = default;
};
TW_RECORD(BeltConnections, inputs, outputs)
TW_REFLECT(BeltConnections, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// Single-kind buffers; a left-out item type is None (empty). Reflected so the editor link can show what a
// machine holds for its belts.
struct BeltInputBuffer {
  std::optional<ItemType> item_type;
  std::uint32_t quantity = 0;
  friend bool operator==(const BeltInputBuffer&, const BeltInputBuffer&) = default;
};
TW_RECORD(BeltInputBuffer, item_type, quantity)
TW_REFLECT(BeltInputBuffer, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

struct BeltOutputBuffer {
  std::optional<ItemType> item_type;
  std::uint32_t quantity = 0;
  friend bool operator==(const BeltOutputBuffer&, const BeltOutputBuffer&) = default;
};
TW_RECORD(BeltOutputBuffer, item_type, quantity)
TW_REFLECT(BeltOutputBuffer, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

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
TW_REFLECT(LifterStage, "tarnwright::core_game::building_management::components", tw::reflect::kSerialize)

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
                   field("carried", static_cast<std::optional<ItemStack> T::*>(&T::carried)).defaulted().unreflected(),
                   field("time_in_stage", static_cast<float T::*>(&T::time_in_stage)).defaulted());
}
constexpr auto tw_describe(tw::serial::Tag<LifterLevel1>) { return describe_lifter<LifterLevel1>("LifterLevel1"); }
constexpr auto tw_describe(tw::serial::Tag<LowererLevel1>) { return describe_lifter<LowererLevel1>("LowererLevel1"); }
TW_REFLECT(LifterLevel1, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)
TW_REFLECT(LowererLevel1, "tarnwright::core_game::building_management::components",
           tw::reflect::kComponent | tw::reflect::kSerialize)

// What is wrong with a decoded record that the code using it must never see (a damaged file, save or peer),
// or nothing. Reading does not check these; callers at each decode boundary do, and refuse the value.
std::optional<std::string> record_problem(const LogisticsBuffer& b);
std::optional<std::string> record_problem(const LifterState& l);

}  // namespace tarn
