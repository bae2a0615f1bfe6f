#pragma once
// Mergers and splitters on the authoritative copy: intake of arrived items from the segments next to their
// inputs into their buffer, and output from the buffer onto the segments next to their outputs.
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"

namespace tarn {

using MergerQuery =
    tw::ecs::Query<tw::ecs::Mut<Merger>, const BeltConnections&, const BuildingRotation&, const Building&,
                   const BeltConnectableThingAdded&, tw::ecs::Opt<const PositionOffset>, DeviceNeighbours&>;
using SplitterQuery =
    tw::ecs::Query<tw::ecs::Mut<Splitter>, const BeltConnections&, const BuildingRotation&, const Building&,
                   const BeltConnectableThingAdded&, tw::ecs::Opt<const PositionOffset>, DeviceNeighbours&>;

// The systems, apart from the operations of the same names that they run per building.
namespace logistics_systems {

void collect_merger_inputs(MergerQuery mergers, std::optional<tw::ecs::Res<SpatialGrid>> grid, tw::ecs::Res<BeltNetworkRevision> revision,
                           tw::ecs::Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks,
                           tw::ecs::Res<ItemRegistry> items);
void collect_splitter_inputs(SplitterQuery splitters, std::optional<tw::ecs::Res<SpatialGrid>> grid, tw::ecs::Res<BeltNetworkRevision> revision,
                             tw::ecs::Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks,
                             tw::ecs::Res<ItemRegistry> items);
void drive_merger_output(MergerQuery mergers, std::optional<tw::ecs::Res<SpatialGrid>> grid, tw::ecs::Res<BeltNetworkRevision> revision,
                         tw::ecs::Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks,
                         tw::ecs::ResMut<NextBeltItemId> next_id);
void drive_splitter_outputs(SplitterQuery splitters, std::optional<tw::ecs::Res<SpatialGrid>> grid, tw::ecs::Res<BeltNetworkRevision> revision,
                            tw::ecs::Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks,
                            tw::ecs::ResMut<NextBeltItemId> next_id);

}  // namespace logistics_systems
}  // namespace tarn
