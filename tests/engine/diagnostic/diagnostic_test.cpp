// Measurement series (history bound, moving average, statistics) and the plug-ins that fill them.
#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "diagnostic/diagnostic.hpp"

namespace tw::diagnostic {
namespace {

// The loop puts 130 values into a history of 120, so 1 to 10 fall out and 11 to 130 stay, with a
// mean of 70.5. Before the first add, value() and smoothed() are empty, so callers must test them
// before dereferencing.
TEST(Diagnostic, KeepsTheLatestHistoryAndItsStatistics) {
  Diagnostic d("x", "ms", 120, 2.0 / 121.0);
  EXPECT_FALSE(d.value());
  EXPECT_FALSE(d.smoothed());
  for (int i = 1; i <= 130; ++i) d.add(i, i);
  EXPECT_EQ(d.history_len(), 120u);
  EXPECT_EQ(*d.min(), 11.0) << "the ten oldest dropped out";
  EXPECT_EQ(*d.max(), 130.0);
  EXPECT_DOUBLE_EQ(*d.average(), (11.0 + 130.0) / 2.0);
  EXPECT_EQ(*d.value(), 130.0);
  d.add(131, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(*d.value(), 130.0) << "a non-finite measurement is ignored";
}

// Each step moves the average by (value - average) * factor. From 0, a value of 121 moves it by
// 121 * 2 / 121 = 2; the next 121 moves it by 119 * 2 / 121, to about 3.97.
TEST(Diagnostic, SmoothingWeighsEachValueByItsFactor) {
  Diagnostic d("x", "", 120, 2.0 / 121.0);
  d.add(0, 0.0);
  EXPECT_EQ(*d.smoothed(), 0.0) << "the first value starts the average";
  d.add(1, 121.0);
  EXPECT_DOUBLE_EQ(*d.smoothed(), 2.0);
  d.add(2, 121.0);
  EXPECT_DOUBLE_EQ(*d.smoothed(), 2.0 + (121.0 - 2.0) * 2.0 / 121.0);
}

// Values that dropped out of the history no longer pull the average: after a fast spell and a full window of slow
// values the smoothed value is among the slow ones.
TEST(Diagnostic, SmoothingSpeaksOfTheHistoryOnly) {
  struct Case {
    double before, after;
  };
  for (const Case c : {Case{16.0, 2500.0}, Case{2500.0, 16.0}, Case{1.0, 1.5}}) {
    SCOPED_TRACE(c.before);
    Diagnostic d("x", "ms", 120, 2.0 / 121.0);
    for (int i = 0; i < 500; ++i) d.add(i, c.before);
    // The 120 new values fill the whole window, alternating between after * 1.1 and after, so
    // min() and max() are exactly those two. An average that never forgot would keep
    // (119/121)^120, about 13.5 percent, of the old level: going from 16 to 2500 it would reach
    // only some 2270, below min().
    for (int i = 0; i < 120; ++i) d.add(500 + i, i % 2 ? c.after : c.after * 1.1);
    EXPECT_GE(*d.smoothed(), *d.min());
    EXPECT_LE(*d.smoothed(), *d.max());
  }
}

TEST(DiagnosticsPlugins, FrameTimeRateCountAndEntities) {
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, FrameTimeDiagnosticsPlugin{120, 2.0 / 121.0},
                  EntityCountDiagnosticsPlugin{120});
  for (int i = 0; i < 3; ++i) app.world().spawn_empty();
  // A step of 20 ms means 1000 / 20 = 50 frames per second, and 130 updates are enough to overflow
  // the history of 120.
  for (int i = 0; i < 130; ++i) app.update(std::chrono::milliseconds(20));
  const auto& store = app.world().resource<DiagnosticsStore>();
  const Diagnostic* fps = store.get(kFps);
  const Diagnostic* ms = store.get(kFrameTime);
  ASSERT_TRUE(fps && ms);
  EXPECT_EQ(fps->max_history(), 120u);
  EXPECT_DOUBLE_EQ(fps->smoothing_factor(), 2.0 / 121.0);
  EXPECT_EQ(fps->history_len(), 120u);
  EXPECT_NEAR(*fps->smoothed(), 50.0, 0.01);
  EXPECT_NEAR(*ms->value(), 20.0, 1e-6);
  EXPECT_EQ(ms->suffix(), "ms");
  EXPECT_EQ(*store.get(kFrameCount)->value(), 130.0);
  // A lower bound, since the world may hold entities besides the three spawned here.
  EXPECT_GE(*store.get(kEntityCount)->value(), 3.0);
}

TEST(SystemInformation, UsageFiguresFromTwoReadings) {
  SystemSample a, b;
  a.total_ticks = 1000, a.busy_ticks = 400, a.process_ticks = 50;
  b.total_ticks = 1200, b.busy_ticks = 550, b.process_ticks = 70;
  // Between the readings 200 ticks pass in total, 150 of them busy and 20 in this process, which
  // gives 75 and 10 percent.
  const auto cpu = cpu_usage_between(a, b);
  ASSERT_TRUE(cpu);
  EXPECT_DOUBLE_EQ(cpu->first, 75.0);
  EXPECT_DOUBLE_EQ(cpu->second, 10.0);
  EXPECT_FALSE(cpu_usage_between(a, a)) << "no time between the readings";

  // These figures come from the machine running the test, so only relations between them are
  // checked, not fixed numbers.
  const auto live = read_system_sample();
  ASSERT_TRUE(live);
  EXPECT_GT(live->memory_total_kib, live->memory_available_kib);
  EXPECT_GT(live->process_resident_kib, 0.0);

  app::App app;
  app.add_plugins(app::MinimalPlugins{}, SystemInformationDiagnosticsPlugin{});
  app.update(std::chrono::milliseconds(10));
  const Diagnostic* mem = app.world().resource<DiagnosticsStore>().get(kProcessMemory);
  ASSERT_TRUE(mem && mem->value());
  EXPECT_GT(*mem->value(), 0.0);
  EXPECT_LT(*mem->value(), 100.0);
  EXPECT_EQ(mem->suffix(), "%");
}

}  // namespace
}  // namespace tw::diagnostic
