#pragma once
// Item models on belts: every traffic entry of every segment gets a model that is kept at its place on the
// segment's curve, on every peer (models are local and never replicated). An item taken into a building at a
// segment's tail slides one unit into it before it goes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "asset/server.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "ecs/ecs.hpp"
#include "transform/transform.hpp"

namespace tarn {

// Marker of every item model entity.
struct BeltItemVisual {};

// Where the item of a model was last seen: its segment, progress there and speed (progress units per second).
struct BeltItemVisualState {
  tw::ecs::Entity segment;
  float progress = 0.0f;
  float speed = 0.0f;
  friend bool operator==(const BeltItemVisualState&, const BeltItemVisualState&) = default;
};

// The slide of a model from a segment's tail into the building that took its item.
struct TailEjectAnimation {
  glm::vec3 direction{0.0f};  // unit vector, y = 0
  float remaining = 0.0f;     // distance still to go
  float speed = 0.0f;         // units per second
  friend bool operator==(const TailEjectAnimation&, const TailEjectAnimation&) = default;
};

inline constexpr float kTailEjectDistance = 1.0f;
inline constexpr float kMinTailEjectSpeed = 0.1f;

// Item id -> model entity, for all segments at once (ids are unique across the world's traffic, so an item
// keeps its model when it passes to another segment). Open addressing with Robin Hood linear probing: the sync
// looks every entry of every segment up once a frame, and each slot carries the frame stamp that marks its item
// as still on a belt, so no separate set of live ids is built.
class BeltItemVisualIndex {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return slots_.size(); }
  // The model of an id, or nullptr.
  const tw::ecs::Entity* find(std::uint64_t id) const;
  bool contains(std::uint64_t id) const { return find(id) != nullptr; }
  // Adds or replaces.
  void insert(std::uint64_t id, tw::ecs::Entity model);
  bool erase(std::uint64_t id);
  // Forgets every entry and keeps the table's size.
  void clear();
  // Calls f(id, model) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : slots_)
      if (s.used) f(s.id, s.model);
  }

  // ---- used by the sync. A new frame stamp, never 0 (the mark of a fresh slot).
  std::uint32_t next_stamp();
  // The model of an id, marked as seen in frame `stamp`; `already_marked` tells whether
  // it had been marked in that frame before.
  tw::ecs::Entity* find_and_mark(std::uint64_t id, std::uint32_t stamp, bool* already_marked = nullptr);
  void insert_marked(std::uint64_t id, tw::ecs::Entity model, std::uint32_t stamp);
  // Appends every (id, model) whose last mark is not `stamp`.
  void collect_unmarked(std::uint32_t stamp, std::vector<std::pair<std::uint64_t, tw::ecs::Entity>>& out) const;

 private:
  struct Slot {
    std::uint64_t id = 0;
    tw::ecs::Entity model;
    std::uint32_t stamp = 0;
    bool used = false;
  };
  std::size_t distance(std::size_t slot) const;  // of the slot's entry from its home slot
  std::size_t find_index(std::uint64_t id) const;
  Slot* place(Slot entry);  // Robin Hood insertion of an absent id; where it ended up
  Slot* insert_slot(std::uint64_t id);
  void grow();

  std::vector<Slot> slots_;  // power-of-two size, or empty
  std::size_t size_ = 0;
  std::uint32_t stamp_ = 0;
};

// Which segment a building takes items from at its input (its LogisticsSink), if any. Provided by the belt
// network; without it, items leaving at a tail vanish instead of sliding into the building.
struct BeltSinkLookup {
  std::function<std::optional<tw::ecs::Entity>(const tw::ecs::World&, tw::ecs::Entity building)> segment_fed_into;
};
// A lookup over a sink component whose get() names the segment (a relation such as RelationOf<Tag>).
template <class Sink>
BeltSinkLookup belt_sink_lookup_from() {
  return BeltSinkLookup{[](const tw::ecs::World& w, tw::ecs::Entity b) -> std::optional<tw::ecs::Entity> {
    const Sink* s = w.get<Sink>(b);
    if (s == nullptr) return std::nullopt;
    return s->get();
  }};
}

// Turn of an item model about the up axis (yaw from belt_item_yaw).
glm::quat belt_item_rotation(std::uint64_t id, std::size_t variant_count);

// Where progress `progress` lies on a segment, as position_along_segment gives it, found without walking the
// pieces when they all span 1.0 (every piece the curve builder makes). `pieces` must not be empty.
class SegmentLocator {
 public:
  explicit SegmentLocator(const std::vector<SplinePiece>& pieces);
  glm::vec3 position(float progress) const;

 private:
  const std::vector<SplinePiece>& pieces_;
  bool unit_pieces_ = true;
};

// Reused buffers of the sync (no allocation in a steady frame).
struct BeltItemVisualScratch {
  struct Model {
    tw::ecs::Entity entity;
    tw::ecs::Mut<tw::transform::Transform> transform;
    tw::ecs::Mut<BeltItemVisualState> state;
  };
  // This frame's models, found by entity index through `by_index` (one walk of the models instead of a query
  // look-up per item).
  std::vector<Model> models;
  std::vector<std::uint32_t> by_index;
  std::vector<std::pair<std::uint64_t, tw::ecs::Entity>> vanished;
};

using BeltSegmentQuery =
    tw::ecs::Query<tw::ecs::Entity, const RawSegmentTopology&, const SegmentTraffic&, tw::ecs::Ref<SegmentSplines>>;
using BeltItemModelQuery = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::transform::Transform>,
                                          tw::ecs::Mut<BeltItemVisualState>, tw::ecs::With<BeltItemVisual>>;
using BeltItemGeometryQuery = tw::ecs::Query<const BeltConnections&, const BuildingRotation&, const Building&>;

// Spawns, moves and retires the item models from this frame's traffic. An item kind without models in the
// registry stops the program, as does a segment with traffic but no curve pieces.
void sync_belt_item_visuals_from_traffic(tw::ecs::Commands cmd, tw::ecs::ResMut<BeltItemVisualIndex> index,
                                         BeltSegmentQuery segments, BeltItemModelQuery models,
                                         tw::ecs::Res<ItemRegistry> registry, BeltItemGeometryQuery geometry,
                                         std::optional<tw::ecs::Res<SpatialGrid>> grid,
                                         std::optional<tw::ecs::Res<BeltSinkLookup>> sinks,
                                         tw::ecs::Local<BeltItemVisualScratch> scratch);

// Moves sliding models on by the frame's time and despawns them at the end of the slide. A slide starts moving
// in the frame after it was set up, so the model shows one frame at the tail stop point.
void animate_tail_ejects(
    tw::ecs::Commands cmd, tw::ecs::Res<tw::app::Time<>> time,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<tw::transform::Transform>, tw::ecs::Mut<TailEjectAnimation>> ejects);

// Forgets every model (they go with the game's despawn-on-exit marker).
void clear_belt_item_visual_index(tw::ecs::ResMut<BeltItemVisualIndex> index);

// The visual systems run in this set, in this order; the belt simulation orders its motion before the set and
// its motion flags after it.
enum class BeltItemVisualSystems { Sync };

// Adds the index, the two per-frame systems (while in game and past loading, on every peer) and the clearing
// on leaving the game.
struct BeltItemVisualsPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
