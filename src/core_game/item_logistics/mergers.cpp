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
    out.emplace_back(SegmentRef{topology, traffic, splines});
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
                           Query<const BelongToSegment&> belts, SegmentLookup segments, Res<ItemRegistry> items) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  for (auto [merger, connections, rotation, building, cell, offset, near] : mergers) {
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.inputs, kAll, segments, refs);
    if (tarn::collect_merger_inputs(merger.bypass_change_detection(), refs, *items, building_type_id(building.kind)))
      merger.set_changed();
  }
}

void collect_splitter_inputs(SplitterQuery splitters, std::optional<Res<SpatialGrid>> grid,
                             Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts,
                             SegmentLookup segments, Res<ItemRegistry> items) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  for (auto [splitter, connections, rotation, building, cell, offset, near] : splitters) {
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.inputs, 1, segments, refs);  // only the first input feeds a splitter
    if (tarn::collect_splitter_inputs(splitter.bypass_change_detection(), refs, *items,
                                      building_type_id(building.kind)))
      splitter.set_changed();
  }
}

void drive_merger_output(MergerQuery mergers, std::optional<Res<SpatialGrid>> grid, Res<BeltNetworkRevision> revision,
                         Query<const BelongToSegment&> belts, SegmentLookup segments, ResMut<NextBeltItemId> next_id) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  for (auto [merger, connections, rotation, building, cell, offset, near] : mergers) {
    if (merger.get().buffer.fifo.empty()) continue;
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.outputs, 1, segments, refs);
    if (tarn::drive_merger_output(merger.bypass_change_detection(), refs, next_id.get_mut(),
                                  building_type_id(building.kind), name_if_incomplete(refs, near.outputs)))
      merger.set_changed();
  }
}

void drive_splitter_outputs(SplitterQuery splitters, std::optional<Res<SpatialGrid>> grid,
                            Res<BeltNetworkRevision> revision, Query<const BelongToSegment&> belts,
                            SegmentLookup segments, ResMut<NextBeltItemId> next_id) {
  if (!grid) return;
  std::vector<std::optional<SegmentRef>> refs;
  for (auto [splitter, connections, rotation, building, cell, offset, near] : splitters) {
    if (splitter.get().buffer.fifo.empty()) continue;
    refresh(near, revision->value, cell, rotation, building, offset, connections, **grid, belts);
    as_refs(near.outputs, kAll, segments, refs);
    // The turn moves on every frame the buffer holds items, so the record changes every such frame.
    tarn::drive_splitter_outputs(splitter.get_mut(), refs, next_id.get_mut(), building_type_id(building.kind),
                                 name_if_incomplete(refs, near.outputs));
  }
}

}  // namespace logistics_systems
}  // namespace tarn
