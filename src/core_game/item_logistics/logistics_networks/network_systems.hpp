#pragma once
// The belt network's per-frame systems: curves (every peer), source push, sink pull and motion (authoritative
// copy only) and the full-and-stopped flags (every peer).
#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/connection_utils.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/production/recipe_registry.hpp"

namespace tarn {

// Set by motion when a step moved nothing: until the traffic or the curves change, the next step would not
// either, so resting segments are passed over. Run-time only.
struct SegmentMotionRest {
  bool resting = false;
};

// The segments a per-frame segment system looks at: those its last look left awake, and those changed since
// (by a device, the curves, a restore or a peer). A segment that is neither would come out of the look as it
// went in, so a frame costs what its awake segments cost, however many rest. Run-time only (system state).
struct SegmentWatch {
  std::vector<tw::ecs::Entity> awake;  // to look at again next frame
  std::vector<tw::ecs::Entity> due;    // this frame's list, each segment once
  std::vector<std::uint64_t> listed;   // by entity index: the frame that last listed it
  std::uint64_t frame = 0;

  // Starts this frame's list with last frame's awake segments.
  void begin() {
    ++frame;
    due.clear();
    for (tw::ecs::Entity e : awake) add(e);
    awake.clear();
  }
  void add(tw::ecs::Entity e) {
    if (listed.size() <= e.index()) listed.resize(std::size_t(e.index()) + 1, 0);
    if (listed[e.index()] == frame) return;
    listed[e.index()] = frame;
    due.push_back(e);
  }
  template <class Q>
  void add_all(const Q& changed) {
    for (tw::ecs::Entity e : changed) add(e);
  }
  bool is_due(tw::ecs::Entity e) const { return e.index() < listed.size() && listed[e.index()] == frame; }
};

// Counts every change of the belt network's shape (a building joining it, a belt leaving it), so that what was
// looked up about the network stays valid until the count moves.
struct BeltNetworkRevision {
  std::uint64_t value = 0;
};

// The segments next to a merger's or splitter's connection points (none: no belt there), found through the
// grid and kept until the network changes. Run-time only.
struct DeviceNeighbours {
  std::uint64_t revision = ~std::uint64_t{0};
  std::vector<std::optional<tw::ecs::Entity>> inputs;
  std::vector<std::optional<tw::ecs::Entity>> outputs;
};

// The geometry a belt of a segment's path contributes to the curves and device look-ups.
using BeltGeometryQuery = tw::ecs::Query<const BeltConnectableThingAdded&, const BuildingRotation&, const Building&,
                                         const BeltConnections&, tw::ecs::Opt<const PositionOffset>>;
// Any entity as a segment: null members where it lacks the component. Looking does not mark the traffic changed;
// the devices mark it through the second query when they move an item.
using SegmentLookup = tw::ecs::Query<tw::ecs::Opt<const RawSegmentTopology>, tw::ecs::Opt<const SegmentTraffic>,
                                     tw::ecs::Opt<const SegmentSplines>>;
using TrafficMarks = tw::ecs::Query<tw::ecs::Mut<SegmentTraffic>>;

// A feeding building that starts or changes feeding a segment makes that segment's curves rebuild.
void trigger_spline_update_on_source_change(
    tw::ecs::Query<const LogisticsSource&, tw::ecs::Changed<LogisticsSource>> sources,
    tw::ecs::Query<tw::ecs::Mut<RawSegmentTopology>> segments);

void update_segment_splines(
    tw::ecs::Query<tw::ecs::Entity, const RawSegmentTopology&, tw::ecs::Changed<RawSegmentTopology>> segments,
    BeltGeometryQuery belts, std::optional<tw::ecs::Res<SpatialGrid>> grid,
    tw::ecs::Query<const LogisticsSource&> sources, tw::ecs::Commands cmd);

void handle_source_push_transfers(
    tw::ecs::Query<tw::ecs::Entity, const LogisticsSource&, tw::ecs::Mut<BeltOutputBuffer>, tw::ecs::Has<LifterLevel1>,
                   tw::ecs::Has<LowererLevel1>>
        sources,
    tw::ecs::Query<const RawSegmentTopology&, tw::ecs::Mut<SegmentTraffic>, const SegmentSplines&> segments,
    tw::ecs::Query<tw::ecs::Mut<BuildingCycle>> cycles, tw::ecs::ResMut<NextBeltItemId> next_id);

void handle_sink_pull_transfers(
    tw::ecs::Query<tw::ecs::Entity, const LogisticsSink&, tw::ecs::Mut<BeltInputBuffer>,
                   tw::ecs::Opt<const MachineProduction>>
        sinks,
    tw::ecs::Query<const RawSegmentTopology&, tw::ecs::Mut<SegmentTraffic>, const SegmentSplines&> segments,
    tw::ecs::Query<const SourcedBy&> fed, std::optional<tw::ecs::Res<RecipeRegistry>> recipes,
    std::optional<tw::ecs::Res<ItemRegistry>> items);

template <class T>
using ChangedSegments = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Changed<T>>;

// Moves the items of every segment that is not resting; a resting segment wakes when its traffic, curves or rest
// flag change.
void move_items_through_segments(tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<SegmentTraffic>,
                                                tw::ecs::Ref<SegmentSplines>, tw::ecs::Opt<SegmentMotionRest>>
                                     segments,
                                 ChangedSegments<SegmentTraffic> traffic_changed,
                                 ChangedSegments<SegmentSplines> splines_changed,
                                 ChangedSegments<SegmentMotionRest> rest_changed, tw::ecs::Res<tw::app::Time<>> time,
                                 tw::ecs::Local<SegmentWatch> watch);

// Keeps each segment's full-and-stopped flag: recomputed from the progress sum when its traffic changed, and
// "full" alone once the traffic stayed untouched; a segment whose traffic, belts, sum and flag all stayed
// untouched since that look keeps its flag as it is.
void update_segment_motion_flags(
    tw::ecs::Query<tw::ecs::Entity, const RawSegmentTopology&, tw::ecs::Ref<SegmentTraffic>,
                   tw::ecs::Opt<SegmentProgressSum>, tw::ecs::Opt<SegmentFullAndStopped>>
        segments,
    ChangedSegments<SegmentTraffic> traffic_changed, ChangedSegments<RawSegmentTopology> topology_changed,
    ChangedSegments<SegmentProgressSum> sum_changed, ChangedSegments<SegmentFullAndStopped> flag_changed,
    tw::ecs::Commands cmd, tw::ecs::Local<SegmentWatch> watch);

}  // namespace tarn

namespace tarn {

// The segment of the belt in the cell one step from a connection point, if a belt is there.
std::optional<tw::ecs::Entity> neighbour_segment(const BuildingPlacement& building, const BeltConnectionPoint& point,
                                                 const SpatialGrid& grid,
                                                 const tw::ecs::Query<const BelongToSegment&>& belts);

// The placement of a device or belt from its components.
BuildingPlacement placement_of(const BeltConnectableThingAdded& cell, BuildingRotation rotation, const Building& b,
                               const PositionOffset* offset);

}  // namespace tarn
