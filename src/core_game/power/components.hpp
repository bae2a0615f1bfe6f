#pragma once
// Power records: producers, consumers and the nodes through which grids form.
#include <cstdint>
#include <optional>

#include "serial/schema.hpp"

namespace tarn {

// A power-grid entity as its 64-bit id ((generation << 32) | ~index; the low half is never 0). Kept as the
// raw id here so the records stay plain data; the grid code maps it onto live entities.
struct GridEntityId {
  std::uint64_t bits = 0;
  friend bool operator==(const GridEntityId&, const GridEntityId&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<GridEntityId>) {
  return tw::serial::entity<GridEntityId>([](const GridEntityId& e) { return e.bits; },
                                          [](std::uint64_t b) { return GridEntityId{b}; });
}

struct PowerProducer {
  float capacity_mw = 0;
  float current_output_mw = 0;
  bool active = false;
  friend bool operator==(const PowerProducer&, const PowerProducer&) = default;
};
TW_RECORD(PowerProducer, capacity_mw, current_output_mw, active)

struct PowerConsumer {
  float demand_mw = 0;
  bool powered = false;
  bool drawing = false;
  friend bool operator==(const PowerConsumer&, const PowerConsumer&) = default;
};
TW_RECORD(PowerConsumer, demand_mw, powered, drawing)

struct PowerGridNode {
  std::optional<GridEntityId> grid_id;
  float connection_range = 0;   // horizontal reach, metres
  float connection_height = 0;  // vertical reach, metres
  friend bool operator==(const PowerGridNode&, const PowerGridNode&) = default;
};
TW_RECORD(PowerGridNode, grid_id, connection_range, connection_height)

}  // namespace tarn
