// The window set-up once the native window exists: monitor choice and corrections, resolution, icon, saving.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "asset/plugin.hpp"
#include "engine/asset/fixtures.hpp"
#include "settings/file.hpp"
#include "splash_screen/window_setup.hpp"
#include "support/data_home.hpp"
#include "support/log_capture.hpp"

namespace tarn::testing {
namespace {

using SWindowMode = WindowMode;
using SSelection = MonitorSelection;

// Tests the window set-up in two layers. plan_window_setup gets the graphics settings, a report of
// the monitors and the window's current size, and returns the set-up to apply, the corrected
// settings, a flag that they changed and the warnings to log; tables of cases cover it without a
// window. finalize_window_setup is then run over a small world to check that such a result reaches
// the window, the settings resource, the log and the config file. That system waits for
// NativeWindowOpen and does its work once. The icon decoder is tested on its own between the two.
Graphics graphics(MonitorSetting monitor, SWindowMode mode) {
  Graphics g;
  g.monitor = monitor;
  g.window_mode = mode;
  return g;
}
const MonitorSetting kPrimary{MonitorPrimary{}};
MonitorSetting index(std::uint32_t i) { return MonitorSetting{MonitorIndex{i}}; }
const SWindowMode kWindowed = SWindowMode::windowed();
SWindowMode borderless(SSelection s) { return SWindowMode::borderless(s); }

TEST(WindowSetupPlan, MonitorChoiceAndCorrections) {
  // A report holds the monitor sizes, then the index of the primary monitor, then that of the
  // current one. Either index can be absent.
  const MonitorReport one{{{1920, 1080}}, std::nullopt, std::nullopt};
  const MonitorReport two_primary_second{{{1920, 1080}, {2560, 1440}}, 1u, std::nullopt};
  const MonitorReport two_current_second{{{1920, 1080}, {2560, 1440}}, std::nullopt, 1u};
  const MonitorReport none{};
  struct Case {
    const char* what;
    Graphics in;
    MonitorReport report;
    // Empty when there is no monitor to choose.
    std::optional<std::uint32_t> chosen;
    MonitorSetting monitor_after;
    SWindowMode mode_after;
    // True exactly in the cases whose monitor or mode differs from the input. A change can come
    // without a warning, as the last two cases show.
    bool dirty;
    std::vector<std::string> warnings;
  };
  // A saved index is used if it is in range; otherwise display 0 is, and is written back. Primary
  // tries the reported primary, then the current monitor, and keeps the setting in both cases;
  // only when neither is known does it become index 0. A borderless mode has to name the same
  // monitor as the monitor setting, so at(0) with Primary turns into primary() and at(0) with
  // index 1 into at(1). Without monitors, a saved index falls back to Primary and borderless to
  // windowed.
  const Case cases[] = {
      {"saved index 2 with one monitor",
       graphics(index(2), kWindowed),
       one,
       0u,
       index(0),
       kWindowed,
       true,
       {"Configured monitor index 2 missing; using display 0"}},
      {"saved index in range", graphics(index(1), kWindowed), two_primary_second, 1u, index(1), kWindowed, false, {}},
      {"primary reported", graphics(kPrimary, kWindowed), two_primary_second, 1u, kPrimary, kWindowed, false, {}},
      {"no primary: the current monitor",
       graphics(kPrimary, kWindowed),
       two_current_second,
       1u,
       kPrimary,
       kWindowed,
       false,
       {}},
      {"neither primary nor current",
       graphics(kPrimary, kWindowed),
       one,
       0u,
       index(0),
       kWindowed,
       true,
       {"Primary monitor not reported; using display 0 (1 total)"}},
      {"no monitors, saved index, borderless",
       graphics(index(2), borderless(SSelection::at(0))),
       none,
       std::nullopt,
       kPrimary,
       kWindowed,
       true,
       {"Saved monitor selection Index { value: 2 } unavailable; falling back to primary display",
        "No monitor handles available; switching to windowed mode"}},
      {"no monitors, primary, windowed",
       graphics(kPrimary, kWindowed),
       none,
       std::nullopt,
       kPrimary,
       kWindowed,
       false,
       {}},
      {"borderless read back on monitor 0 with index 0",
       graphics(index(0), borderless(SSelection::at(0))),
       one,
       0u,
       index(0),
       borderless(SSelection::at(0)),
       false,
       {}},
      {"borderless read back on monitor 0 with primary",
       graphics(kPrimary, borderless(SSelection::at(0))),
       two_primary_second,
       1u,
       kPrimary,
       borderless(SSelection::primary()),
       true,
       {}},
      {"borderless on monitor 0 with index 1",
       graphics(index(1), borderless(SSelection::at(0))),
       two_primary_second,
       1u,
       index(1),
       borderless(SSelection::at(1)),
       true,
       {}},
  };
  for (const Case& c : cases) {
    const WindowSetupPlan p = plan_window_setup(c.in, c.report, {800, 600});
    EXPECT_EQ(p.chosen_monitor, c.chosen) << c.what;
    EXPECT_EQ(p.graphics.monitor, c.monitor_after) << c.what;
    EXPECT_EQ(p.graphics.window_mode, c.mode_after) << c.what;
    EXPECT_EQ(p.dirty, c.dirty) << c.what;
    // Compares the whole list, so the order of the warnings counts and an extra one fails.
    EXPECT_EQ(p.warnings, c.warnings) << c.what;
  }
}

TEST(WindowSetupPlan, Resolution) {
  // One monitor, which is also the primary, so it is chosen throughout and its 2560x1440 is the
  // limit for fixed sizes.
  const MonitorReport big{{{2560, 1440}}, 0u, std::nullopt};
  Graphics g = graphics(kPrimary, kWindowed);
  WindowSetupPlan p = plan_window_setup(g, big, {800, 600});
  EXPECT_EQ(p.setup.width, 2560u) << "native: the chosen monitor's size";
  EXPECT_EQ(p.setup.height, 1440u);
  EXPECT_EQ(p.setup.scale_factor, 1.0f);
  EXPECT_EQ(p.setup.scale_factor_override, 1.0f);
  EXPECT_EQ(p.setup.title, "Tarnwright");
  EXPECT_TRUE(p.setup.decorations);
  // Smaller than the display on both sides, so it is used as it is and nothing has to be saved.
  g.resolution.value = ResolutionFixed{1600, 900};
  p = plan_window_setup(g, big, {800, 600});
  EXPECT_EQ(p.setup.width, 1600u);
  EXPECT_EQ(p.setup.height, 900u);
  EXPECT_FALSE(p.dirty);
  // With no monitor there is nothing to measure the fixed size against, so it stands, even though
  // the window reports 0x0.
  p = plan_window_setup(g, {}, {0, 0});
  EXPECT_EQ(p.setup.width, 1600u) << "fixed also without monitors";
  // Each size is wrong on one side only: 3840 exceeds 2560, 2160 exceeds 1440, and 0 is no width.
  // One bad side is enough to drop the whole size.
  for (const ResolutionFixed too_big :
       {ResolutionFixed{3840, 900}, ResolutionFixed{1600, 2160}, ResolutionFixed{0, 900}}) {
    g.resolution.value = too_big;
    p = plan_window_setup(g, big, {800, 600});
    EXPECT_TRUE(p.dirty) << too_big.width << "x" << too_big.height;
    EXPECT_EQ(p.graphics.resolution, ResolutionSetting{}) << "saved as native";
    EXPECT_EQ(p.setup.width, 2560u);
    EXPECT_EQ(p.setup.height, 1440u);
    // Stops the test when the list is not exactly one long, so that reading its first element
    // below is valid.
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_EQ(p.warnings[0], fmt::format("Configured resolution {}x{} does not fit display 0 (2560x1440); using its "
                                         "native resolution",
                                         too_big.width, too_big.height));
  }
  // The limit is inclusive: a size equal to the display's is not corrected.
  g.resolution.value = ResolutionFixed{2560, 1440};
  EXPECT_FALSE(plan_window_setup(g, big, {800, 600}).dirty) << "the display's own size fits";
  // Back to native, which without a monitor has to fall back on the size the window reports.
  g.resolution = {};
  p = plan_window_setup(g, {}, {800, 600});
  EXPECT_EQ(p.setup.width, 800u) << "no monitor: the window's own size";
  // One zero side discards the reported size altogether: the result is 1280x720, not 1280x600.
  p = plan_window_setup(g, {}, {0, 600});
  EXPECT_EQ(p.setup.width, 1280u);
  EXPECT_EQ(p.setup.height, 720u);
  EXPECT_EQ(p.warnings,
            std::vector<std::string>{"Window reported zero resolution with no monitor; defaulting to 1280x720"});
  g.vsync = VSyncSetting::Off;
  g.window_resizable = true;
  p = plan_window_setup(g, big, {800, 600});
  EXPECT_EQ(p.setup.present_mode, tw::window::PresentMode::AutoNoVsync);
  EXPECT_TRUE(p.setup.resizable);
}

TEST(WindowIcon, DecodesThePngAndStopsOnAnythingElse) {
  const auto png = tw::asset::testing::make_png(32, 32);
  const tw::window::WindowIcon icon = decode_window_icon(png);
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // Four bytes per pixel, so 32 by 32 gives 4096.
  EXPECT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_THROW(decode_window_icon(junk), tw::asset::InvariantViolation);
  auto truncated = png;
  // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes together. Cutting
  // at 40 keeps both intact and breaks the next chunk, so the failure comes after the size has
  // been read, unlike the junk above, which fails at the signature.
  truncated.resize(40);
  EXPECT_THROW(decode_window_icon(truncated), tw::asset::InvariantViolation);
}

// The system over a world as the window layer leaves it once the native window is open.
class FinalizeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The icon has to be in the table before the reader over it is handed to the world.
    fixtures.add(kWindowIconPath, tw::asset::testing::make_png(32, 32));
    world.insert_resource(tw::asset::EmbeddedAssetSource{fixtures.reader()});
    world.insert_resource(SettingsEnvironment{home.env, {}});
    window = world.spawn(tw::window::Window{}, tw::window::PrimaryWindow{}).id();
    std::filesystem::create_directories(file().parent_path());  // load_settings made it on entering Splash
  }
  // The system learns about monitors from entities like this one; a test that spawns none has no
  // monitors.
  void monitor(std::uint32_t i, glm::uvec2 size) {
    tw::window::Monitor m;
    m.index = i;
    m.physical_size = size;
    world.spawn(m);
  }
  void run() { world.run_system_once(finalize_window_setup); }
  // The path comes from the same environment the world holds, so tests look where the system
  // writes.
  std::filesystem::path file() const { return *settings_directory(home.env) / kSettingsFileName; }
  // Reads the file back from disk, so it shows what was saved and not what the settings resource
  // holds.
  SettingsGlobal saved() const { return read_settings_file({home.env, {}}); }
  // Fetches the component again on each call, so no reference is kept across a run that may change
  // the world.
  const tw::window::Window& win() { return *world.get<tw::window::Window>(window); }
  tw::test::DataHome home;
  tw::asset::testing::FixtureTable fixtures;
  tw::ecs::World world;
  tw::ecs::Entity window;
};

