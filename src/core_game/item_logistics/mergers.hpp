#pragma once
// Mergers and splitters on the authoritative copy. Per building, the operations take one arrived item from the
// segments next to the inputs into the buffer and give one from the buffer onto the segments next to the
// outputs; the four systems run them over every merger or splitter through one shared body.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_game/item_logistics/logistics_networks/devices.hpp"
#include "core_game/item_logistics/logistics_networks/network_systems.hpp"

namespace tarn {

// One item per frame from the inputs in turn; an input whose lead does not fit is passed over. `building` names
// the building type in definition-error messages.
bool take_merger_input(Merger& merger, std::span<const std::optional<SegmentRef>> inputs, const ItemRegistry& registry,
                       std::string_view building);
// Only the first input feeds a splitter.
bool take_splitter_input(Splitter& splitter, std::span<const std::optional<SegmentRef>> inputs,
                         const ItemRegistry& registry, std::string_view building);
// One item per frame from the buffer's front onto the first output (merger) or the outputs in turn (splitter,
// whose turn moves on every frame its buffer is not empty). `outputs` empty is a definition error.
bool give_merger_output(Merger& merger, std::span<const std::optional<SegmentRef>> outputs, NextBeltItemId& ids,
                        std::string_view building, std::string_view segment_name = "?");
bool give_splitter_output(Splitter& splitter, std::span<const std::optional<SegmentRef>> outputs, NextBeltItemId& ids,
                          std::string_view building, std::string_view segment_name = "?");

// A device's placement (BeltGeometryQuery) is looked up only when its neighbours are found again.
template <class Device>
using DeviceQuery = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<Device>, DeviceNeighbours&>;
using MergerQuery = DeviceQuery<Merger>;
using SplitterQuery = DeviceQuery<Splitter>;

// One device system's waking: its list and, for the network as last looked up, the devices whose steps read
// each neighbour segment. Run-time only.
struct DeviceWake {
  WakeList list;
  std::uint64_t readers_revision = ~std::uint64_t{0};
  std::unordered_map<tw::ecs::Entity, std::vector<tw::ecs::Entity>> readers;
};
// The splitters the output step last turned without visiting them, and its tick: such a splitter changed
// since then by nothing but its turn, which intake does not read. Run-time only.
struct SplitterTurns {
  tw::ecs::Tick tick = 0;
  std::vector<tw::ecs::Entity> turned;  // in the Splitter pool's order
};

// What a device system reads to find its woken devices: changes of the segments and of the devices themselves.
template <class Device>
using DevicesChanged = tw::ecs::Query<tw::ecs::Entity, tw::ecs::Changed<Device>>;
template <class Device>
using DeviceIdleLook = tw::ecs::Query<const Device&, const DeviceNeighbours&>;
using Waking = std::optional<tw::ecs::Res<BuildingWaking>>;

// The four systems visit only woken devices while BuildingWaking is present. A splitter whose output step
// sleeps still turns to its next output every frame, as a visit that found every output full would.
void collect_merger_inputs(MergerQuery mergers, BeltGeometryQuery geometry,
                           std::optional<tw::ecs::Res<SpatialGrid>> grid, tw::ecs::Res<BeltNetworkRevision> revision,
                           tw::ecs::Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks,
                           tw::ecs::Res<ItemRegistry> items, tw::ecs::ResMut<SegmentChangeFeed> feed,
                           DevicesChanged<Merger> changed, DeviceIdleLook<Merger> idle, Waking waking,
                           tw::ecs::Local<DeviceWake> wake);
void collect_splitter_inputs(SplitterQuery splitters, BeltGeometryQuery geometry,
                             std::optional<tw::ecs::Res<SpatialGrid>> grid, tw::ecs::Res<BeltNetworkRevision> revision,
                             tw::ecs::Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks,
                             tw::ecs::Res<ItemRegistry> items, tw::ecs::ResMut<SegmentChangeFeed> feed,
                             DevicesChanged<Splitter> changed, DeviceIdleLook<Splitter> idle,
                             tw::ecs::Res<SplitterTurns> turned, Waking waking, tw::ecs::Local<DeviceWake> wake);
void drive_merger_output(MergerQuery mergers, BeltGeometryQuery geometry, std::optional<tw::ecs::Res<SpatialGrid>> grid,
                         tw::ecs::Res<BeltNetworkRevision> revision, tw::ecs::Query<const BelongToSegment&> belts,
                         SegmentLookup segments, TrafficMarks marks, tw::ecs::ResMut<NextBeltItemId> next_id,
                         tw::ecs::ResMut<SegmentChangeFeed> feed, DevicesChanged<Merger> changed, Waking waking,
                         tw::ecs::Local<DeviceWake> wake);
void drive_splitter_outputs(SplitterQuery splitters, BeltGeometryQuery geometry,
                            std::optional<tw::ecs::Res<SpatialGrid>> grid, tw::ecs::Res<BeltNetworkRevision> revision,
                            tw::ecs::Query<const BelongToSegment&> belts, SegmentLookup segments, TrafficMarks marks,
                            tw::ecs::ResMut<NextBeltItemId> next_id, tw::ecs::ResMut<SegmentChangeFeed> feed,
                            DevicesChanged<Splitter> changed,
                            tw::ecs::Query<tw::ecs::Entity, tw::ecs::Mut<Splitter>, const BeltConnections&> turns,
                            tw::ecs::ResMut<SplitterTurns> turned, Waking waking, tw::ecs::Local<DeviceWake> wake);

// A sleeping splitter's output turn: where a visit that found every output full would leave it.
void turn_blocked_splitter(Splitter& splitter, std::size_t outputs);

// A merger's or splitter's buffer as it arrives (a definition record, a loaded game, a peer, the editor link):
// damage that would stop the program later is repaired at once, with a warning. Without an item registry the
// buffer is left for the next insert.
void repair_inserted_merger(tw::ecs::On<tw::ecs::Insert, Merger> ev, tw::ecs::World& world);
void repair_inserted_splitter(tw::ecs::On<tw::ecs::Insert, Splitter> ev, tw::ecs::World& world);

}  // namespace tarn
