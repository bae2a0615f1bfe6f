/*
 * Works out the display colours for building productivity and for power wires. Productivity goes
 * from a decayed measured rate, through its ratio to the expected rate, to a red-to-green ramp;
 * wires take their colour from the grid at either end.
 */
#include "core_game/global_view_modes/view_colors.hpp"

#include <algorithm>
#include <cmath>

namespace tarn {

namespace {
constexpr float kEpsilon = 1.1920929e-7f;
}

float decayed_items_per_min(const ProductionTelemetry& t, double now_secs) {
  if (t.avg_items_per_min > 0.0f && t.last_sample_time_secs > 0.0) {
    // A clock behind the last sample counts as no time passed, so the rate can't grow.
    const double elapsed = std::max(now_secs - t.last_sample_time_secs, 0.0);
    const float window = std::isnan(t.window_secs) ? kEpsilon : std::max(t.window_secs, kEpsilon);
    // With an average of 10, a window of 60 s and 60 s elapsed, this gives 10 / e, about 3.68.
    const float rate = float(double(t.avg_items_per_min) * std::exp(-elapsed / double(window)));
    return rate < 0.001f ? 0.0f : rate;
  }
  if (std::isnan(t.avg_items_per_min)) return 0.0f;
  return std::max(t.avg_items_per_min, 0.0f);
}

glm::vec4 productivity_ramp(float ratio) {
  // Written as a negated test so that NaN also becomes 0.
  if (!(ratio > 0.0f)) ratio = 0.0f;
  float r = 1.0f, g = 0.0f;
  if (ratio > 1.0f || ratio >= 0.8f) {
    r = 0.0f;
    g = 1.0f;
  } else if (ratio >= 0.5f) {
    // A ratio of 0.65 gives t = 0.5, so red 0.6 and green 0.9.
    const float t = (ratio - 0.5f) / 0.3f;
    r = 1.0f - 0.8f * t;
    g = 0.8f + 0.2f * t;
  } else if (ratio >= 0.2f) {
    g = (ratio - 0.2f) / 0.3f * 0.8f;
  }
  return {r, g, 0.0f, 1.0f};
}

glm::vec4 productivity_color(const BuildingCycle* cycle, const ProductionTelemetry* telemetry,
                             std::optional<std::uint32_t> first_output_amount, double now_secs) {
  const glm::vec4 red{1.0f, 0.0f, 0.0f, 1.0f};
  if (!cycle || !cycle->has_cycle || !first_output_amount) return red;
  const float d = cycle->cycle_duration_secs;
  if (!(d > kEpsilon)) return red;
  // A cycle of 30 s with 2 items expects 4 per minute; a measured 2 gives the ratio 0.5.
  const float expected = 60.0f / d * float(*first_output_amount);
  if (!(expected > kEpsilon)) return red;
  const float rate = telemetry ? decayed_items_per_min(*telemetry, now_secs) : 0.0f;
  return productivity_ramp(rate / expected);
}

glm::vec4 wire_power_color(const tw::ecs::World& world, const PowerWire& wire) {
  auto grid_through = [&](tw::ecs::Entity e) -> const PowerGrid* {
    if (!world.contains(e)) return nullptr;
    const auto* node = world.get<PowerGridNode>(e);
    if (!node || !node->grid_id || !world.contains(*node->grid_id)) return nullptr;
    if (!world.has<PowerGridMarker>(*node->grid_id)) return nullptr;
    return world.get<PowerGrid>(*node->grid_id);
  };
  // The first end with a usable grid decides; the other end is asked only when it has none.
  const PowerGrid* g = grid_through(wire.from);
  if (!g) g = grid_through(wire.to);
  if (!g) return kUnpoweredColor;
  return (!g->tripped && g->total_capacity_mw != 0.0f) ? kPoweredColor : kUnpoweredColor;
}

glm::vec4 srgb_to_linear(glm::vec4 c) {
  auto ch = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

}  // namespace tarn
