/*
 * Links a newly placed building to the belt segments around it. Each connection point is compared
 * with the building in the cell it faces, and matches either give a machine its source or sink
 * link or collect the segments a belt touches. For a belt, the number of distinct segments then
 * decides: none starts one, a single one is extended, more are merged. A machine waiting beside
 * the belt forces a segment into being early, and that one takes part in the merge. Items keep
 * their belt and are given new progress for the new path, or are refunded when their belt is not
 * on it.
 */
#include "core_game/item_logistics/logistics_networks/network_formation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core_game/authority.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/item_logistics/logistics_networks/network_world.hpp"
#include "core_game/panic.hpp"
#include "log/log.hpp"

namespace tarn {

using tw::ecs::Entity;
using tw::ecs::World;

namespace {

auto logger() { return tw::log::target("item_logistics"); }

// Items displaced by a re-formed path go back to the mekframes near the placed belt.
void refund_items_at_drop_point(World& world, glm::vec3 point, const BeltItems& items) {
  if (items.empty()) return;
  const auto left = refund_to_nearby_mekframes(world, point, count_items(items));
  for (const auto& [kind, count] : left)
    logger()->error("No mekframe capacity available near drop point; {} x {} remains", count, item_type_id(kind));
}

class Formation {
 public:
  Formation(World& world, Entity placed) : view_(world), w_(world), p_(placed) {}

  void run() {
    const BeltGeometry* pg = view_.geometry(p_);
    if (!pg) return;
    const Building* b = w_.get<Building>(p_);
    const BuildingDefinition* def =
        w_.contains_resource<BuildingRegistry>() ? w_.resource<BuildingRegistry>().definition(b->kind) : nullptr;
    if (!def) panic("Building definition must exist for placed building");
    // Splits the two roles: a pure logistics building becomes part of a path, while others only
    // hold links to segments.
    belt_like_ = def->pure_logistics;
    const BuildingPlacement placement = pg->placement;
    const BeltConnections connections = *pg->connections;

    for (const BeltConnectionPoint& in : connections.inputs) {
      const glm::ivec3 cell =
          connection_world_cell(placement, in.position) + step(world_direction(in.direction, placement.rotation));
      const auto other = view_.occupant(cell);
      if (!other || *other == p_) continue;
      const BeltGeometry* og = view_.geometry(*other);
      if (!og) continue;
      for (const BeltConnectionPoint& out : og->connections->outputs) {
        // Sharing a border is not enough; the neighbour's output must line up with this very
        // input.
        if (!output_feeds_input(og->placement, out, placement, in)) continue;
        if (const auto s = view_.segment_of(*other)) {
          touching_.push_back(*s);
          if (!belt_like_) w_.insert(p_, LogisticsSink{*s});
        } else if (belt_like_ && view_.pure_logistics(*other) == false) {
          w_.insert(*other, LogisticsSource{ensure_own()});
        }
      }
    }
    // The mirror of the loop above: here the placed building feeds its neighbour, so source and
    // sink change places.
    for (const BeltConnectionPoint& out : connections.outputs) {
      const glm::ivec3 cell = fed_cell(placement, out);
      const auto other = view_.occupant(cell);
      if (!other || *other == p_) continue;
      const BeltGeometry* og = view_.geometry(*other);
      if (!og) continue;
      for (const BeltConnectionPoint& in : og->connections->inputs) {
        if (!output_feeds_input(placement, out, og->placement, in)) continue;
        if (const auto s = view_.segment_of(*other)) {
          touching_.push_back(*s);
          if (!belt_like_) w_.insert(p_, LogisticsSource{*s});
        } else if (belt_like_ && view_.pure_logistics(*other) == false) {
          w_.insert(*other, LogisticsSink{ensure_own()});
        }
      }
    }
    if (!belt_like_) return;

    // A belt closing a loop meets the same segment at both ends. Reducing 7, 3, 7 to 3, 7 keeps a
    // segment from being merged with itself and makes the count below mean distinct segments.
    std::sort(touching_.begin(), touching_.end());
    touching_.erase(std::unique(touching_.begin(), touching_.end()), touching_.end());
    if (own_) std::erase(touching_, *own_);
    if (touching_.empty()) {
      ensure_own();
    } else if (touching_.size() == 1 && !own_) {
      extend(touching_.front());
    } else {
      std::vector<Entity> list;
      if (own_) list.push_back(*own_);
      list.insert(list.end(), touching_.begin(), touching_.end());
      merge(list);
    }
  }

