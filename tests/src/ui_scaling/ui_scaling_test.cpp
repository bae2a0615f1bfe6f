/*
 * Runs a headless app frame by frame and checks what the settings record does to the UI scale, the
 * settings file, the primary window and the frame pacer. A test prepares a record, a file or
 * windows first, since the first app.update() also runs the Startup systems, and then compares
 * resources after each further frame. Saves are detected by deleting the settings file before a
 * frame and looking for it afterwards. The app finds its files through an environment lookup that
 * points at a directory of the test's own. Reading the log ends logging, so it comes last in a
 * test.
 */
#include "ui_scaling/ui_scaling.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <unistd.h>
#include <fstream>
#include <map>
#include <sstream>

#include "app/conditions.hpp"
#include "log/log.hpp"
#include "settings/systems.hpp"
#include "splash_screen/load_settings.hpp"

using namespace tarn;
namespace fs = std::filesystem;
namespace win = tw::window;

namespace {

// Counts the frames in which the UI scale counted as changed.
struct ScaleWrites {
  int count = 0;
};

// A headless app with the UI-scaling plug-in, a configuration home of its own and the log lines written.
class UiScalingApp : public ::testing::Test {
 protected:
  fs::path root;
  // env() hands out a copy of this map, so entries have to be set before SetUp inserts
  // SettingsEnvironment; a later change would not reach the app.
  std::map<std::string, std::string> vars;
  // The log sink keeps a reference to this stream, not a copy, so the logger has to be shut down
  // before the fixture's members are destroyed.
  std::ostringstream log_text;
  tw::app::App app;

  void SetUp() override {
    // The process id keeps test binaries that run in parallel apart, the test name keeps the tests
    // of one process apart. The directory is removed first because an earlier run that crashed may
    // have left one under the same name.
    root = fs::temp_directory_path() / ("tw_ui_scaling_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    vars["XDG_CONFIG_HOME"] = root.string();
    vars["HOME"] = root.string();
    vars["LANG"] = "en_US.UTF-8";
    tw::log::Settings ls;
    ls.console = false;
    ls.extra_sinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text));
    tw::log::init(std::move(ls));

    app.add_plugins(ui_scaling_plugin);
    app.insert_resource(SettingsEnvironment{env(), {}});
    app.init_resource<ScaleWrites>();
    // Runs in PostUpdate to see what earlier stages of the same frame wrote. The condition holds
    // once per frame however many writes there were, so setting up and loading the scale in the
    // first frame add 1 together.
    app.add_systems(tw::app::PostUpdate, tw::app::systems([](tw::ecs::ResMut<ScaleWrites> w) {
                                           ++w->count;
                                         }).run_if(tw::app::resource_changed<tw::ui::UiScale>()));
  }
  void TearDown() override {
    // Stops the log writer while log_text still exists.
    tw::log::shutdown();
    fs::remove_all(root);
  }

  tw::platform::EnvLookup env() const {
    // The lambda owns its copy of the variables, so it stays usable apart from the fixture. An
    // unknown name gives nullopt and does not fall back to the real environment of the process.
    return [v = vars](const char* name) -> std::optional<std::string> {
      auto it = v.find(name);
      if (it == v.end()) return std::nullopt;
      return it->second;
    };
  }
  fs::path file() const { return root / "tarnwright" / "config.toml"; }
  void write_settings(const SettingsGlobal& s) {
    fs::create_directories(file().parent_path());
    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(save_settings_file(s, env()));
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a parse error
  // the test fails with the file's text in the message, and the default record goes back so that
  // the caller's comparison can still run.
  SettingsGlobal file_record() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    auto r = parse_settings_toml(ss.str());
    EXPECT_TRUE(r) << ss.str();
    return r ? *r : SettingsGlobal{};
  }
  // Shutting down makes the writer finish its pending lines before the stream is read. Lines
  // logged after this call are not captured.
  std::string logs() {
    tw::log::shutdown();
    return log_text.str();
  }
  float scale() { return app.world().resource<tw::ui::UiScale>().factor; }
  int scale_writes() { return app.world().resource<ScaleWrites>().count; }
  // For changes only: taking the record mutably is what marks it changed for the app's systems.
  // Checks go through settings_read(), which leaves the mark alone.
  SettingsGlobal& settings() { return app.world().resource_mut<SettingsGlobal>(); }
  const SettingsGlobal& settings_read() { return app.world().resource<SettingsGlobal>(); }
  tw::ecs::Entity spawn_primary(float width, float height) {
    win::Window w;
    w.resolution.width = width;
    w.resolution.height = height;
    return app.world().spawn(std::move(w), win::PrimaryWindow{}).id();
  }
  // Sets the size and sends the message, as both are needed: the message triggers the check, while
  // the size is taken from the window itself.
  void resize(tw::ecs::Entity window, float width, float height) {
    auto* w = app.world().get_mut<win::Window>(window);
    w->resolution.width = width;
    w->resolution.height = height;
    app.world().write_message(win::WindowResized{window, width, height});
  }
};

}  // namespace

