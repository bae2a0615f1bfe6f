/*
 * Checks how graphics and UI scale settings turn into concrete values: a window description, a
 * frame time and a scale factor. The scale is covered in steps: a window size picks an automatic
 * preset, the pair of presets resolves to a factor, the factor shrinks to fit the viewport, and
 * the result is stored only when it really differs. The resize test keeps one settings record and
 * one scale across its calls, so their order matters there.
 */
#include "settings/apply.hpp"

#include <gtest/gtest.h>

using namespace tarn;

TEST(WindowSetup, FromTheGraphicsSettings) {
  Graphics g;
  g.window_resizable = true;
  g.window_decorations = false;
  g.vsync = VSyncSetting::Off;
  g.monitor.value = MonitorIndex{2};
  // The two numbers are the native size, used because the resolution is left at its default.
  // Decorations are expected on although the record turns them off.
  WindowSetup w = window_setup_from_settings(g, 2560, 1440);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.decorations);
  EXPECT_EQ(w.present_mode, PresentMode::AutoNoVsync);
  EXPECT_EQ(w.title, "Tarnwright");
  EXPECT_EQ(w.width, 2560u);
  EXPECT_EQ(w.height, 1440u);
  EXPECT_EQ(w.scale_factor_override, 1.0f);
  EXPECT_EQ(w.mode, WindowMode::borderless(MonitorSelection::at(2)));

  g.monitor = MonitorSetting{};
  g.vsync = VSyncSetting::On;
  EXPECT_EQ(window_setup_from_settings(g, 800, 600).mode, WindowMode::borderless(MonitorSelection::primary()));
  EXPECT_EQ(window_setup_from_settings(g, 800, 600).present_mode, PresentMode::AutoVsync);

  g.window_mode = WindowMode::windowed();
  // A fixed resolution wins over the size passed in: 1600 by 900, not 2560 by 1440.
  g.resolution.value = ResolutionFixed{1600, 900};
  w = window_setup_from_settings(g, 2560, 1440);
  EXPECT_EQ(w.mode, WindowMode::windowed());
  EXPECT_EQ(w.width, 1600u);
  EXPECT_EQ(w.height, 900u);
}

// One zero side discards both: 1920 by 0 gives 1280 by 720, not 1920 by 720.
TEST(WindowSetup, ZeroSizesFallBackTo1280x720) {
  Graphics g;
  for (auto [w, h] : {std::pair{0u, 0u}, std::pair{1920u, 0u}}) {
    const WindowSetup s = window_setup_from_settings(g, w, h);
    EXPECT_EQ(s.width, 1280u);
    EXPECT_EQ(s.height, 720u);
  }
  // A fixed size with a zero side goes straight to 1280 by 720 and does not borrow the usable 1920
  // by 1080 passed in. The mode is still the borderless default, so a fixed resolution counts
  // there too.
  g.resolution.value = ResolutionFixed{0, 1080};
  const WindowSetup s = window_setup_from_settings(g, 1920, 1080);
  EXPECT_EQ(s.width, 1280u);
  EXPECT_EQ(s.height, 720u);
}

// The time is one second divided by the limit, rounded to the nearest nanosecond: 60 gives
// 16666666.67 and rounds up, 144 gives 6944444.44 and rounds down. Truncating would break the
// first case, rounding up the second.
TEST(FramePacer, FrameTimeFromTheLimit) {
  EXPECT_EQ(frame_time_from_settings(FrameLimitSetting{}), std::nullopt);
  EXPECT_EQ(frame_time_from_settings({FrameLimitCapped{60}}), std::chrono::nanoseconds(16666667));
  EXPECT_EQ(frame_time_from_settings({FrameLimitCapped{144}}), std::chrono::nanoseconds(6944444));
  EXPECT_EQ(frame_time_from_settings({FrameLimitCapped{1}}), std::chrono::nanoseconds(1000000000));
  EXPECT_EQ(frame_time_from_settings({FrameLimitCapped{0}}), std::nullopt);  // no frame time: limiter off
}

