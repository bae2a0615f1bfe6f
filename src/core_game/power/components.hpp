#pragma once
// Power records: producers, consumers and the nodes through which grids form.
#include <cstdint>
#include <optional>

#include "core_game/entity_schema.hpp"
#include "ecs/entity.hpp"
#include "serial/schema.hpp"

namespace tarn {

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
  std::optional<tw::ecs::Entity> grid_id;  // the grid the node belongs to
  float connection_range = 0;   // horizontal reach, metres
  float connection_height = 0;  // vertical reach, metres
  friend bool operator==(const PowerGridNode&, const PowerGridNode&) = default;
};
TW_RECORD(PowerGridNode, grid_id, connection_range, connection_height)

}  // namespace tarn
