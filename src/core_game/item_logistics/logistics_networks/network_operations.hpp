#pragma once
// Item transfer and motion on one segment, on the authoritative copy: a source pushes one item onto the head,
// a sink pulls one arrived item off the tail, and motion advances every item with a spacing of one belt.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_game/building_management/components.hpp"
#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"

namespace tarn {

class ItemRegistry;

// The sum of the piece lengths. Inline, as the two below: every device and sink visit asks.
inline float segment_length(const SegmentSplines& splines) { return splines.length(); }
// Where the lead item halts: half a unit before the end.
inline float lead_limit(float length) { return length < 0.5f ? 0.0f : length - 0.5f; }
// Progress an item must reach to be taken by a sink.
inline float arrival_threshold(float length) { return length < 0.5f ? -0.001f : (length - 0.5f) - 0.001f; }

// Advances the items by dt seconds; leaves them sorted lead first, spaced at least 1.0 apart, within [0, L - 0.5].
// A segment without length stops the program. Returns whether an item's progress changed or the items were re-sorted.
// `sum`, when given, receives progress_sum of the items as they are left. `sorted`: nothing wrote the items since
// a step left them, so they need no re-sort and none is looked for.
bool move_segment_items(std::string_view segment, SegmentTraffic& traffic, const SegmentSplines& splines, float dt,
                        float* sum = nullptr, bool sorted = false);

// Pushes one item of a source's output buffer onto the head of its segment. `lifter_source`: the source is a
// lifter or lowerer, whose items start at the head belt's entry edge when the segment has a lead-in piece.
// A stalled machine (cycle set, not active) is restarted. Returns whether an item moved.
bool push_from_source(BeltOutputBuffer& buffer, const RawSegmentTopology& topology, const SegmentSplines& splines,
                      SegmentTraffic& traffic, NextBeltItemId& next_id, bool lifter_source, BuildingCycle* cycle);

// Pulls one arrived item of `wanted` off a segment into a sink's input buffer. A fed segment (one that some
// LogisticsSource names) gives items only while full. Returns whether an item moved.
bool pull_into_sink(std::string_view sink, ItemType wanted, BeltInputBuffer& buffer, const RawSegmentTopology& topology,
                    const SegmentSplines& splines, SegmentTraffic& traffic, bool segment_is_fed,
                    const ItemRegistry& registry);

// The items' progress added up in list order.
float progress_sum(const BeltItems& items);

// Full-and-stopped: as many items as belts and the progress sum did not grow. Updates the stored sum; a missing
// sum starts at the current one.
bool update_motion_flag(const RawSegmentTopology& topology, const SegmentTraffic& traffic,
                        std::optional<SegmentProgressSum>& sum, SegmentFullAndStopped& flag);
// The same with the items' progress_sum already known.
bool update_motion_flag(const RawSegmentTopology& topology, const SegmentTraffic& traffic, float items_sum,
                        std::optional<SegmentProgressSum>& sum, SegmentFullAndStopped& flag);

}  // namespace tarn