// The second preset counts only while the first is Auto. Auto in both yields no factor at all,
// rather than a default of 1.
TEST(UiScale, PresetFactors) {
  struct Case {
    UiScalePreset preset, auto_preset;
    std::optional<float> factor;
  };
  const std::vector<Case> cases = {
      {UiScalePreset::Percent150, UiScalePreset::Percent200, 1.5f},
      {UiScalePreset::Percent100, UiScalePreset::Auto, 1.0f},
      {UiScalePreset::Auto, UiScalePreset::Percent125, 1.25f},
      {UiScalePreset::Auto, UiScalePreset::Percent200, 2.0f},
      {UiScalePreset::Auto, UiScalePreset::Auto, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_ui_scale({c.preset, c.auto_preset}), c.factor);
}

TEST(UiScale, AutoPresetTable) {
  struct Case {
    std::uint32_t w, h;
    UiScalePreset expect;
  };
  // The rows pin the edges between size classes: one more line than 1280 by 800 already moves to
  // 125 percent, and 2560 by 1440 and 2560 by 1600 fall on different sides of the last edge. A
  // portrait 1080 by 1920 lands in the same class as its landscape form.
  const std::vector<Case> cases = {
      {1280, 800, UiScalePreset::Percent100},  {800, 600, UiScalePreset::Percent100},
      {1280, 801, UiScalePreset::Percent125},  {1366, 768, UiScalePreset::Percent125},
      {1920, 1080, UiScalePreset::Percent125}, {1920, 1200, UiScalePreset::Percent125},
      {1080, 1920, UiScalePreset::Percent125}, {2560, 1440, UiScalePreset::Percent150},
      {2560, 1600, UiScalePreset::Percent200}, {3840, 2160, UiScalePreset::Percent200},
      {7680, 4320, UiScalePreset::Percent200},
  };
  for (const Case& c : cases) EXPECT_EQ(auto_ui_scale_preset_for_size(c.w, c.h), c.expect) << c.w << "x" << c.h;
}

// The expected values follow from a 1280 by 720 layout that must still fit: the limit is the
// smaller of width / 1280 and height / 720. At 1920 by 1200 that is min(1.5, 1.67) = 1.5, and at
// 3000 by 1080 the height holds it to 1.5. A factor already below the limit is kept, and a zero
// viewport sets no limit.
TEST(UiScale, AScaleShrinksToWhatFitsTheViewportButNotBelowOne) {
  struct Case {
    float factor, width, height, expect;
  } const cases[] = {
      {2.0f, 1280, 800, 1.0f},    {1.25f, 1280, 800, 1.0f}, {2.0f, 1920, 1080, 1.5f},
      {1.25f, 1920, 1080, 1.25f}, {2.0f, 2560, 1440, 2.0f}, {2.0f, 1920, 1200, 1.5f},
      {2.0f, 3000, 1080, 1.5f},   {1.0f, 800, 600, 1.0f},   {1.5f, 0, 0, 1.5f},  // no viewport yet
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ui_scale_that_fits(c.factor, c.width, c.height), c.expect)
        << c.factor << " in " << c.width << "x" << c.height;
  float scale = 1.0f;
  // With a viewport given, the fitted factor is what gets stored: 2.0 is cut to 1.5 at 1920 by
  // 1080.
  EXPECT_TRUE(store_ui_scale({UiScalePreset::Percent200, UiScalePreset::Percent100}, scale, 1920, 1080));
  EXPECT_EQ(scale, 1.5f);
}

TEST(UiScale, ApplyStoresOnlyARealChange) {
  float scale = 1.0f;
  EXPECT_TRUE(store_ui_scale({UiScalePreset::Percent150, UiScalePreset::Percent100}, scale));
  EXPECT_EQ(scale, 1.5f);
  // Only the unused automatic preset differs from the first call, so the factor is still 1.5 and
  // nothing changes.
  EXPECT_FALSE(store_ui_scale({UiScalePreset::Percent150, UiScalePreset::Percent200}, scale));
  scale = 1.5f + 1e-7f;  // within the epsilon: left untouched
  EXPECT_FALSE(store_ui_scale({UiScalePreset::Percent150, UiScalePreset::Percent100}, scale));
  EXPECT_EQ(scale, 1.5f + 1e-7f);
  scale = 1.25f;
  // Without a factor the previous scale stays as it was; it is not reset to 1.
  EXPECT_FALSE(store_ui_scale({UiScalePreset::Auto, UiScalePreset::Auto}, scale));
  EXPECT_EQ(scale, 1.25f);
}

// The size comes in as arguments and the list only says which windows were resized, so a list
// without the primary window has no effect whatever the size.
TEST(UiScale, ResizeUpdatesTheAutoPreset) {
  constexpr std::uint64_t primary = 7, other = 9;
  UiScaleSettings ui{UiScalePreset::Auto, UiScalePreset::Percent100};
  float scale = 1.0f;
  const std::uint64_t once[] = {primary};
  AutoScaleResult r = auto_scale_for_resizes(ui, scale, once, primary, 2560, 1440);
  EXPECT_EQ(ui.auto_preset, UiScalePreset::Percent150);
  EXPECT_EQ(scale, 1.5f);
  EXPECT_TRUE(r.auto_preset_changed && r.scale_changed && r.touched);

  // Same size class: written again (the record counts as changed), but nothing to save and no new scale.
  r = auto_scale_for_resizes(ui, scale, once, primary, 2400, 1400);
  EXPECT_TRUE(r.touched);
  EXPECT_FALSE(r.auto_preset_changed);
  EXPECT_FALSE(r.scale_changed);

  // Two messages in one frame: one outcome; other windows are ignored.
  const std::uint64_t twice[] = {other, primary, primary};
  r = auto_scale_for_resizes(ui, scale, twice, primary, 1920, 1080);
  EXPECT_EQ(ui.auto_preset, UiScalePreset::Percent125);
  EXPECT_EQ(scale, 1.25f);
  EXPECT_TRUE(r.auto_preset_changed);
  const std::uint64_t others[] = {other};
  // 3840 by 2160 would select 200 percent if the other window's message were counted.
  r = auto_scale_for_resizes(ui, scale, others, primary, 3840, 2160);
  EXPECT_FALSE(r.touched);
  EXPECT_EQ(ui.auto_preset, UiScalePreset::Percent125);

  // A zero size (minimised) is skipped.
  r = auto_scale_for_resizes(ui, scale, once, primary, 0, 1080);
  EXPECT_FALSE(r.touched);

  // A fixed preset: resizes change nothing.
  ui = {UiScalePreset::Percent150, UiScalePreset::Percent100};
  scale = 1.5f;
  r = auto_scale_for_resizes(ui, scale, once, primary, 3840, 2160);
  EXPECT_FALSE(r.touched);
  EXPECT_EQ(ui.auto_preset, UiScalePreset::Percent100);
  EXPECT_EQ(scale, 1.5f);
}