TEST_F(UiScalingApp, TheLoadedRecordSetsTheScaleAndOtherChangesLeaveItAlone) {
  SettingsGlobal s;
  // The first value is preset, the second auto_preset. A fixed preset wins over the automatic one,
  // so the expected factor is 1.5 and not 1.0.
  s.ui = {UiScalePreset::Percent150, UiScalePreset::Percent100};
  write_settings(s);
  app.add_systems(tw::app::Startup, tarn::load_settings);
  app.update();
  ASSERT_TRUE(app.world().contains_resource<SettingsGlobal>());
  EXPECT_FLOAT_EQ(scale(), 1.5f);
  EXPECT_EQ(scale_writes(), 1);

  // A volume change marks the record changed; the same factor is not written again.
  settings().sound.master_volume = 0.25f;
  app.update();
  EXPECT_FLOAT_EQ(scale(), 1.5f);
  EXPECT_EQ(scale_writes(), 1);

  // No window exists in this test, so Auto has no size to work from and the stored auto_preset
  // supplies the factor, 1.25.
  settings().ui.preset = UiScalePreset::Auto;
  settings().ui.auto_preset = UiScalePreset::Percent125;
  app.update();
  EXPECT_FLOAT_EQ(scale(), 1.25f);
  EXPECT_EQ(scale_writes(), 2);

  // Both auto: logged, the scale stays.
  settings().ui.auto_preset = UiScalePreset::Auto;
  app.update();
  EXPECT_FLOAT_EQ(scale(), 1.25f);
  EXPECT_EQ(scale_writes(), 2);
  EXPECT_NE(logs().find("Attempted to resolve Auto UI scale without resolution context"), std::string::npos);
}

TEST_F(UiScalingApp, AResizeThatChangesTheAutoPresetRewritesTheFileOnce) {
  // The file and the resource start out equal, so a later difference can only come from the resize
  // handling.
  write_settings(SettingsGlobal{});  // preset auto, auto_preset percent100
  app.insert_resource(SettingsGlobal{});
  const tw::ecs::Entity primary = spawn_primary(1280, 720);
  app.update();
  EXPECT_FLOAT_EQ(scale(), 1.0f);

  // Two messages in one frame: the window's current size counts, one save.
  resize(primary, 1920, 1080);
  resize(primary, 2560, 1440);
  // Removed after the messages are queued but before the frame that reads them, so a file found
  // afterwards was written by that frame.
  fs::remove(file());
  app.update();
  EXPECT_EQ(settings_read().ui.auto_preset, UiScalePreset::Percent150);
  EXPECT_FLOAT_EQ(scale(), 1.5f);
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_EQ(file_record().ui.auto_preset, UiScalePreset::Percent150);
  // Compares whole records: the save has to write all settings, not just the changed preset.
  EXPECT_EQ(file_record(), settings_read());

  // Same size class: no save, the scale is not touched.
  fs::remove(file());
  const int writes = scale_writes();
  // 2400x1400 still resolves to Percent150, as 2560x1440 did, so neither the record nor the scale
  // has a reason to change.
  resize(primary, 2400, 1400);
  app.update();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(scale_writes(), writes);
  EXPECT_FLOAT_EQ(scale(), 1.5f);

  // Another window's resize is ignored.
  const tw::ecs::Entity other = app.world().spawn(win::Window{}).id();
  // The primary window grows without a message of its own. If the other window's message were
  // taken for the primary's, the preset would be worked out again from 3840x2160.
  app.world().get_mut<win::Window>(primary)->resolution.width = 3840;
  app.world().get_mut<win::Window>(primary)->resolution.height = 2160;
  app.world().write_message(win::WindowResized{other, 800, 600});
  app.update();
  EXPECT_EQ(settings_read().ui.auto_preset, UiScalePreset::Percent150);
  EXPECT_FALSE(fs::exists(file()));

  // A minimised window (zero size) is skipped with a warning.
  resize(primary, 0, 0);
  app.update();
  EXPECT_EQ(settings_read().ui.auto_preset, UiScalePreset::Percent150);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_NE(logs().find("Primary window reported invalid physical dimensions 0x0"), std::string::npos);
}