TEST_F(FinalizeWindow, ASavedIndexThatIsGoneIsCorrectedAndSavedOnce) {
  monitor(0, {1920, 1080});
  SettingsGlobal s = default_settings();
  s.graphics.monitor = index(2);
  s.graphics.window_mode = kWindowed;
  world.insert_resource(s);
  // NativeWindowOpen is still absent, so this run must leave both the window and the disk
  // untouched.
  run();
  EXPECT_FALSE(win().icon) << "nothing before the native window exists";
  EXPECT_FALSE(std::filesystem::exists(file()));

  world.insert_resource(tw::window::NativeWindowOpen{});
  // Created just before the run that corrects the settings, so the captured text belongs to that
  // run.
  tw::test::LogCapture log;
  run();
  const std::string text = log.text();
  EXPECT_NE(text.find("tarnwright::splash_screen: Configured monitor index 2 missing; using display 0"),
            std::string::npos)
      << text;
  ASSERT_TRUE(win().icon);
  EXPECT_EQ(win().icon->width, 32u);
  // Monitor 0's width, which shows that the corrected monitor also sets the window's size.
  EXPECT_EQ(win().resolution.physical_width(), 1920u);
  EXPECT_EQ(win().title, "Tarnwright");
  // The correction has to arrive in both places, the resource in memory and the file.
  EXPECT_EQ(world.resource<SettingsGlobal>().graphics.monitor, index(0));
  EXPECT_EQ(saved().graphics.monitor, index(0));

  // Sets up the same situation again, with the file gone and an index that does not exist. A
  // second pass would correct it and write the file anew, so the file's absence shows that none
  // took place.
  std::filesystem::remove(file());
  world.resource_mut<SettingsGlobal>().graphics.monitor = index(5);
  run();
  EXPECT_FALSE(std::filesystem::exists(file())) << "it completes once";
}

TEST_F(FinalizeWindow, SettingsThatAgreeAreNotRewritten) {
  monitor(0, {1920, 1080});
  SettingsGlobal s = default_settings();
  // Names the one monitor that exists, so there is nothing to correct.
  s.graphics.monitor = index(0);
  world.insert_resource(s);
  world.insert_resource(tw::window::NativeWindowOpen{});
  run();
  // An unchanged plan must not write to disk, yet the checks below show that its mode and monitor
  // still reach the window.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(win().mode, tw::window::WindowMode::BorderlessFullscreen);
  EXPECT_EQ(win().monitor, tw::window::MonitorSelection::at(0));
}

TEST_F(FinalizeWindow, NoPrimaryWindowStops) {
  // Only the window is taken away; the settings and the native-window marker are present, so the
  // system gets past its waiting condition and fails on the window.
  world.despawn(window);
  world.insert_resource(default_settings());
  world.insert_resource(tw::window::NativeWindowOpen{});
  try {
    run();
    // Reached only when run() returns without throwing.
    FAIL() << "expected a stop";
  } catch (const tw::asset::InvariantViolation& e) {
    EXPECT_STREQ(e.what(), "Primary window missing while finalizing window setup");
  }
}

}  // namespace
}  // namespace tarn::testing
