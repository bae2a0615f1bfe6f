#pragma once
// Mergers, splitters, lifters and lowerers on the authoritative copy, over the segments found next to their
// connection points. Intake takes an arrived lead item off an input segment's tail; output appends at a head.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core_game/building_management/components.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"

namespace tarn {

class ItemRegistry;

// A segment found next to a connection point. Null members: the entity lacks that component.
struct SegmentRef {
  const RawSegmentTopology* topology = nullptr;
  SegmentTraffic* traffic = nullptr;
  const SegmentSplines* splines = nullptr;
};

// Index in `items` of the lead item (greatest progress, the later of equals) when it has reached the tail mark.
std::optional<std::size_t> arrived_lead_item(const SegmentRef& segment);

// One item per frame from the inputs in turn; an input whose lead does not fit is passed over. `building` names
// the building type in definition-error messages.
bool collect_merger_inputs(Merger& merger, std::span<const std::optional<SegmentRef>> inputs,
                           const ItemRegistry& registry, std::string_view building);
bool collect_splitter_inputs(Splitter& splitter, std::span<const std::optional<SegmentRef>> inputs,
                             const ItemRegistry& registry, std::string_view building);
// One item per frame from the buffer's front onto the first output (merger) or the outputs in turn (splitter,
// whose turn moves on every frame its buffer is not empty). `outputs` empty is a definition error.
bool drive_merger_output(Merger& merger, std::span<const std::optional<SegmentRef>> outputs, NextBeltItemId& ids,
                         std::string_view building, std::string_view segment_name = "?");
bool drive_splitter_outputs(Splitter& splitter, std::span<const std::optional<SegmentRef>> outputs,
                            NextBeltItemId& ids, std::string_view building, std::string_view segment_name = "?");

// The stroke speed a lifter took from its input segment; run-time only, never saved or sent.
struct LifterSpeed {
  std::optional<float> lift_speed;
};

// Takes an arrived item off the sink segment into the lifter when it is Idle and its output buffer is empty.
bool collect_lifter_input(LifterState& lifter, LifterSpeed& speed, const BeltOutputBuffer* output,
                          const std::optional<SegmentRef>& sink_segment);
// Advances the stroke by dt seconds: lift, unload into the output buffer, return. `lifter_name` names it in
// messages: its kind's id and the entity ("lowerer_level_1 5v1").
void drive_lifter_motion(LifterState& lifter, LifterSpeed& speed, BeltOutputBuffer& output, float dt,
                         const ItemRegistry& registry, std::string_view lifter_name);

// ---- item visuals

// Yaw of an item model about the up axis, fixed by its id so that every peer shows it alike; 0 for items with a
// single model variant.
float belt_item_yaw(std::uint64_t id, std::size_t variant_count);
// Which model variant an item shows.
std::size_t belt_item_variant(std::uint64_t id, std::size_t variant_count);
// Item models ride this far above the curve.
inline constexpr float kBeltItemHeight = 0.45f;

}  // namespace tarn