 private:
  // Can be called repeatedly: the first call spawns a one-belt segment and links the belt, later
  // calls return the same entity.
  Entity ensure_own() {
    if (!own_) {
      own_ = spawn_segment(w_, {p_}, view_.centres({p_}), {});
      w_.insert(p_, BelongToSegment{*own_});
    }
    return *own_;
  }

  void extend(Entity s) {
    const auto* topology = w_.get<RawSegmentTopology>(s);
    const auto* traffic = w_.get<SegmentTraffic>(s);
    if (!topology || !traffic) return;
    const std::vector<Entity>& old_path = topology->path;
    const float offset = view_.is_sourced(s) ? 1.0f : 0.0f;
    // A belt laid at the head or the tail (every step of a drag) keeps every belt where it was, one place on at
    // the head: the path grows at one end instead of being ordered anew, so a long drag stays linear.
    if (std::find(old_path.begin(), old_path.end(), p_) == old_path.end()) {
      const BeltGeometry* pg = view_.geometry(p_);
      const BeltGeometry* head = view_.geometry(old_path.front());
      const BeltGeometry* tail = view_.geometry(old_path.back());
      // The tail is tried first, so a belt that connects to both ends of the path is added at the
      // tail.
      if (pg && tail && feeds(*tail, *pg)) return grow(s, offset, false);
      if (pg && head && feeds(*pg, *head)) return grow(s, offset, true);
    }
    // The general case, for a belt that joins the path somewhere other than its ends or is already
    // listed in it. The items are copied and the whole chain is ordered again.
    const BeltItems items = traffic->items;
    std::vector<Entity> belts = old_path;
    if (std::find(belts.begin(), belts.end(), p_) == belts.end()) belts.push_back(p_);
    const std::vector<Entity> new_path = order_belt_chain(belts, view_.geometry_fn(), view_.occupant_fn());
    PartitionedTraffic parts = partition_segment_traffic(items, old_path, new_path, offset);
    if (!parts.left.empty()) refund_items_at_drop_point(w_, building_centre(view_.geometry(p_)->placement), parts.left);

    // Fetched after the refund, which works on the world. old_path refers to the path overwritten
    // here, so it must not be read past this point.
    auto* t = w_.get_mut<RawSegmentTopology>(s);
    t->path = new_path;
    t->visual_path = view_.centres(new_path);
    w_.insert(p_, BelongToSegment{s});
    w_.get_mut<SegmentTraffic>(s)->items = std::move(parts.moved);
  }

  // Whether an output of `a` feeds an input of `b`.
  static bool feeds(const BeltGeometry& a, const BeltGeometry& b) {
    for (const BeltConnectionPoint& out : a.connections->outputs)
      for (const BeltConnectionPoint& in : b.connections->inputs)
        if (output_feeds_input(a.placement, out, b.placement, in)) return true;
    return false;
  }

