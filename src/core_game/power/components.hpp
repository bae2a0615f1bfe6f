#pragma once
// Power records: producers, consumers and the nodes through which grids form, the grid entities built from them
// and the two singletons (the rebuild request and the list of wire links).
#include <cstdint>
#include <optional>
#include <vector>

#include "core_game/entity_schema.hpp"
#include "ecs/entity.hpp"
#include "reflect/traits.hpp"
#include "render/render.hpp"
#include "replication/registry.hpp"
#include "serial/schema.hpp"

namespace tarn {

// The grids' per-frame pass (rebuild, totals, each consumer's powered flag). Machines that draw power run after
// it, so a machine decides on this frame's power: a grid restored from a save powers its machines from the first
// frame, not one frame late.
enum class PowerSystems { Distribute };

struct PowerProducer {
  float capacity_mw = 0;
  float current_output_mw = 0;
  bool active = false;
  // The grid the producer is attached to; set by the rebuild, never saved or replicated.
  std::optional<tw::ecs::Entity> grid{};
  friend bool operator==(const PowerProducer&, const PowerProducer&) = default;
};
// The grid is named grid_id in the record's schema; it is neither written nor reflected.
constexpr auto tw_describe(tw::serial::Tag<PowerProducer>) {
  using namespace tw::serial;
  return record<PowerProducer>("PowerProducer", field("capacity_mw", &PowerProducer::capacity_mw),
                               field("current_output_mw", &PowerProducer::current_output_mw),
                               field("active", &PowerProducer::active), field("grid_id", &PowerProducer::grid).skip());
}
TW_REFLECT(PowerProducer, "tarnwright::core_game::power::components", tw::reflect::kComponent | tw::reflect::kSerialize)

struct PowerConsumer {
  float demand_mw = 0;
  bool powered = false;
  bool drawing = false;
  // The grid the consumer is attached to; set by the rebuild, never saved or replicated.
  std::optional<tw::ecs::Entity> grid{};
  friend bool operator==(const PowerConsumer&, const PowerConsumer&) = default;
};
constexpr auto tw_describe(tw::serial::Tag<PowerConsumer>) {
  using namespace tw::serial;
  return record<PowerConsumer>("PowerConsumer", field("demand_mw", &PowerConsumer::demand_mw),
                               field("powered", &PowerConsumer::powered), field("drawing", &PowerConsumer::drawing),
                               field("grid_id", &PowerConsumer::grid).skip());
}
TW_REFLECT(PowerConsumer, "tarnwright::core_game::power::components", tw::reflect::kComponent | tw::reflect::kSerialize)

struct PowerGridNode {
  std::optional<tw::ecs::Entity> grid_id;  // the grid the node belongs to
  float connection_range = 0;              // horizontal reach, metres
  float connection_height = 0;             // vertical reach, metres
  void map_entities(tw::replication::EntityMapper& m) {
    if (grid_id) grid_id = m.map(*grid_id);
  }
  friend bool operator==(const PowerGridNode&, const PowerGridNode&) = default;
};
// grid_id is saved and replicated, but reflection sees only the two reaches.
constexpr auto tw_describe(tw::serial::Tag<PowerGridNode>) {
  using namespace tw::serial;
  return record<PowerGridNode>("PowerGridNode", field("grid_id", &PowerGridNode::grid_id).unreflected(),
                               field("connection_range", &PowerGridNode::connection_range),
                               field("connection_height", &PowerGridNode::connection_height));
}
TW_REFLECT(PowerGridNode, "tarnwright::core_game::power::components", tw::reflect::kComponent | tw::reflect::kSerialize)

// Unit marker of a grid entity.
struct PowerGridMarker {
  friend bool operator==(const PowerGridMarker&, const PowerGridMarker&) = default;
};
TW_UNIT_RECORD(PowerGridMarker)

// The cached coverage-volume mesh of a grid; written and read by the power view only.
using VolumeMeshHandle = tw::render::Id<tw::render::Mesh>;

struct PowerGrid {
  std::vector<tw::ecs::Entity> nodes;           // in the rebuild's node order
  std::optional<VolumeMeshHandle> volume_mesh;  // local cache of the power view, never replicated
  float total_capacity_mw = 0;
  float total_output_mw = 0;
  float total_demand_mw = 0;
  bool tripped = false;  // latched until a rebuild or a reset
  void map_entities(tw::replication::EntityMapper& m) {
    for (auto& n : nodes) n = m.map(n);
  }
  friend bool operator==(const PowerGrid&, const PowerGrid&) = default;
};
// Totals and trip first, then the node list; the mesh cache is never encoded, so a decoded grid has none.
constexpr auto tw_describe(tw::serial::Tag<PowerGrid>) {
  using namespace tw::serial;
  return record<PowerGrid>("PowerGrid", field("total_capacity_mw", &PowerGrid::total_capacity_mw),
                           field("total_output_mw", &PowerGrid::total_output_mw),
                           field("total_demand_mw", &PowerGrid::total_demand_mw), field("tripped", &PowerGrid::tripped),
                           field("nodes", &PowerGrid::nodes));
}
// Reflected so tools can read a grid's totals and trip, and reset it as the pole's panel does.
TW_REFLECT(PowerGrid, "tarnwright::core_game::power::components", tw::reflect::kComponent)

// On a consumer a save restored unpowered. Grids are not saved, so neither is their latched trip: a consumer
// unpowered on a grid with capacity can only have been on a tripped grid, whose rebuild trips again before it
// powers anything (restore_saved_trips).
struct RestoredUnpowered {};

// A grid has power when it is not tripped and has some capacity.
inline bool grid_has_power(const PowerGrid& g) { return !g.tripped && g.total_capacity_mw > 0.0f; }

struct PowerGridDirtySingleton {
  friend bool operator==(const PowerGridDirtySingleton&, const PowerGridDirtySingleton&) = default;
};
TW_UNIT_RECORD(PowerGridDirtySingleton)

struct PowerGridDirty {
  bool value = false;
  friend bool operator==(const PowerGridDirty&, const PowerGridDirty&) = default;
};
TW_RECORD(PowerGridDirty, value)

struct WireConnection {
  tw::ecs::Entity from;
  tw::ecs::Entity to;
  bool is_attachment = false;
  friend bool operator==(const WireConnection&, const WireConnection&) = default;
};

struct PowerWireConnectionsSingleton {
  friend bool operator==(const PowerWireConnectionsSingleton&, const PowerWireConnectionsSingleton&) = default;
};
TW_UNIT_RECORD(PowerWireConnectionsSingleton)

// Travels only on the replication wire, with its own codec (power_records.hpp): the link kind is a variant
// index there, not a boolean byte.
struct PowerWireConnections {
  std::vector<WireConnection> connections;
  void map_entities(tw::replication::EntityMapper& m) {
    for (auto& c : connections) {
      c.from = m.map(c.from);
      c.to = m.map(c.to);
    }
  }
  friend bool operator==(const PowerWireConnections&, const PowerWireConnections&) = default;
};

// On wire entities; identified by (from, to).
struct PowerWire {
  tw::ecs::Entity from;
  tw::ecs::Entity to;
  bool is_attachment = false;
  friend bool operator==(const PowerWire&, const PowerWire&) = default;
};

}  // namespace tarn
