// The overlay's lines: their texts from the diagnostics and the panel a root gets.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "perf_overlay/perf_overlay.hpp"
#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tw::perf_overlay {
namespace {

namespace d = diagnostic;

// Checks what overlay lines say, first against figures measured by hand, then against a run of
// uneven frames, and last on the entities below a spawned root. The first two go through
// entry_text and a DiagnosticsStore, filled directly in one and by FrameTimeDiagnosticsPlugin in
// the other. The last runs the overlay's plugin in an App and reads the text components after each
// stage.
TEST(PerfOverlay, EntryTextsNameTheFigureAndItsUnit) {
  d::DiagnosticsStore store;
  EXPECT_EQ(entry_text(PerfEntry::Fps, store), "FPS: -");
  store.add(d::Diagnostic(std::string(d::kFrameTime), "ms"));
  store.add(d::Diagnostic(std::string(d::kProcessMemory), "%"));
  store.add(d::Diagnostic(std::string(d::kEntityCount), ""));
  // A diagnostic that is registered but not yet measured shows the same dash as one that is not
  // registered at all.
  EXPECT_EQ(entry_text(PerfEntry::FrameTime, store), "Frame time: -");
  store.measure(d::kFrameTime, 0, 16.0);
  store.measure(d::kFrameTime, 1, 20.0);
  store.measure(d::kProcessMemory, 1, 3.25);
  store.measure(d::kEntityCount, 1, 412);
  EXPECT_EQ(entry_text(PerfEntry::FrameTimeMax, store), "Frame time (max): 20.00 ms");
  EXPECT_EQ(entry_text(PerfEntry::FrameTimeMin, store), "Frame time (min): 16.00 ms");
  EXPECT_EQ(entry_text(PerfEntry::FrameTimeAverage, store), "Frame time (avg): 18.00 ms");
  // 3.25 is exact in binary, so rounding to one decimal is a tie, and it goes to the even digit:
  // 3.2.
  EXPECT_EQ(entry_text(PerfEntry::ProcessMemory, store), "Process memory: 3.2 %");
  EXPECT_EQ(entry_text(PerfEntry::EntityCount, store), "Entity count: 412");
  EXPECT_EQ(standard_entries().size(), 13u);
}

// The number a line shows ("FPS: 32.1" gives 32.1).
double shown(PerfEntry e, const d::DiagnosticsStore& store) {
  const std::string text = entry_text(e, store);
  // stod stops at the unit, so "20.00 ms" gives 20. A line that still shows a dash makes it throw,
  // so there must be measurements first.
  return std::stod(text.substr(text.find(": ") + 2));
}

// Uneven frames, and a slow spell after a fast start: the rates speak of the frames the frame times speak of.
TEST(PerfOverlay, RatesAgreeWithTheFrameTimesOfTheSameWindow) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> runs;  // (frames, milliseconds each), in order
    int repeat = 1;                         // times the runs are played
  };
  const Case cases[] = {
      {"alternating 16 and 640 ms", {{1, 16}, {1, 640}}, 100},
      {"a fast start, then a window of slow frames", {{300, 16}, {130, 2500}}},
      {"a slow spell, then fast again", {{50, 16}, {60, 900}, {80, 16}}},
      {"steady", {{200, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh App per case, so no frame times carry over from the one before.
    app::App app;
    // The second argument is 2 / (120 + 1), the usual smoothing factor for an exponential average
    // over 120 samples. The 130 slow frames of the second case outnumber those 120.
    app.add_plugins(app::MinimalPlugins{}, d::FrameTimeDiagnosticsPlugin{120, 2.0 / 121.0});
    for (int round = 0; round < c.repeat; ++round)
      for (auto [frames, ms] : c.runs)
        for (int i = 0; i < frames; ++i) app.update(std::chrono::milliseconds(ms));
    const auto& store = app.world().resource<d::DiagnosticsStore>();
    const double fps = shown(PerfEntry::Fps, store), fps_min = shown(PerfEntry::FpsMin, store),
                 fps_max = shown(PerfEntry::FpsMax, store), ms = shown(PerfEntry::FrameTime, store),
                 ms_min = shown(PerfEntry::FrameTimeMin, store), ms_max = shown(PerfEntry::FrameTimeMax, store);
    EXPECT_LE(fps_min, fps);
    EXPECT_LE(fps, fps_max);
    EXPECT_LE(ms_min, ms);
    EXPECT_LE(ms, ms_max);
    // Within the rounding of the shown figures: a tenth of a frame per second, a hundredth of a millisecond.
    EXPECT_NEAR(fps, 1000.0 / ms, 0.06 + 5.0 / (ms * ms));
    // The highest rate belongs to the shortest frame. A frame time is off by up to 0.005 ms, which
    // moves 1000 / ms by about 5 / ms²; 0.06 covers the rate's own rounding of 0.05. At 20 ms the
    // tolerance is 0.06 + 5 / 400 = 0.0725.
    EXPECT_NEAR(fps_max, 1000.0 / ms_min, 0.06 + 5.0 / (ms_min * ms_min));
    EXPECT_NEAR(fps_min, 1000.0 / ms_max, 0.06 + 5.0 / (ms_max * ms_max));
  }
}

TEST(PerfOverlay, ARootGetsItsPanelAndOneLivelyLinePerEntry) {
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, d::FrameTimeDiagnosticsPlugin{}, PerfOverlayPlugin{});
  const ecs::Entity root = app.world().spawn(PerfOverlayRoot{{PerfEntry::Fps, PerfEntry::FrameCount}}).id();
  app.update(std::chrono::milliseconds(20));
  app.update(std::chrono::milliseconds(20));
  auto& w = app.world();
  EXPECT_TRUE(w.has<ui::Node>(root));
  const auto* children = w.get<ecs::Children>(root);
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 2u);
  // Children come in the order of the root's entries, so index 0 is Fps and index 1 FrameCount.
  EXPECT_EQ(w.get<PerfOverlayLine>((*children)[0])->entry, PerfEntry::Fps);
  // Both frames took 20 ms, and 1000 / 20 = 50.
  EXPECT_EQ(w.get<ui::Text>((*children)[0])->value, "FPS: 50.0");
  EXPECT_EQ(w.get<ui::Text>((*children)[1])->value, "Frame count: 2");
  app.update(std::chrono::milliseconds(20));
  EXPECT_EQ(w.get<ui::Text>((*children)[1])->value, "Frame count: 3") << "the lines follow the figures";
}

}  // namespace
}  // namespace tw::perf_overlay
