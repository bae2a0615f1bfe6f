#pragma once
// The belt network's per-frame systems: curves (every peer), source push, sink pull and motion (authoritative
// copy only) and the full-and-stopped flags (every peer).
#include <optional>

#include "app/app.hpp"
#include "core_game/building_management/components.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spatial_grid.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/item_logistics/logistics_networks/connection_utils.hpp"
#include "core_game/item_logistics/logistics_networks/network_wake.hpp"
#include "core_game/item_logistics/logistics_networks/relationships.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/production/recipe_registry.hpp"

namespace tarn {

// Set by motion when a step moved nothing: until the traffic or the curves change, the next step would not
// either, so resting segments are passed over. Run-time only.
struct SegmentMotionRest {
  bool resting = false;
  // The items' progress_sum as the step that last moved them left them, and the tick that step marked the
  // traffic with: while the traffic's change tick is that one, the flags take the sum from here instead of
  // reading the items again.
  float progress_sum = 0.0f;
  tw::ecs::Tick summed_at = ~tw::ecs::Tick{0};
};

// The segments motion and the flags walk each frame: the first `awake` of the SegmentTraffic pool. Those after
// them rested, were flagged, and have not had their traffic, curves, rest flag or path changed since, so both
// systems pass over them but for a look at those change ticks; a change brings a segment back to the front.
// Run-time only; without it every segment is walked.
struct SegmentWalk {
  std::uint32_t awake = ~std::uint32_t{0};
};

// Counts every change of the belt network's shape (a building joining it, a belt leaving it, a feeding or
// taking building's relation set or dropped), so that what was
// looked up about the network stays valid until the count moves.
struct BeltNetworkRevision {
  std::uint64_t value = 0;
};

// The segments next to a merger's or splitter's connection points (none: no belt there), found through the
// grid and kept until the network changes. Run-time only.
struct DeviceNeighbours {
  std::uint64_t revision = ~std::uint64_t{0};
  // The placement pools' versions (summed) when last looked at, and whether the device had a whole placement
  // then: a device without one is not stepped.
  std::uint64_t placement_pools = ~std::uint64_t{0};
  bool placed = false;
  std::vector<std::optional<tw::ecs::Entity>> inputs;
  std::vector<std::optional<tw::ecs::Entity>> outputs;
  // Where each neighbour's records were last found (tw::ecs::SlotLookup), beside inputs and outputs.
  std::vector<tw::ecs::Slots<3>> input_slots;
  std::vector<tw::ecs::Slots<3>> output_slots;
  // The buffer's inventory when the intake last took nothing: while it and the input segments stay the same,
  // intake takes nothing again.
  std::optional<Inventory> idle_inventory;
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

// Starts the frame's SegmentChangeFeed; runs first in the network's frame.
void note_segment_changes(tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<SegmentTraffic>> segments,
                          tw::ecs::ResMut<SegmentChangeFeed> feed);

// Sources push and sinks pull; each visits only its woken buildings while BuildingWaking is present.
void handle_source_push_transfers(
    tw::ecs::Query<tw::ecs::Entity, const LogisticsSource&, tw::ecs::Mut<BeltOutputBuffer>, tw::ecs::Has<LifterLevel1>,
                   tw::ecs::Has<LowererLevel1>>
        sources,
    tw::ecs::Query<const RawSegmentTopology&, tw::ecs::Mut<SegmentTraffic>, const SegmentSplines&> segments,
    tw::ecs::Query<tw::ecs::Mut<BuildingCycle>> cycles, tw::ecs::ResMut<NextBeltItemId> next_id,
    tw::ecs::Query<const SourcedBy&> feeders, tw::ecs::ResMut<SegmentChangeFeed> feed,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Changed<BeltOutputBuffer>> buffers_changed,
    tw::ecs::Res<BeltNetworkRevision> revision, std::optional<tw::ecs::Res<BuildingWaking>> waking,
    tw::ecs::Local<WakeList> wake);

void handle_sink_pull_transfers(
    tw::ecs::Query<tw::ecs::Entity, const LogisticsSink&, tw::ecs::Mut<BeltInputBuffer>,
                   tw::ecs::Opt<const MachineProduction>>
        sinks,
    tw::ecs::Query<const RawSegmentTopology&, tw::ecs::Mut<SegmentTraffic>, const SegmentSplines&> segments,
    tw::ecs::Query<const SourcedBy&> fed, std::optional<tw::ecs::Res<RecipeRegistry>> recipes,
    std::optional<tw::ecs::Res<ItemRegistry>> items, tw::ecs::Query<const SinksTo&> takers,
    tw::ecs::ResMut<SegmentChangeFeed> feed,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Changed<BeltInputBuffer>> buffers_changed,
    tw::ecs::Query<tw::ecs::Entity, tw::ecs::Changed<MachineProduction>> recipes_changed,
    tw::ecs::Res<BeltNetworkRevision> revision, std::optional<tw::ecs::Res<BuildingWaking>> waking,
    tw::ecs::Local<WakeList> wake);

// Brings the woken segments to the walked front and puts the settling ones behind it (the systems below queue
// it with what they found).
void rearrange_segment_walk(tw::ecs::World& world, const std::vector<tw::ecs::Entity>& wake,
                            const std::vector<tw::ecs::Entity>& settle);

void move_items_through_segments(tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<SegmentTraffic>,
                                                tw::ecs::Ref<SegmentSplines>, tw::ecs::Opt<SegmentMotionRest>>
                                     segments,
                                 ChangedSegments<SegmentTraffic> traffic_changed,
                                 ChangedSegments<SegmentSplines> curves_changed,
                                 ChangedSegments<SegmentMotionRest> rest_changed, tw::ecs::Res<tw::app::Time<>> time,
                                 std::optional<tw::ecs::Res<SegmentWalk>> walk, tw::ecs::Commands cmd);

void update_segment_motion_flags(
    tw::ecs::Query<tw::ecs::Entity, const RawSegmentTopology&, tw::ecs::Ref<SegmentTraffic>,
                   tw::ecs::Opt<SegmentProgressSum>, tw::ecs::Opt<SegmentFullAndStopped>,
                   tw::ecs::Opt<const SegmentMotionRest>>
        segments,
    ChangedSegments<SegmentTraffic> traffic_changed, ChangedSegments<RawSegmentTopology> path_changed,
    std::optional<tw::ecs::Res<SegmentWalk>> walk, tw::ecs::Commands cmd);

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
