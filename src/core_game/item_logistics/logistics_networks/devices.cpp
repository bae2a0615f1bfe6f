#include "core_game/item_logistics/logistics_networks/devices.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core_game/item_logistics/buffers.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/logistics_networks/network_operations.hpp"
#include "core_game/panic.hpp"

namespace tarn {
namespace {

bool complete(const std::optional<SegmentRef>& s) { return s && s->topology && s->traffic && s->splines; }

// Takes the arrived lead item of `input` into the buffer when it fits.
bool take_into_buffer(LogisticsBuffer& buffer, const std::optional<SegmentRef>& input, const ItemRegistry& registry) {
  if (!complete(input)) return false;
  const auto lead = arrived_lead_item(*input);
  if (!lead) return false;
  auto& items = input->traffic->items;
  const ItemType kind = items[*lead].item;
  if (!inventory_has_room_for(buffer.inventory, kind, registry)) return false;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(*lead));
  logistics_buffer_push(buffer, kind, registry);
  return true;
}

// Appends the buffer's front item at the head of `out` when the segment has room.
bool give_from_buffer(LogisticsBuffer& buffer, ItemType front, const SegmentRef& out, NextBeltItemId& ids) {
  if (out.traffic->items.size() >= out.topology->path.size()) return false;
  out.traffic->items.push_back(BeltItem{ids.take(), front, 0.0f, out.topology->speed_per_minute / 60.0f});
  logistics_buffer_pop_front(buffer);
  return true;
}

}  // namespace

std::optional<std::size_t> arrived_lead_item(const SegmentRef& segment) {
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

bool collect_merger_inputs(Merger& merger, std::span<const std::optional<SegmentRef>> inputs,
                           const ItemRegistry& registry, std::string_view building) {
  const std::size_t n = inputs.size();
  if (n == 0) panic(fmt::format("{}: merger missing input connections", building));
  const std::size_t k0 = merger.next_input_index.value % n;
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t k = (k0 + t) % n;
    if (take_into_buffer(merger.buffer, inputs[k], registry)) {
      merger.next_input_index = (k + 1) % n;
      return true;
    }
  }
  return false;
}

bool collect_splitter_inputs(Splitter& splitter, std::span<const std::optional<SegmentRef>> inputs,
                             const ItemRegistry& registry, std::string_view building) {
  if (inputs.empty()) panic(fmt::format("{}: splitter is missing an input connection", building));
  return take_into_buffer(splitter.buffer, inputs[0], registry);
}

bool drive_merger_output(Merger& merger, std::span<const std::optional<SegmentRef>> outputs, NextBeltItemId& ids,
                         std::string_view building, std::string_view segment_name) {
  const auto front = logistics_buffer_front(merger.buffer);
  if (!front) return false;
  if (outputs.empty()) panic(fmt::format("{}: merger missing output connection", building));
  const auto& out = outputs[0];
  if (!out) return false;
  if (!out->topology || !out->traffic)
    panic(fmt::format("{}: merger output segment {} missing topology", building, segment_name));
  return give_from_buffer(merger.buffer, *front, *out, ids);
}

bool drive_splitter_outputs(Splitter& splitter, std::span<const std::optional<SegmentRef>> outputs,
                            NextBeltItemId& ids, std::string_view building, std::string_view segment_name) {
  if (splitter.buffer.fifo.empty()) return false;
  const std::size_t n = outputs.size();
  if (n == 0) panic(fmt::format("{}: splitter is missing output connections", building));
  const ItemType front = *logistics_buffer_front(splitter.buffer);
  const std::size_t s = splitter.next_output_index.value % n;
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t k = (s + t) % n;
    const auto& out = outputs[k];
    if (!out) continue;
    if (!out->topology || !out->traffic)
      panic(fmt::format("{}: splitter output connected to segment {} missing topology", building, segment_name));
    if (give_from_buffer(splitter.buffer, front, *out, ids)) {
      splitter.next_output_index = (k + 1) % n;
      return true;
    }
  }
  splitter.next_output_index = (s + 1) % n;
  return false;
}

bool collect_lifter_input(LifterState& lifter, LifterSpeed& speed, const BeltOutputBuffer* output,
                          const std::optional<SegmentRef>& sink_segment) {
  if (!sink_segment || lifter.stage != LifterStage::Idle) return false;
  if (output && output->quantity != 0) return false;
  if (!complete(sink_segment)) return false;
  auto& items = sink_segment->traffic->items;
  if (items.empty()) return false;
  const float threshold = arrival_threshold(segment_length(*sink_segment->splines));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!(items[i].progress >= threshold)) continue;
    lifter.carried = ItemStack{items[i].item, 1};
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    lifter.stage = LifterStage::Lifting;
    lifter.progress = 0.0f;
    lifter.time_in_stage = 0.0f;
    speed.lift_speed = std::max(sink_segment->topology->speed_per_minute * 2.0f / 60.0f, 0.1f);
    return true;
  }
  return false;
}

void drive_lifter_motion(LifterState& lifter, LifterSpeed& speed, BeltOutputBuffer& output, float dt,
                         const ItemRegistry& registry, std::string_view lifter_name) {
  constexpr float kMinSpeed = 0.1f;
  constexpr float kStroke = 0.9f;
  const float v = speed.lift_speed ? std::max(*speed.lift_speed, kMinSpeed) : kMinSpeed;
  lifter.time_in_stage += dt;
  switch (lifter.stage) {
    case LifterStage::Idle:
      lifter.progress = 0.0f;
      speed.lift_speed.reset();
      break;
    case LifterStage::Loading:
      break;
    case LifterStage::Lifting:
      lifter.progress = std::clamp(lifter.progress + dt * v / kStroke, 0.0f, 1.0f);
      if (lifter.progress >= 0.999f) {
        lifter.progress = 1.0f;
        lifter.stage = LifterStage::Unloading;
        lifter.time_in_stage = 0.0f;
      }
      break;
    case LifterStage::Unloading: {
      if (!lifter.carried) {
        // Only a damaged save or peer gets here; the stroke goes back empty rather than stopping the game.
        spdlog::warn("lifter_level_1 {}: unloading without carried stack; returning empty", lifter_name);
        lifter.stage = LifterStage::Returning;
        lifter.time_in_stage = 0.0f;
        break;
      }
      const auto rest = insert_item_stack(output, lifter.carried->quantity, lifter.carried->item, registry);
      lifter.carried = rest;
      if (!rest) {
        lifter.stage = LifterStage::Returning;
        lifter.time_in_stage = 0.0f;
      }
      break;
    }
    case LifterStage::Returning:
      if (lifter.progress <= 0.001f) {
        lifter.progress = 0.0f;
        lifter.stage = LifterStage::Idle;
        speed.lift_speed.reset();
        lifter.time_in_stage = 0.0f;
      } else {
        lifter.progress = std::clamp(lifter.progress - dt * v / kStroke, 0.0f, 1.0f);
      }
      break;
  }
}

float belt_item_yaw(std::uint64_t id, std::size_t variant_count) {
  if (variant_count < 2) return 0.0f;
  const std::uint64_t mixed = id * 6364136223846793005ULL + 1442695040888963407ULL;
  const double r = static_cast<double>(mixed >> 32) / 4294967296.0;
  return static_cast<float>(2.0 * std::numbers::pi * r);
}

std::size_t belt_item_variant(std::uint64_t id, std::size_t variant_count) {
  return variant_count == 0 ? 0 : static_cast<std::size_t>(id % variant_count);
}

}  // namespace tarn
