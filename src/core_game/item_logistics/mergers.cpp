#include "core_game/item_logistics/mergers.hpp"

#include <vector>

#include "core_game/item_logistics/logistics_networks/devices.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

// Finds the neighbour segments of every point again when the network changed since the last look.
void refresh(DeviceNeighbours& n, std::uint64_t revision, const BeltConnectableThingAdded& cell,
             BuildingRotation rotation, const Building& building, const PositionOffset* offset,
             const BeltConnections& connections, const SpatialGrid& grid, const Query<const BelongToSegment&>& belts) {
  if (n.revision == revision) return;
  n.revision = revision;
  const BuildingPlacement placement = placement_of(cell, rotation, building, offset);
  n.inputs.clear();
  n.outputs.clear();
  for (const BeltConnectionPoint& p : connections.inputs) n.inputs.push_back(neighbour_segment(placement, p, grid, belts));
  for (const BeltConnectionPoint& p : connections.outputs)
    n.outputs.push_back(neighbour_segment(placement, p, grid, belts));
}

// The segments of up to `count` of the looked-up points; a point without a belt is none.
void as_refs(const std::vector<std::optional<Entity>>& segs, std::size_t count, SegmentLookup& segments,
             std::vector<std::optional<SegmentRef>>& out) {
  out.clear();
  for (std::size_t i = 0; i < segs.size() && i < count; ++i) {
    if (!segs[i]) {
      out.emplace_back();
      continue;
    }
    auto hit = segments.get(*segs[i]);
    if (!hit) {
      out.emplace_back(SegmentRef{});
      continue;
    }
    auto [topology, traffic, splines] = *hit;
    // Changed through the devices' own operations, which the caller marks once an item moved.
    out.emplace_back(SegmentRef{topology, const_cast<SegmentTraffic*>(traffic), splines});
  }
}

// Item counts of the found segments, to tell afterwards which of them an operation changed.
void counts_of(const std::vector<std::optional<SegmentRef>>& refs, std::vector<std::size_t>& out) {
  out.clear();
  for (const auto& r : refs) out.push_back(r && r->traffic ? r->traffic->items.size() : 0);
}
void mark_moved(const std::vector<std::optional<SegmentRef>>& refs, const std::vector<std::size_t>& before,
                const std::vector<std::optional<Entity>>& segs, TrafficMarks& marks) {
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (!refs[i] || !refs[i]->traffic || refs[i]->traffic->items.size() == before[i]) continue;
    if (auto m = marks.get(*segs[i])) m->set_changed();
  }
}

// The segment named in a definition-error message; only looked up when a found segment lacks its records.
std::string name_if_incomplete(const std::vector<std::optional<SegmentRef>>& refs,
                               const std::vector<std::optional<Entity>>& segs) {
  bool incomplete = false;
  for (const auto& r : refs) incomplete = incomplete || (r && (!r->topology || !r->traffic));
  if (!incomplete) return {};
  for (const auto& e : segs)
    if (e) return e->to_string();
  return "?";
}

}  // namespace

namespace logistics_systems {

constexpr std::size_t kAll = ~std::size_t{0};

void collect_merger_inputs(MergerQuery mergers, std::optional<Res<SpatialGrid>> grid, Res<BeltNetworkRevision> revision,
                           Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks, Res<ItemRegistry> items) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  std::vector<std::size_t> before;
  for (auto [merger, connections, rotation, building, cell, offset, near] : mergers) {
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.inputs, kAll, segments, refs);
    counts_of(refs, before);
    if (tarn::collect_merger_inputs(merger.bypass_change_detection(), refs, *items, building_type_id(building.kind))) {
      merger.set_changed();
      mark_moved(refs, before, near.inputs, marks);
    }
  }
}

void collect_splitter_inputs(SplitterQuery splitters, std::optional<Res<SpatialGrid>> grid,
                             Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts,
                             SegmentLookup segments, TrafficMarks marks, Res<ItemRegistry> items) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  std::vector<std::size_t> before;
  for (auto [splitter, connections, rotation, building, cell, offset, near] : splitters) {
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.inputs, 1, segments, refs);  // only the first input feeds a splitter
    counts_of(refs, before);
    if (tarn::collect_splitter_inputs(splitter.bypass_change_detection(), refs, *items,
                                      building_type_id(building.kind))) {
      splitter.set_changed();
      mark_moved(refs, before, near.inputs, marks);
    }
  }
}

void drive_merger_output(MergerQuery mergers, std::optional<Res<SpatialGrid>> grid, Res<BeltNetworkRevision> revision,
                         Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks, ResMut<NextBeltItemId> next_id) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  std::vector<std::size_t> before;
  for (auto [merger, connections, rotation, building, cell, offset, near] : mergers) {
    if (merger.get().buffer.fifo.empty()) continue;
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.outputs, 1, segments, refs);
    counts_of(refs, before);
    if (tarn::drive_merger_output(merger.bypass_change_detection(), refs, next_id.get_mut(),
                                  building_type_id(building.kind), name_if_incomplete(refs, near.outputs))) {
      merger.set_changed();
      mark_moved(refs, before, near.outputs, marks);
    }
  }
}

void drive_splitter_outputs(SplitterQuery splitters, std::optional<Res<SpatialGrid>> grid,
                            Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts,
                            SegmentLookup segments, TrafficMarks marks, ResMut<NextBeltItemId> next_id) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  std::vector<std::size_t> before;
  for (auto [splitter, connections, rotation, building, cell, offset, near] : splitters) {
    if (splitter.get().buffer.fifo.empty()) continue;
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.outputs, kAll, segments, refs);
    counts_of(refs, before);
    // The turn moves on every frame the buffer holds items, so the record changes every such frame.
    if (tarn::drive_splitter_outputs(splitter.get_mut(), refs, next_id.get_mut(), building_type_id(building.kind),
                                     name_if_incomplete(refs, near.outputs)))
      mark_moved(refs, before, near.outputs, marks);
  }
}

}  // namespace logistics_systems
}  // namespace tarn
