/*
 * Checks the colours of the global views: how a productivity ratio, a building's measured output
 * and a wire's power grid each turn into a colour. The building colour compares the decayed
 * average with the rate its cycle should reach and sends that ratio through the ramp. Wires look
 * up a grid through the entities at their ends. Input that is missing or unusable must end in red
 * or in the unpowered colour.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core_game/global_view_modes/view_colors.hpp"

namespace tarn {
namespace {

TEST(ProductivityColor, Ramp) {
  struct Case {
    float ratio, r, g;
  };
  // Green holds from 0.8 up and red from 0.2 down. Between 0.5 and 0.2 only the green part falls,
  // so 0.35, halfway, gives 0.4. NaN must come out red too.
  const Case cases[] = {{1.0f, 0, 1},     {1.5f, 0, 1}, {0.8f, 0, 1},  {0.65f, 0.6f, 0.9f}, {0.5f, 1, 0.8f},
                        {0.35f, 1, 0.4f}, {0.2f, 1, 0}, {0.19f, 1, 0}, {-3.0f, 1, 0},       {NAN, 1, 0}};
  for (const auto& c : cases) {
    const glm::vec4 col = productivity_ramp(c.ratio);
    EXPECT_NEAR(col.r, c.r, 1e-5f) << c.ratio;
    EXPECT_NEAR(col.g, c.g, 1e-5f) << c.ratio;
    EXPECT_EQ(col.b, 0.0f);
    EXPECT_EQ(col.a, 1.0f);
  }
}

TEST(ProductivityColor, ExpectedRateAndDecay) {
  const BuildingCycle cycle{0.0f, 2.0f, true, true};  // 30 cycles a minute
  ProductionTelemetry t;
  t.window_secs = 60.0f;
  t.avg_items_per_min = 19.5f;  // 0.65 of 30
  t.last_sample_time_secs = 100.0;
  // One item a cycle makes 30 a minute expected, and 19.5 / 30 = 0.65. The sample is from this
  // very moment, so nothing has decayed.
  glm::vec4 c = productivity_color(&cycle, &t, 1u, 100.0);
  EXPECT_NEAR(c.r, 0.6f, 1e-4f);
  EXPECT_NEAR(c.g, 0.9f, 1e-4f);

  // Idle five minutes with a 60 s window: the average times e^-5.
  EXPECT_NEAR(decayed_items_per_min(t, 400.0), 19.5f * std::exp(-5.0f), 1e-4f);
  // No time has passed, yet the result is exactly zero: a tiny average is cut off instead of
  // lingering.
  t.avg_items_per_min = 0.0001f;
  EXPECT_EQ(decayed_items_per_min(t, 100.0), 0.0f);

  const BuildingCycle no_duration{0.0f, 0.0f, true, true};
  EXPECT_EQ(productivity_color(&no_duration, &t, 1u, 100.0), glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(productivity_color(&cycle, &t, 0u, 100.0), glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(productivity_color(&cycle, &t, std::nullopt, 100.0), glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(productivity_color(nullptr, &t, 1u, 100.0), glm::vec4(1, 0, 0, 1));
}

TEST(WirePowerColor, GridOfFromThenTo) {
  tw::ecs::World w;
  const auto grid = w.spawn(PowerGridMarker{}, PowerGrid{{}, std::nullopt, 100.0f, 100.0f, 0.0f, false}).id();
  const auto node = w.spawn(PowerGridNode{grid, 15, 6}).id();
  const auto machine = w.spawn(PowerConsumer{}).id();
  // This node points at a grid entity that does not exist in the world.
  const auto stale = w.spawn(PowerGridNode{tw::ecs::Entity(999, 3), 15, 6}).id();

  // The machine has no grid node, so the wire takes the grid of its other end.
  EXPECT_EQ(wire_power_color(w, PowerWire{machine, node, true}), kPoweredColor);
  EXPECT_EQ(wire_power_color(w, PowerWire{stale, node, false}), kPoweredColor);
  EXPECT_EQ(wire_power_color(w, PowerWire{machine, stale, true}), kUnpoweredColor);
  w.get_mut<PowerGrid>(grid)->tripped = true;
  EXPECT_EQ(wire_power_color(w, PowerWire{machine, node, true}), kUnpoweredColor);
  // Reset first, so that the missing capacity alone explains the last result.
  w.get_mut<PowerGrid>(grid)->tripped = false;
  w.get_mut<PowerGrid>(grid)->total_capacity_mw = 0.0f;
  EXPECT_EQ(wire_power_color(w, PowerWire{machine, node, true}), kUnpoweredColor);
}

}  // namespace
}  // namespace tarn
