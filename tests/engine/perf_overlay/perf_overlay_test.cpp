// The overlay's lines: their texts from the diagnostics and the panel a root gets.
#include <gtest/gtest.h>

#include "perf_overlay/perf_overlay.hpp"
#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tw::perf_overlay {
namespace {

namespace d = diagnostic;

TEST(PerfOverlay, EntryTextsNameTheFigureAndItsUnit) {
  d::DiagnosticsStore store;
  EXPECT_EQ(entry_text(PerfEntry::Fps, store), "FPS: -");
  store.add(d::Diagnostic(std::string(d::kFrameTime), "ms"));
  store.add(d::Diagnostic(std::string(d::kProcessMemory), "%"));
  store.add(d::Diagnostic(std::string(d::kEntityCount), ""));
  EXPECT_EQ(entry_text(PerfEntry::FrameTime, store), "Frame time: -");
  store.measure(d::kFrameTime, 0, 16.0);
  store.measure(d::kFrameTime, 1, 20.0);
  store.measure(d::kProcessMemory, 1, 3.25);
  store.measure(d::kEntityCount, 1, 412);
  EXPECT_EQ(entry_text(PerfEntry::FrameTimeMax, store), "Frame time (max): 20.00 ms");
  EXPECT_EQ(entry_text(PerfEntry::FrameTimeMin, store), "Frame time (min): 16.00 ms");
  EXPECT_EQ(entry_text(PerfEntry::FrameTimeAverage, store), "Frame time (avg): 18.00 ms");
  EXPECT_EQ(entry_text(PerfEntry::ProcessMemory, store), "Process memory: 3.2 %");
  EXPECT_EQ(entry_text(PerfEntry::EntityCount, store), "Entity count: 412");
  EXPECT_EQ(standard_entries().size(), 13u);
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
  EXPECT_EQ(w.get<PerfOverlayLine>((*children)[0])->entry, PerfEntry::Fps);
  EXPECT_EQ(w.get<ui::Text>((*children)[0])->value, "FPS: 50.0");
  EXPECT_EQ(w.get<ui::Text>((*children)[1])->value, "Frame count: 2");
  app.update(std::chrono::milliseconds(20));
  EXPECT_EQ(w.get<ui::Text>((*children)[1])->value, "Frame count: 3") << "the lines follow the figures";
}

}  // namespace
}  // namespace tw::perf_overlay
