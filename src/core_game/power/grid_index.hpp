#pragma once
// Keeping a host's grids current after a few power buildings were placed or removed, without rebuilding them
// all: the index remembers every node's links and grid and every member's attachment, so a change touches only
// the grids it joins or splits, and the result equals a full rebuild (up to which grid entities are new).
// Use: the full rebuild hands its result to `index_after_rebuild`; the power observers record the entities whose
// power components were added or removed with `note_power_change`; the rebuild system asks `apply_power_changes`
// first and rebuilds everything only when that declines.
//
// On a join the grid with the most nodes keeps its entity (ties: the smaller entity); on a split the part with
// the most nodes keeps it. As after a full rebuild, every latched trip is released.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/power/grid_rebuild.hpp"
#include "ecs/world.hpp"

namespace tarn {

// Where an entry stands in the wire list, so that a change rewrites only the entries it touches.
constexpr std::uint32_t kNoWireSlot = ~std::uint32_t{0};

struct IndexedNode {
  glm::vec3 position{0.0f};
  float range = 0;
  float height = 0;
  tw::ecs::Entity grid;
  std::vector<tw::ecs::Entity> links;     // the nodes it reaches
  std::vector<std::uint32_t> link_slots;  // each link's entry in the wire list, in the order of `links`
  std::vector<tw::ecs::Entity> members;   // consumers and producers attached to it
};

// A consumer or producer that is not a node; one entity may be both.
struct IndexedMember {
  glm::vec3 position{0.0f};
  bool consumer = false;
  bool producer = false;
  std::optional<tw::ecs::Entity> node;
  std::array<std::uint32_t, 2> slots{kNoWireSlot, kNoWireSlot};  // its attachment entries, one per role
};

// The result of the last full rebuild, turned into the maps below only when a small change follows it.
struct PowerRebuildSnapshot {
  std::vector<PowerNodeSample> nodes;
  std::vector<PowerMemberSample> consumers;
  std::vector<PowerMemberSample> producers;
  GridLayout layout;
  std::vector<tw::ecs::Entity> grid_of_group;
};

// On the dirty singleton of a host or single player; never saved or replicated.
struct PowerGridIndex {
  std::optional<PowerRebuildSnapshot> snapshot;
  bool built = false;  // the maps describe the grids
  double cell = 1.0;
  std::unordered_map<tw::ecs::Entity, IndexedNode> nodes;
  std::unordered_map<tw::ecs::Entity, IndexedMember> members;
  std::unordered_map<PowerCell, std::vector<tw::ecs::Entity>, PowerCellHash> node_cells;
  std::unordered_map<PowerCell, std::vector<tw::ecs::Entity>, PowerCellHash> member_cells;
  std::vector<tw::ecs::Entity> changed;  // since the last rebuild
  bool overflow = false;                 // too many changes to apply one by one
};

// More changes than this in one frame (a loaded save, a new game) go to the full rebuild.
constexpr std::size_t kMaxIncrementalChanges = 64;

void note_power_change(PowerGridIndex& index, tw::ecs::Entity e);

void index_after_rebuild(PowerGridIndex& index, PowerRebuildSnapshot snapshot);

// Applies the recorded changes and returns true, or returns false without touching the world when only a full
// rebuild can do it (no rebuild yet, too many changes, no change recorded, a node whose reach or position the
// index's cells cannot hold). Either way the recorded changes are used up by the rebuild that follows.
bool apply_power_changes(tw::ecs::World& world, PowerGridIndex& index, tw::ecs::Entity wires_entity);

// The bundle of a new grid entity, shared by both paths.
tw::ecs::Entity spawn_power_grid(tw::ecs::World& world, std::vector<tw::ecs::Entity> nodes);

}  // namespace tarn
