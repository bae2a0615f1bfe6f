#include "core_game/item_logistics/mergers.hpp"

#include <vector>

#include "core_game/item_logistics/logistics_networks/devices.hpp"

namespace tarn {

using namespace tw::ecs;

namespace {

// The segments next to a list of points; a point without a belt, or whose belt names no segment, is none.
std::vector<std::optional<SegmentRef>> neighbours(const BuildingPlacement& placement,
                                                  const std::vector<BeltConnectionPoint>& points,
                                                  const SpatialGrid& grid, const Query<const BelongToSegment&>& belts,
                                                  SegmentLookup& segments, std::vector<Entity>* named = nullptr) {
  std::vector<std::optional<SegmentRef>> out;
  out.reserve(points.size());
  for (const BeltConnectionPoint& p : points) {
    const auto seg = neighbour_segment(placement, p, grid, belts);
    if (named) named->push_back(seg.value_or(Entity{}));
    if (!seg) {
      out.emplace_back();
      continue;
    }
    auto hit = segments.get(*seg);
    if (!hit) {
      out.emplace_back(SegmentRef{});
      continue;
    }
    auto [topology, traffic, splines] = *hit;
    out.emplace_back(SegmentRef{topology, traffic, splines});
  }
  return out;
}

std::string first_named(const std::vector<Entity>& named) {
  for (Entity e : named)
    if (e != Entity{}) return e.to_string();
  return "?";
}

}  // namespace

namespace logistics_systems {

void collect_merger_inputs(MergerQuery mergers, std::optional<Res<SpatialGrid>> grid,
                           Query<const BelongToSegment&> belts, SegmentLookup segments, Res<ItemRegistry> items) {
  if (!grid) return;
  for (auto [merger, connections, rotation, building, cell, offset] : mergers) {
    const auto inputs = neighbours(placement_of(cell, rotation, building, offset), connections.inputs, **grid, belts,
                                   segments);
    if (tarn::collect_merger_inputs(merger.bypass_change_detection(), inputs, *items, building_type_id(building.kind)))
      merger.set_changed();
  }
}

void collect_splitter_inputs(SplitterQuery splitters, std::optional<Res<SpatialGrid>> grid,
                             Query<const BelongToSegment&> belts, SegmentLookup segments, Res<ItemRegistry> items) {
  if (!grid) return;
  for (auto [splitter, connections, rotation, building, cell, offset] : splitters) {
    // Only the first input feeds a splitter.
    std::vector<BeltConnectionPoint> first;
    if (!connections.inputs.empty()) first.push_back(connections.inputs.front());
    const auto inputs = neighbours(placement_of(cell, rotation, building, offset), first, **grid, belts, segments);
    if (tarn::collect_splitter_inputs(splitter.bypass_change_detection(), inputs, *items,
                                      building_type_id(building.kind)))
      splitter.set_changed();
  }
}

void drive_merger_output(MergerQuery mergers, std::optional<Res<SpatialGrid>> grid,
                         Query<const BelongToSegment&> belts, SegmentLookup segments, ResMut<NextBeltItemId> next_id) {
  if (!grid) return;
  for (auto [merger, connections, rotation, building, cell, offset] : mergers) {
    if (merger.get().buffer.fifo.empty()) continue;
    std::vector<BeltConnectionPoint> first;
    if (!connections.outputs.empty()) first.push_back(connections.outputs.front());
    std::vector<Entity> named;
    const auto outputs =
        neighbours(placement_of(cell, rotation, building, offset), first, **grid, belts, segments, &named);
    if (tarn::drive_merger_output(merger.bypass_change_detection(), outputs, next_id.get_mut(),
                                  building_type_id(building.kind), first_named(named)))
      merger.set_changed();
  }
}

void drive_splitter_outputs(SplitterQuery splitters, std::optional<Res<SpatialGrid>> grid,
                            Query<const BelongToSegment&> belts, SegmentLookup segments,
                            ResMut<NextBeltItemId> next_id) {
  if (!grid) return;
  for (auto [splitter, connections, rotation, building, cell, offset] : splitters) {
    if (splitter.get().buffer.fifo.empty()) continue;
    std::vector<Entity> named;
    const auto outputs = neighbours(placement_of(cell, rotation, building, offset), connections.outputs, **grid,
                                    belts, segments, &named);
    // The turn moves on every frame the buffer holds items, so the record changes every such frame.
    tarn::drive_splitter_outputs(splitter.get_mut(), outputs, next_id.get_mut(), building_type_id(building.kind),
                                 first_named(named));
  }
}

}  // namespace logistics_systems
}  // namespace tarn
