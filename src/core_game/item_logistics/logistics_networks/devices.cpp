/*
 * Runs the lifter's cycle and picks how belt items look. Intake moves one arrived item from a
 * segment into an idle lifter and sets the stroke speed; later calls to the stroke function raise
 * it, empty it into the output buffer and bring it back to Idle, where intake can succeed again.
 * The lifter's stage links the two, and each call handles one stage, so a change takes effect on
 * the next call. The look of an item depends only on its id and the variant count.
 */
#include "core_game/item_logistics/logistics_networks/devices.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/logistics_networks/network_operations.hpp"
#include "core_game/panic.hpp"

namespace tarn {
namespace {}  // namespace

bool segment_complete(const std::optional<SegmentRef>& s) { return s && s->topology && s->traffic && s->splines; }

bool take_lifter_input(LifterState& lifter, LifterSpeed& speed, const BeltOutputBuffer* output,
                       const std::optional<SegmentRef>& sink_segment) {
  if (!sink_segment || lifter.stage != LifterStage::Idle) return false;
  // A null buffer counts as empty here.
  if (output && output->quantity != 0) return false;
  if (!segment_complete(sink_segment)) return false;
  auto& items = sink_segment->traffic->items;
  if (items.empty()) return false;
  const float threshold = arrival_threshold(segment_length(*sink_segment->splines));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Takes the first item in list order that is past the threshold, not necessarily the furthest
    // one.
    if (!(items[i].progress >= threshold)) continue;
    // Copied out before the erase, which invalidates the reference to the element.
    lifter.carried = ItemStack{items[i].item, 1};
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    lifter.stage = LifterStage::Lifting;
    lifter.progress = 0.0f;
    lifter.time_in_stage = 0.0f;
    // Belt speed per minute, doubled and turned into per second: 60 gives 2.0, so the 0.9 stroke
    // takes 0.45 s.
    speed.lift_speed = std::max(sink_segment->topology->speed_per_minute * 2.0f / 60.0f, 0.1f);
    return true;
  }
  return false;
}

void advance_lifter_stroke(LifterState& lifter, LifterSpeed& speed, BeltOutputBuffer& output, float dt,
                           const ItemRegistry& registry, std::string_view lifter_name) {
  constexpr float kMinSpeed = 0.1f;
  constexpr float kStroke = 0.9f;
  // An unset speed falls back to the minimum, so a lifter caught mid-stroke without one still
  // moves, taking about 9 s per stroke.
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
        spdlog::warn("{}: unloading without carried stack; returning empty", lifter_name);
        lifter.stage = LifterStage::Returning;
        lifter.time_in_stage = 0.0f;
        break;
      }
      const auto rest = insert_item_stack(output, lifter.carried->quantity, lifter.carried->item, registry);
      // What did not fit stays carried and the stage stays Unloading, so the next call tries
      // again.
      lifter.carried = rest;
      if (!rest) {
        lifter.stage = LifterStage::Returning;
        lifter.time_in_stage = 0.0f;
      }
      break;
    }
    case LifterStage::Returning:
      // Tested before moving, so the call that brings progress to 0 still ends in Returning and
      // the next one goes Idle.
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
  // Unsigned arithmetic wraps, so the result is the same on every peer. The top 32 bits divided by
  // 2^32 give a fraction in [0, 1), and 0.25 means a quarter turn.
  const std::uint64_t mixed = id * 6364136223846793005ULL + 1442695040888963407ULL;
  const double r = static_cast<double>(mixed >> 32) / 4294967296.0;
  return static_cast<float>(2.0 * std::numbers::pi * r);
}

std::size_t belt_item_variant(std::uint64_t id, std::size_t variant_count) {
  // The zero case avoids a modulo by zero; id 7 with 3 variants shows variant 1.
  return variant_count == 0 ? 0 : static_cast<std::size_t>(id % variant_count);
}

}  // namespace tarn