  // Adds the placed belt at one end; items are re-based as a re-ordering would place them.
  void grow(Entity s, float offset, bool at_head) {
    auto* t = w_.get_mut<RawSegmentTopology>(s);
    // Taken before the insertion, because the items' progress still refers to the old path length.
    const std::size_t old_count = t->path.size();
    const glm::vec3 centre = building_centre(view_.geometry(p_)->placement);
    // Path and visual_path are extended at the same end, so that entry n of both describes the
    // same belt.
    if (at_head) {
      t->path.insert(t->path.begin(), p_);
      t->visual_path.insert(t->visual_path.begin(), centre);
    } else {
      t->path.push_back(p_);
      t->visual_path.push_back(centre);
    }
    const float shift = at_head ? 1.0f : 0.0f;
    for (BeltItem& i : w_.get_mut<SegmentTraffic>(s)->items) {
      const auto index = static_cast<float>(belt_index_of_progress(i.progress, offset > 0.0f, old_count));
      // With offset 1, an item 0.4 along belt 2 gets 1 + 0.4 + 2 = 3.4 after growth at the tail.
      // Growth at the head moves that belt to index 3, so the item gets 4.4.
      i.progress = offset + (i.progress - std::floor(i.progress)) + index + shift;
    }
    w_.insert(p_, BelongToSegment{s});
  }

  void merge(const std::vector<Entity>& list) {
    std::vector<Entity> belts;
    std::vector<Entity> merged;  // the listed segments that take part
    for (Entity s : list) {
      const auto* topology = w_.get<RawSegmentTopology>(s);
      // A listed segment lacking its path or traffic stays out of the merge entirely and is not
      // despawned at the end.
      if (!topology || !w_.has<SegmentTraffic>(s)) continue;
      merged.push_back(s);
      for (Entity b : topology->path)
        if (std::find(belts.begin(), belts.end(), b) == belts.end()) belts.push_back(b);
    }
    if (std::find(belts.begin(), belts.end(), p_) == belts.end()) belts.push_back(p_);
    const std::vector<Entity> new_path = order_belt_chain(belts, view_.geometry_fn(), view_.occupant_fn());
    BeltItems items, left;
    for (Entity s : merged) {
      // Each segment's items are read against its own old path and source offset. The joined list
      // need not be in order of progress; move_segment_items sorts it unless told that it is
      // sorted.
      const auto parts =
          partition_segment_traffic(w_.get<SegmentTraffic>(s)->items, w_.get<RawSegmentTopology>(s)->path, new_path,
                                    view_.is_sourced(s) ? 1.0f : 0.0f);
      items.insert(items.end(), parts.moved.begin(), parts.moved.end());
      left.insert(left.end(), parts.left.begin(), parts.left.end());
    }
    // Items whose belt the merged path lacks go back like those of an extension instead of vanishing.
    refund_items_at_drop_point(w_, building_centre(view_.geometry(p_)->placement), left);
    const Entity n = spawn_segment(w_, new_path, view_.centres(new_path), std::move(items));

    std::vector<Entity> sources, sinks;
    for (Entity s : merged) {
      if (const auto* by = w_.get<SourcedBy>(s)) sources.insert(sources.end(), by->begin(), by->end());
      if (const auto* to = w_.get<SinksTo>(s)) sinks.insert(sinks.end(), to->begin(), to->end());
    }
    for (Entity b : sources) w_.insert(b, LogisticsSource{n});
    for (Entity b : sinks) w_.insert(b, LogisticsSink{n});
    for (Entity b : new_path) w_.insert(b, BelongToSegment{n});
    // Despawned last, when the belts and buildings already name the new segment. Done earlier, the
    // lists read above would be gone and belts would be released instead of handed over.
    for (Entity s : merged) w_.despawn(s);
  }

  NetworkView view_;
  World& w_;
  Entity p_;
  bool belt_like_ = false;
  // May hold duplicates until run sorts it.
  std::vector<Entity> touching_;
  // Empty until a segment is needed for the placed belt alone.
  std::optional<Entity> own_;
};

}  // namespace

void on_connectable_placement(World& world, Entity placed) {
  if (!is_authoritative(world) || !world.contains(placed)) return;  // a client receives the network
  Formation(world, placed).run();
}

}  // namespace tarn
