/*
 * Moves items along a segment, lets them in from a source's buffer and out to a sink's, and tells
 * when a full segment has come to rest. The item list runs from the furthest item to the newest,
 * so pushes append at the back and pulls search from the front. The sum of progress that a move
 * returns can be passed on to the motion flag, which saves adding it up again.
 */
#include "core_game/item_logistics/logistics_networks/network_operations.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"

namespace tarn {
namespace {

// Minimum and maximum that ignore a NaN operand, inlined (the library forms are calls without fast-math).
inline float min_num(float a, float b) { return (a < b || b != b) ? a : b; }
// If b is NaN the second test returns a; if a is NaN both tests fail and b is returned.
inline float max_num(float a, float b) { return (a > b || b != b) ? a : b; }

}  // namespace

bool move_segment_items(std::string_view segment, SegmentTraffic& traffic, const SegmentSplines& splines, float dt,
                        float* sum, bool sorted) {
  const float length = segment_length(splines);
  // Written as a negated comparison so that a NaN length panics too.
  if (splines.pieces().empty() || !(length > 0.0f)) panic(fmt::format("Segment {}: has no spline length", segment));
  auto& items = traffic.items;
  // Set before the early return, so the caller gets a valid sum for an empty segment.
  if (sum) *sum = 0.0f;
  if (items.empty()) return false;
  const float limit = lead_limit(length);
  // Nearly sorted every frame: an insertion sort is linear then, and stable. A re-sort counts as a change.
  bool moved = false;
  for (std::size_t i = 1; !sorted && i < items.size(); ++i) {
    // Strictly greater, so items with equal progress keep their order.
    if (!(items[i].progress > items[i - 1].progress)) continue;
    moved = true;
    BeltItem moving = items[i];
    std::size_t j = i;
    while (j > 0 && moving.progress > items[j - 1].progress) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = moving;
  }
  // The sum is progress_sum's, added up in the same order while the stepped values are at hand.
  float total = 0.0f;
  float prev = max_num(0.0f, min_num(items[0].progress + dt * items[0].speed, limit));
  moved |= prev != items[0].progress;
  items[0].progress = prev;
  total += prev;
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Uses the already stepped value of the item ahead to keep a gap of 1, which can even push an
    // item back. With limit 5 and a step of 0.5, items at 4.8 and 4.2 go to 5.0 and 4.0. The gap
    // may shrink only at 0, where progress is clamped.
    const float p = max_num(0.0f, min_num(min_num(items[i].progress + dt * items[i].speed, limit), prev - 1.0f));
    moved |= p != items[i].progress;
    items[i].progress = p;
    total += p;
    prev = p;
  }
  if (sum) *sum = total;
  return moved;
}

bool push_from_source(BeltOutputBuffer& buffer, const RawSegmentTopology& topology, const SegmentSplines& splines,
                      SegmentTraffic& traffic, NextBeltItemId& next_id, bool lifter_source, BuildingCycle* cycle) {
  if (buffer.quantity == 0 || !buffer.item_type) return false;
  // One item per belt is the capacity. An id is taken only after both checks pass, so a refused
  // push uses none.
  if (traffic.items.size() >= topology.path.size()) return false;
  BeltItem item{next_id.take(), *buffer.item_type, 0.0f, topology.speed_per_minute / 60.0f};
  // More spline pieces than belts means there is a lead-in piece; a lifter's item starts at its
  // end instead of travelling it.
  if (lifter_source && splines.pieces().size() > topology.path.size()) item.progress = splines.pieces().front().length;
  traffic.items.push_back(item);
  // Clearing the kind with the last item lets the buffer take another kind next.
  if (--buffer.quantity == 0) buffer.item_type.reset();
  if (cycle && cycle->has_cycle && !cycle->active) cycle->active = true;
  return true;
}

bool pull_into_sink(std::string_view sink, ItemType wanted, BeltInputBuffer& buffer, const RawSegmentTopology& topology,
                    const SegmentSplines& splines, SegmentTraffic& traffic, bool segment_is_fed,
                    const ItemRegistry& registry) {
  const std::uint32_t size = stack_size_of(registry, wanted);
  // A buffer with another kind or a full stack refuses here, which is why failing to insert one
  // item below is a panic.
  if (buffer.item_type && (*buffer.item_type != wanted || buffer.quantity >= size)) return false;
  // A fed segment gives up items only when full: with 4 belts and 3 items the sink waits. An unfed
  // one drains at any count.
  if (segment_is_fed && traffic.items.size() < topology.path.size()) return false;
  const float threshold = arrival_threshold(segment_length(splines));
  auto& items = traffic.items;
  if (items.empty()) return false;
  const bool trace = spdlog::should_log(spdlog::level::trace);
  if (trace)
    spdlog::trace("SERVER sink_pull: segment {}, items={}, capacity={}, looking for {}", sink, items.size(),
                  topology.path.size(), item_type_name(wanted));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (trace)
      spdlog::trace("  item[{}]: {} progress={:.3} (need >= {:.3})", i, item_type_name(items[i].item),
                    items[i].progress, threshold);
    // Items of another kind are passed over, so a wanted one behind them can still be taken once
    // it reaches the threshold. At most one is taken per call.
    if (items[i].item != wanted || !(items[i].progress >= threshold)) continue;
    if (trace) spdlog::trace("SERVER sink_pull: FOUND item at idx={}, removing", i);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    if (auto left = insert_item_stack(buffer, 1, wanted, registry))
      panic(fmt::format("{}: belt sink overflowed input buffer when inserting {} {} (leftover {})", sink, 1,
                        item_type_id(wanted), left->quantity));
    return true;
  }
  return false;
}

float progress_sum(const BeltItems& items) {
  float s = 0.0f;
  for (const BeltItem& i : items) s += i.progress;
  return s;
}

bool update_motion_flag(const RawSegmentTopology& topology, const SegmentTraffic& traffic,
                        std::optional<SegmentProgressSum>& sum, SegmentFullAndStopped& flag) {
  return update_motion_flag(topology, traffic, progress_sum(traffic.items), sum, flag);
}

bool update_motion_flag(const RawSegmentTopology& topology, const SegmentTraffic& traffic, float items_sum,
                        std::optional<SegmentProgressSum>& sum, SegmentFullAndStopped& flag) {
  // The first call compares the sum with itself, so a full segment is flagged at once. Later, four
  // items on four belts going from 10.0 to 10.5 clear the flag, and staying at 10.5 sets it.
  const float previous = sum ? sum->value : items_sum;
  flag.value = traffic.items.size() >= topology.path.size() && !(items_sum > previous + 0.00001f);
  sum = SegmentProgressSum{items_sum};
  return flag.value;
}

}  // namespace tarn