// With a fixed preset even auto_preset stays as stored: 2560x1440 would give Percent150 under
// Auto, yet the record keeps Percent100 and nothing is saved.
TEST_F(UiScalingApp, AFixedPresetIgnoresResizes) {
  SettingsGlobal s;
  s.ui = {UiScalePreset::Percent200, UiScalePreset::Percent100};
  write_settings(s);
  app.insert_resource(s);
  const tw::ecs::Entity primary = spawn_primary(1280, 720);
  app.update();
  EXPECT_FLOAT_EQ(scale(), 2.0f);
  fs::remove(file());
  resize(primary, 2560, 1440);
  app.update();
  EXPECT_EQ(settings_read().ui, s.ui);
  EXPECT_FLOAT_EQ(scale(), 2.0f);
  EXPECT_FALSE(fs::exists(file()));
}

// No file is written beforehand, so load_settings takes its first-start path: defaults, the
// small-display preset on the graphics part, then a save. The record and the new file must both
// show the result.
TEST_F(UiScalingApp, FirstStartOnASmallDisplaySetsUpTheWindowAndPacer) {
  app.world().spawn(win::Monitor{"Panel", 0, {0, 0}, {1920, 1080}, std::nullopt, 1.0f, true});
  app.world().spawn(win::Monitor{"Small", 1, {1920, 0}, {1280, 800}, std::nullopt, 1.0f, false});
  const tw::ecs::Entity primary = spawn_primary(1024, 640);
  app.add_systems(tw::app::Startup, tarn::load_settings);
  app.update();

  // Built with the game's own functions, so the test follows when the defaults or the preset
  // change.
  SettingsGlobal expected = default_settings();
  apply_small_display_preset(expected.graphics);
  ASSERT_TRUE(app.world().contains_resource<SettingsGlobal>());
  EXPECT_EQ(settings_read().graphics, expected.graphics);
  EXPECT_EQ(file_record().graphics, expected.graphics);

  // Native resolution takes the window's physical size; borderless on the primary monitor.
  const win::Window& w = *app.world().get<win::Window>(primary);
  EXPECT_EQ(w.title, "Tarnwright");
  EXPECT_EQ(w.resizable, expected.graphics.window_resizable);
  EXPECT_TRUE(w.decorations);
  EXPECT_EQ(w.present_mode, win::PresentMode::AutoVsync);
  EXPECT_EQ(w.resolution.physical_width(), 1024u);
  EXPECT_EQ(w.resolution.physical_height(), 640u);
  EXPECT_EQ(w.resolution.scale_factor_override, std::optional<float>(1.0f));
  EXPECT_EQ(w.mode, win::WindowMode::BorderlessFullscreen);
  EXPECT_EQ(w.monitor, win::MonitorSelection::primary());
  ASSERT_TRUE(app.world().contains_resource<win::FramePacer>());                        // none before: inserted
  EXPECT_EQ(app.world().resource<win::FramePacer>().mode, win::FramePacer::Mode::Off);  // unlimited by default
}

TEST_F(UiScalingApp, AStoredFileSetsAFixedWindowedSizeAndAFrameTime) {
  SettingsGlobal s;
  s.graphics.window_mode = WindowMode::windowed();
  s.graphics.resolution.value = ResolutionFixed{1600, 900};
  s.graphics.frame_limit.value = FrameLimitCapped{60};
  s.graphics.vsync = VSyncSetting::Off;
  s.graphics.window_resizable = true;
  // The file has to exist before the first update, or load_settings would take the first-start
  // path instead.
  write_settings(s);
  app.world().spawn(win::Monitor{"Small", 0, {0, 0}, {1280, 800}, std::nullopt, 1.0f, true});
  // A pacer that is already there must be switched over to the stored limit, unlike in the
  // first-start test, where none exists.
  app.insert_resource(win::FramePacer::off());
  const tw::ecs::Entity primary = spawn_primary(1280, 720);
  // A factor of 2 shows that the stored size means physical pixels: the width must come out as
  // 1600, not 3200.
  app.world().get_mut<win::Window>(primary)->resolution.scale_factor = 2.0f;
  app.add_systems(tw::app::Startup, tarn::load_settings);
  app.update();

  EXPECT_EQ(settings_read().graphics, s.graphics);  // an existing file gets no small-display preset
  const win::Window& w = *app.world().get<win::Window>(primary);
  EXPECT_EQ(w.mode, win::WindowMode::Windowed);
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(w.present_mode, win::PresentMode::AutoNoVsync);
  EXPECT_EQ(w.resolution.physical_width(), 1600u);
  EXPECT_EQ(w.resolution.physical_height(), 900u);
  const win::FramePacer& pacer = app.world().resource<win::FramePacer>();
  EXPECT_EQ(pacer.mode, win::FramePacer::Mode::Manual);
  // One second over 60 frames is 16666666.67 ns, rounded to the nearest nanosecond.
  EXPECT_EQ(pacer.frame_time, std::chrono::nanoseconds(16666667));
}
