#pragma once
// What the logistics devices (mergers, splitters, lifters, lowerers) share on the authoritative copy: the
// segments found next to their connection points and the arrived lead item that intake takes off a tail; the
// lifters' operations and the item models' look.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core_game/item_logistics/components/logistics_components.hpp"
#include "core_game/item_logistics/logistics_networks/network_operations.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "ecs/query_slots.hpp"

namespace tarn {

class ItemRegistry;

// A segment found next to a connection point. Null members: the entity lacks that component.
struct SegmentRef {
  const RawSegmentTopology* topology = nullptr;
  SegmentTraffic* traffic = nullptr;
  const SegmentSplines* splines = nullptr;
};

// True when the segment was found with all three of its records.
bool segment_complete(const std::optional<SegmentRef>& segment);

// Index in `items` of the lead item (greatest progress, the later of equals) when it has reached the tail mark.
// Inline: every intake of a merger or splitter asks, and the answer is then built in registers.
inline std::optional<std::size_t> arrived_lead_item(const SegmentRef& segment) {
  if (!segment.topology || !segment.traffic || !segment.splines) return std::nullopt;
  const auto& items = segment.traffic->items;
  if (items.empty()) return std::nullopt;
  const float mark = lead_limit(segment_length(*segment.splines));
  std::size_t lead = 0;
  for (std::size_t i = 1; i < items.size(); ++i)
    if (items[i].progress >= items[lead].progress) lead = i;
  if (!(items[lead].progress + 0.001f >= mark)) return std::nullopt;
  return lead;
}

// The stroke speed a lifter took from its input segment, and where intake last found that segment's records
// (tw::ecs::SlotLookup); run-time only, never saved or sent.
struct LifterSpeed {
  std::optional<float> lift_speed;
  tw::ecs::Slots<3> segment_slots;
};

// Takes an arrived item off the sink segment into the lifter when it is Idle and its output buffer is empty.
bool take_lifter_input(LifterState& lifter, LifterSpeed& speed, const BeltOutputBuffer* output,
                       const std::optional<SegmentRef>& sink_segment);
// Advances the stroke by dt seconds: lift, unload into the output buffer, return. `lifter_name` names it in
// messages: its kind's id and the entity ("lowerer_level_1 5v1").
void advance_lifter_stroke(LifterState& lifter, LifterSpeed& speed, BeltOutputBuffer& output, float dt,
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
