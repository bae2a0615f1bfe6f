// The settings screen headless: the row grid and its map, slider steps with left and right, the values and
// presets, the current monitor, scrolling that follows the focus, the rebuild after a change of language keeping
// focus and scroll, restore defaults writing the default file back, and choice labels fitted on one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "asset/plugin.hpp"
#include "settings/ui/screen_systems.hpp"
#include "settings/ui/styles.hpp"
#include "support/label_fit.hpp"
#include "support/shipped_texts.hpp"
#include "support/ui_fonts.hpp"

using namespace tarn;
using namespace tw::ecs;
using tw::ui::CompassOctant;

namespace {

// Plain row of four, two slider rows, a single entry, a plain row of three, the bottom bar of three.
struct Grid {
  // The entities carry no components: rows, links and map are built from ids alone, so a bare
  // world that hands out distinct ids is enough to test the navigation.
  World w;
  std::vector<Entity> four, s1, s2, single, three, bottom;
  SettingsMenuNavigation nav;
  tw::ui::DirectionalNavigationMap map;

  // Ids come back in spawn order, so an index into one of the vectors is also the column of that
  // entry in its row.
  std::vector<Entity> spawn(std::size_t n) {
    std::vector<Entity> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(w.spawn().id());
    return v;
  }
  // Rows are pushed from top to bottom and the map is built last, because the links between
  // neighbouring rows can be drawn only once the rows are known. The optional pair names the
  // slider and its reset button and turns a row of two into one that is walked vertically.
  Grid() {
    four = spawn(4), s1 = spawn(2), s2 = spawn(2), single = spawn(1), three = spawn(3), bottom = spawn(3);
    push_settings_navigation_row(nav, four);
    push_settings_navigation_row(nav, s1, std::pair{s1[0], s1[1]});
    push_settings_navigation_row(nav, s2, std::pair{s2[0], s2[1]});
    push_settings_navigation_row(nav, {});  // nothing registered
    push_settings_navigation_row(nav, single);
    push_settings_navigation_row(nav, three);
    push_settings_navigation_row(nav, bottom);
    build_settings_navigation_map(nav, map);
  }
  // Returns an empty optional where the map has no edge that way, which is how the cases state
  // that the focus stays put.
  std::optional<Entity> go(Entity from, CompassOctant d) const { return map.get_neighbor(from, d); }
};

// In these tables north is up, south is down, east is right and west is left.
constexpr auto N = CompassOctant::North, S = CompassOctant::South, E = CompassOctant::East, W = CompassOctant::West;

}  // namespace

TEST(SettingsNavigation, RowsLinkAsTheGridSays) {
  Grid g;
  // Seven rows were pushed but the empty one leaves no trace, so six remain and their indices stay
  // dense: four is row 0, the sliders 1 and 2, single 3, three 4 and bottom 5. An empty row that
  // kept its slot would shift each later index and break the captured focus positions.
  ASSERT_EQ(g.nav.rows.size(), 6u);
  ASSERT_EQ(g.nav.row_links.size(), 6u);
  EXPECT_EQ(g.nav.row_of_entity.at(g.three[2]), 4u);
  struct Case {
    const char* name;
    Entity from;
    CompassOctant d;
    std::optional<Entity> to;
  };
  // Rows of equal length pair by column, as three[1] leads down to bottom[1]. Between rows of
  // different length a fixed entry is taken: down from four[2] goes to the slider s1[0], while up
  // from s1[0] goes to four[3], the last entry. So going down and up again need not return to the
  // start.
  const std::vector<Case> cases = {
      {"right wraps to the first", g.four[3], E, g.four[0]},
      {"left wraps to the last", g.four[0], W, g.four[3]},
      {"no wrap above the first row", g.four[1], N, std::nullopt},
      {"plain row down reaches the slider", g.four[2], S, g.s1[0]},
      {"slider up reaches the last entry above", g.s1[0], N, g.four[3]},
      {"slider down reaches its reset", g.s1[0], S, g.s1[1]},
      {"reset up reaches its slider", g.s1[1], N, g.s1[0]},
      {"reset down reaches the next slider", g.s1[1], S, g.s2[0]},
      {"slider row has no sideways edge", g.s1[1], E, std::nullopt},
      {"reset down into a plain row's first", g.s2[1], S, g.single[0]},
      {"single up returns to the reset", g.single[0], N, g.s2[1]},
      {"single down reaches the last of three", g.single[0], S, g.three[2]},
      {"any of three up returns to the single", g.three[0], N, g.single[0]},
      {"single entry has no sideways edge", g.single[0], E, std::nullopt},
      {"columns pair down", g.three[1], S, g.bottom[1]},
      {"no wrap below the last row", g.bottom[0], S, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(g.go(c.from, c.d), c.to) << c.name;
}

TEST(SettingsNavigation, InitialFocusFromTheCapturedPosition) {
  Grid g;
  struct Case {
    const char* name;
    bool pending;  // a rebuild is under way
    std::optional<SettingsFocusPosition> captured;
    Entity expected;
  };
  // A position is row and column, not an entity, because a rebuild replaces the entities. {3, 2}
  // points at the row with one entry, so the row is kept and its entry 0 taken; {40, 0} points
  // past the last row and falls back to the very first entry instead of the nearest row.
  const std::vector<Case> cases = {
      {"nothing captured", true, std::nullopt, g.four[0]},
      {"row and column", true, SettingsFocusPosition{4, 2}, g.three[2]},
      {"column gone", true, SettingsFocusPosition{3, 2}, g.single[0]},
      {"row gone", true, SettingsFocusPosition{40, 0}, g.four[0]},
      // A capture left from an earlier rebuild: a new opening starts on the first entry.
      {"captured, nothing pending", false, SettingsFocusPosition{4, 2}, g.four[0]},
  };
  for (const Case& c : cases) {
    // A fresh restore state for each case, so that a capture from one case cannot leak into the
    // next.
    SettingsUiRestoreState r;
    r.pending = c.pending;
    r.focus = c.captured;
    EXPECT_EQ(settings_initial_focus(g.nav, r), c.expected) << c.name;
  }
  // The inverse lookup: three[1] sits in row 4, column 1. The entity spawned on the next line
  // belongs to no row, so it has no position and nothing would be captured for it.
  EXPECT_EQ(settings_focus_position(g.nav, g.three[1]), (SettingsFocusPosition{4, 1}));
  EXPECT_EQ(settings_focus_position(g.nav, g.w.spawn().id()), std::nullopt);
}

TEST(SettingsValues, FrameLimitMappingAndTexts) {
  using tarn::FrameLimitCapped;
  using tarn::FrameLimitUnlimited;
  // The slider runs from 0 to 0.95 for 30 to 240 FPS, and above that it means unlimited. At 0.5
  // the limit is 30 + 0.5 / 0.95 * 210 = 140.5, rounded to 141; 0.95 is still the cap of 240, and
  // 0.96 is past it.
  EXPECT_EQ(frame_limit_from_slider(0.0f), FrameLimitSetting{FrameLimitCapped{30}});
  EXPECT_EQ(frame_limit_from_slider(0.5f), FrameLimitSetting{FrameLimitCapped{141}});
  EXPECT_EQ(frame_limit_from_slider(0.95f), FrameLimitSetting{FrameLimitCapped{240}});
  EXPECT_EQ(frame_limit_from_slider(0.96f), FrameLimitSetting{FrameLimitUnlimited{}});
  // The way back: (60 - 30) / 210 * 0.95 = 0.1357. Limits outside the range are clamped, so 10
  // sits at 0 and 300 at 0.95. A cap thus stays at or below 0.95 and cannot be mistaken for
  // unlimited, which has 1.0 to itself.
  EXPECT_NEAR(slider_from_frame_limit({FrameLimitCapped{60}}), 0.1357f, 1e-4);
  EXPECT_NEAR(slider_from_frame_limit({FrameLimitCapped{10}}), 0.0f, 1e-6);
  EXPECT_NEAR(slider_from_frame_limit({FrameLimitCapped{300}}), 0.95f, 1e-6);
  EXPECT_EQ(slider_from_frame_limit({FrameLimitUnlimited{}}), 1.0f);
  EXPECT_EQ(frame_limit_text(0.95f, "Unlimited"), "240 FPS");
  // The word for unlimited comes from the caller, so the text follows the language while the
  // number format stays the same.
  EXPECT_EQ(frame_limit_text(0.96f, "Unbegrenzt"), "Unbegrenzt");
  // Percentages are rounded to the nearest whole number: 12.5 becomes 13, and 0.4 becomes 0
  // although the volume is not quite silent.
  EXPECT_EQ(volume_text(0.125f), "13%");
  EXPECT_EQ(volume_text(0.004f), "0%");
  EXPECT_EQ(volume_text(0.55f), "55%");
  // The second argument is the kind of sensitivity and picks the decimals: kind 0, the mouse look,
  // needs four because a value such as 0.002 would read as 0.00 with two.
  EXPECT_EQ(sensitivity_text(0.002f, 0), "0.0020");
  EXPECT_EQ(sensitivity_text(1.0f, 1), "1.00");
  EXPECT_EQ(fov_text(90.0f), "90\u00B0");
  Sound sound;
  // The accessor returns a reference into the record, so writing through channel 7 must land in
  // the ambient volume. Buttons, sliders and texts share these channel numbers; a changed order
  // would make a slider write another channel's volume.
  volume_of(sound, 7) = 0.9f;
  EXPECT_EQ(sound.ambient_volume, 0.9f);
}

TEST(SettingsValues, GraphicsPresetsWriteTheirColumnAndAreRecognised) {
  Graphics g;
  // Set to a value of its own before the preset is applied, to show below that a preset leaves the
  // field of view alone and that the match ignores it.
  g.camera.global_fov_degrees = 70.0f;
  apply_graphics_preset(g, GraphicsPreset::Low);
  EXPECT_FALSE(g.camera.bloom.enabled || g.camera.taa.enabled || g.camera.ssao.enabled ||
               g.camera.volumetric_fog.enabled || g.camera.volumetric_light.enabled);
  EXPECT_TRUE(g.shadows.enabled);
  EXPECT_EQ(g.shadows.max_distance, 60.0f);
  EXPECT_EQ(g.shadows.num_cascades, 2);
  EXPECT_EQ(g.camera.global_fov_degrees, 70.0f);  // not a preset field
  // The preset is not stored as such but recognised by comparing the fields, so a change to the
  // preset table has to reach both the writing and the matching.
  EXPECT_EQ(matching_graphics_preset(g), GraphicsPreset::Low);
  apply_graphics_preset(g, GraphicsPreset::Minimal);
  EXPECT_FALSE(g.shadows.enabled);
  // Minimal shares the graphics quality Low with the Low preset; shadows and terrain quality are
  // among the fields that tell the two apart.
  EXPECT_EQ(g.terrain_quality, TerrainQuality::Minimal);
  EXPECT_EQ(g.graphics_quality, GraphicsQuality::Low);
  EXPECT_EQ(matching_graphics_preset(g), GraphicsPreset::Minimal);
  // Starting from Minimal, three switches are turned on by hand. The mixture equals no preset, and
  // the answer is none rather than the nearest one, so no preset button would be shown as chosen.
  g.camera.bloom.enabled = g.camera.taa.enabled = true;
  g.shadows.enabled = true;
  EXPECT_EQ(matching_graphics_preset(g), std::nullopt);
}

TEST(SettingsScroll, FocusComesIntoViewExactlyAtTheEdge) {
  // Viewport 100..500 physical pixels, scale 2 (0.5 logical per physical), max 300 logical.
  EXPECT_EQ(settings_auto_scroll_target(100, 500, 450, 550, 40, 0.5f, 300), 65.0f);             // half below
  // The arguments are the view's top and bottom, the entry's top and bottom, the current scroll,
  // the logical size of a physical pixel and the largest scroll. The entry starts 40 physical
  // pixels above the view, which is 20 logical, so 40 becomes 20. In the case before, 50 physical
  // pixels below add 25 to 40 and give 65.
  EXPECT_EQ(settings_auto_scroll_target(100, 500, 60, 120, 40, 0.5f, 300), 20.0f);              // above
  // The same 20 logical pixels from a scroll of 10 would give -10, which is held at 0.
  EXPECT_EQ(settings_auto_scroll_target(100, 500, 60, 120, 10, 0.5f, 300), 0.0f);               // clamped at the top
  EXPECT_EQ(settings_auto_scroll_target(100, 500, 200, 300, 40, 0.5f, 300), std::nullopt);      // in view
  // The entry sticks out by 0.15 physical pixels, 0.075 logical. Such a remainder of rounding
  // gives no target, so the list does not creep while the focus rests.
  EXPECT_EQ(settings_auto_scroll_target(100, 500, 400, 500.15f, 40, 0.5f, 300), std::nullopt);  // 0.075: too small
}

namespace {

// A world with what the settings screen's systems read.
struct ScreenWorld {
  World w;
  // The systems are run one at a time without their plugin, so the resources they ask for must be
  // put in by hand. The monitor catalog starts empty, which leaves out the monitor row and fixes
  // the row numbers used in these tests.
  ScreenWorld() {
    w.insert_resource(LoadedLocalization{});
    w.insert_resource(SettingsGlobal{});
    w.insert_resource(MainMenuAssets{});
    w.insert_resource(MonitorCatalog{});
    w.insert_resource(tw::ui::DirectionalNavigationMap{});
    w.insert_resource(tw::ui::InputFocus{});
    w.insert_resource(SettingsMenuNavigation{});
    w.insert_resource(SettingsFocusState{});
    w.insert_resource(SettingsUiRestoreState{});
    w.insert_resource(GamepadSliderAdjustState{});
    w.insert_resource(UiNavRepeatState{});
    w.insert_resource(ActiveActionBindings{});
    w.insert_resource(tw::input::ButtonInput<tw::input::KeyCode>{});
    w.insert_resource(tw::input::ButtonInput<tw::input::MouseButton>{});
    w.insert_resource(tw::app::Time<>{});
  }
  void setup() {
    // The flush applies what the setup system has queued; before it, the spawned entities cannot
    // be relied on in the world.
    w.run_system_once(settings_menu_setup);
    w.flush();
  }
  const SettingsMenuNavigation& nav() { return w.resource<SettingsMenuNavigation>(); }
  std::optional<Entity> focused() { return w.resource<tw::ui::InputFocus>().focused; }
  // One key stroke as the navigation system sees it. The keys are cleared first so that this press
  // is the new one, and released and cleared afterwards so that the same key can be pressed again
  // by the next call, as the slider test does with D.
  void key(tw::input::KeyCode k) {
    auto& keys = w.resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>();
    keys.clear();
    keys.press(k);
    w.run_system_once(settings_directional_navigation);
    w.flush();
    keys.release(k);
    keys.clear();
  }
};

}  // namespace

TEST(SettingsScreen, RowsRegisteredInScreenOrder) {
  ScreenWorld s;
  s.setup();
  EXPECT_EQ(s.nav().rows.size(), 21u);         // no monitor row without a catalog
  EXPECT_EQ(s.nav().rows.front().size(), 4u);  // resolutions
  EXPECT_EQ(s.focused(), s.nav().rows.front().front());
  // One monitor is enough for its row to appear at the top, which moves each later row down by
  // one.
  s.w.resource_mut<MonitorCatalog>().entries.push_back({std::nullopt, {MonitorIndex{0}}, 0, 2560, 1440, true});
  // The second setup runs without despawning the first screen. The navigation record must start
  // afresh each time; if rows were appended to the old ones there would be 43 instead of 22.
  s.setup();
  EXPECT_EQ(s.nav().rows.size(), 22u);
  EXPECT_EQ(s.nav().rows.front().size(), 1u);  // the monitor
  EXPECT_EQ(s.nav().rows.back().size(), 3u);   // back, undo, restore defaults
}

TEST(SettingsScreen, LeftAndRightStepAFocusedSlider) {
  ScreenWorld s;
  s.setup();
  // Row 9 of 21 (no monitors): the master volume slider.
  const auto& row = s.nav().rows[9];
  const Entity slider = row[0];
  ASSERT_TRUE(s.w.has<AudioSlider>(slider));
  s.w.resource_mut<tw::ui::InputFocus>().focused = slider;
  // A is left and D is right here, and one step is 0.01: the slider opens at 1.0 and goes to 0.99.
  // The focus stays, since on a slider the sideways keys change the value instead of moving.
  s.key(tw::input::KeyCode::KeyA);
  EXPECT_NEAR(s.w.get<tw::ui::SliderValue>(slider)->value, 0.99f, 1e-5);
  EXPECT_EQ(s.focused(), slider);
  // The keyboard step leaves the same time stamp as the pad. It later keeps the slider from being
  // set back from the record just after a step.
  EXPECT_TRUE(s.w.resource<GamepadSliderAdjustState>().last_adjust_time.has_value());
  s.key(tw::input::KeyCode::KeyD);
  // The first D returns to 1.0 and the second would reach 1.01, so this one proves the clamp.
  s.key(tw::input::KeyCode::KeyD);
  EXPECT_EQ(s.w.get<tw::ui::SliderValue>(slider)->value, 1.0f);  // clamped at the end
  s.key(tw::input::KeyCode::KeyS);
  EXPECT_EQ(s.focused(), row[1]);  // down moves on to the reset button
  // On the reset button, D has no slider to step and the row has no sideways edge, so nothing
  // moves.
  s.key(tw::input::KeyCode::KeyD);
  EXPECT_EQ(s.focused(), row[1]);  // no sideways edge in a slider row
}

TEST(SettingsScreen, LanguageRebuildKeepsFocusAndScroll) {
  ScreenWorld s;
  s.setup();
  const Entity old_area = *s.nav().scroll_area;
  // No layout runs in this world, so the list's size is written by hand. A view of 500 over 1500
  // of content can scroll by 1000, and a scroll of 500 is therefore half way down.
  tw::ui::ComputedNode old_layout;
  old_layout.size = {1000, 500};
  old_layout.content_size = {1000, 1500};  // max 1000
  s.w.insert(old_area, old_layout, tw::ui::ScrollPosition{0, 500});
  s.w.resource_mut<tw::ui::InputFocus>().focused = s.nav().rows[6][2];

  // The capture must come before the despawn, because it reads the focused entry's place in the
  // rows and the scroll of the old list, and both go with the old screen.
  s.w.run_system_once(capture_settings_ui_restore);
  s.w.run_system_once(despawn_screen<OnSettingsScreen>);
  s.w.flush();
  s.setup();
  // The focus can be restored during setup, since it needs only row and column. The scroll needs
  // the new list's height, so the state stays pending after setup.
  const auto& restore = s.w.resource<SettingsUiRestoreState>();
  EXPECT_TRUE(restore.pending);
  EXPECT_EQ(s.focused(), s.nav().rows[6][2]);
  const Entity new_area = *s.nav().scroll_area;
  EXPECT_NE(new_area, old_area);

  s.w.run_system_once(apply_settings_ui_scroll_restore);
  EXPECT_TRUE(s.w.resource<SettingsUiRestoreState>().pending);  // waits for the new list's layout
  tw::ui::ComputedNode new_layout = old_layout;
  new_layout.content_size = {1000, 2100};  // max 1600
  // The new list is taller, as longer texts would make it: 2100 - 500 gives a range of 1600. The
  // scroll is kept as a share of the range, so half way is now 800 and not the old 500.
  s.w.insert(new_area, new_layout);
  s.w.run_system_once(apply_settings_ui_scroll_restore);
  // Clearing the flag ends the restore. While it stayed set, a later opening would start at the
  // old capture instead of the first entry.
  EXPECT_FALSE(s.w.resource<SettingsUiRestoreState>().pending);
  EXPECT_EQ(s.w.get<tw::ui::ScrollPosition>(new_area)->y, 800.0f);
}

namespace {

// A config home of its own (removed at the end) and the settings environment that points there.
struct ConfigHome {
  // The process id keeps test processes that run side by side out of each other's directories. The
  // members below are built from this one, so it has to stay first.
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tw_settings_actions_" + std::to_string(::getpid()));
  std::map<std::string, std::string> vars{{"XDG_CONFIG_HOME", root.string()}, {"HOME", root.string()}};
  // The lookup captures this and reads vars on each call, and a copy of env put into a world still
  // points at this object. So a ConfigHome must outlive the world that uses it: declare it before
  // the world, and do not copy or move it.
  SettingsEnvironment env{[this](const char* name) -> std::optional<std::string> {
                            auto it = vars.find(name);
                            return it == vars.end() ? std::nullopt : std::optional(it->second);
                          },
                          {}};
  ConfigHome() {
    // Homes of one process share the same path, so what an earlier test may have left is removed
    // first. No config.toml is created, so a file found later was written by the code under test.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tarnwright");
  }
  ~ConfigHome() { std::filesystem::remove_all(root); }
  // Reads the file anew on each call. A missing file gives an empty text, so both a missing file
  // and one that does not parse come back as an empty optional, which is what the test for unsaved
  // changes expects.
  std::optional<SettingsGlobal> on_disk() const {
    std::ifstream in(root / "tarnwright" / "config.toml", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto r = parse_settings_toml(text.str());
    return r ? std::optional(*r) : std::nullopt;
  }
};

}  // namespace

// Each settings button: its press writes the record (and the window where the window follows), the file holds
// what the record holds, and Undo brings both back to the settings the screen was opened with.
TEST(SettingsActions, EachButtonWritesTheRecordAndTheFileAndUndoReturnsToTheOpening) {
  using A = SettingsMenuAction;
  struct Case {
    const char* name;
    A action;
    // The check gets the window as well as the record, because vsync and the window mode must take
    // effect on the window in addition to being stored.
    std::function<bool(const SettingsGlobal&, const tw::window::Window&)> done;
  };
  const std::vector<Case> cases = {
      {"ui scale",
       {A::SetUiScale{UiScalePreset::Percent150}},
       [](const SettingsGlobal& s, const tw::window::Window&) {
         return s.ui.preset == UiScalePreset::Percent150 && s.ui.auto_preset == UiScalePreset::Percent125;
       }},
      {"vsync off",
       {A::SetVsync{VSyncSetting::Off}},
       [](const SettingsGlobal& s, const tw::window::Window& w) {
         return s.graphics.vsync == VSyncSetting::Off && w.present_mode == tw::window::PresentMode::AutoNoVsync;
       }},
      {"windowed",
       {A::SetWindowMode{WindowMode::windowed()}},
       [](const SettingsGlobal& s, const tw::window::Window& w) {
         return s.graphics.window_mode == WindowMode::windowed() && s.graphics.window_decorations &&
                w.mode == tw::window::WindowMode::Windowed;
       }},
      {"minimal preset",
       {A::SetGraphicsPreset{GraphicsPreset::Minimal}},
       [](const SettingsGlobal& s, const tw::window::Window&) {
         return matching_graphics_preset(s.graphics) == GraphicsPreset::Minimal;
       }},
      {"lens",
       {A::SetChromaticAberrationPreset{ChromaticAberrationPreset::Off}},
       [](const SettingsGlobal& s, const tw::window::Window&) {
         return s.graphics.camera.lens.mekframe_lens_chromatic_aberration_preset == ChromaticAberrationPreset::Off;
       }},
      {"music volume",
       {A::SetVolume{0.3f, 3}},
       [](const SettingsGlobal& s, const tw::window::Window&) { return s.sound.music_volume == 0.3f; }},
      {"mouse look",
       {A::SetSensitivity{2.0f, 0}},
       [](const SettingsGlobal& s, const tw::window::Window&) { return s.input_sensitivity.mouse_look == 2.0f; }},
      {"mekframe fov reset",
       {A::ResetFov{true}},
       [](const SettingsGlobal& s, const tw::window::Window&) {
         return s.graphics.camera.mekframe_fov_degrees == 55.0f;
       }},
      {"frame limit reset",
       {A::ResetFrameLimit{}},
       [](const SettingsGlobal& s, const tw::window::Window&) {
         return std::holds_alternative<FrameLimitUnlimited>(s.graphics.frame_limit.value);
       }},
      {"language",
       {A::SetLanguage{LanguageCode::DeDE}},
       [](const SettingsGlobal& s, const tw::window::Window&) {
         return s.language.language_code == LanguageCode::DeDE;
       }},
      {"glyphs",
       {A::SetControlGuidePreference{ControlGuidePreference::Xbox}},
       [](const SettingsGlobal& s, const tw::window::Window&) {
         return s.control_guide_preference == ControlGuidePreference::Xbox;
       }},
  };
  // Each case starts with its own home and world, so a file or a setting written by one button
  // cannot satisfy the check of another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigHome home;
    ScreenWorld s;
    s.w.insert_resource(home.env);
    // The opening differs from the defaults where a reset is tested: 80 degrees must become 55,
    // and a cap of 60 must become unlimited. Starting from the defaults, those checks would hold
    // before the button was pressed.
    SettingsGlobal opening;
    fov_of(opening.graphics.camera, 1) = 80.0f;
    opening.graphics.frame_limit = {FrameLimitCapped{60}};
    s.w.resource_mut<SettingsGlobal>() = opening;
    tw::window::Window window;
    // The window's size feeds the UI scale case: at 1920 by 1080 the automatic preset stored
    // beside the chosen 150 percent is 125 percent.
    window.resolution.width = 1920;
    window.resolution.height = 1080;
    const Entity primary = s.w.spawn(std::move(window), tw::window::PrimaryWindow{}).id();
    s.setup();
    // The snapshot has to be taken before the press, because it is what Undo returns to; taken
    // later it would already hold the change.
    s.w.run_system_once(capture_settings_snapshot);
    s.w.flush();

    // A button spawned already pressed stands in for the one on the screen, so the case needs no
    // pointer, no layout and no search for the entity.
    s.w.spawn(c.action, tw::ui::Node{}, tw::ui::BackgroundColor{}, tw::ui::BorderColor{}, tw::ui::Interaction::Pressed);
    s.w.run_system_once(setting_menu_action);
    s.w.flush();
    const SettingsGlobal& after = s.w.resource<SettingsGlobal>();
    EXPECT_TRUE(c.done(after, *s.w.get<tw::window::Window>(primary)));
    // The whole record is compared after being read back from the file, so a field that is written
    // wrongly or not at all shows up even if the button did not touch it.
    EXPECT_EQ(home.on_disk(), std::optional(after)) << "the file holds the change";

    s.w.spawn(SettingsUndoButton{}, tw::ui::Interaction::Pressed);
    s.w.run_system_once(handle_settings_undo_button);
    EXPECT_EQ(s.w.resource<SettingsGlobal>(), opening);
    EXPECT_EQ(home.on_disk(), std::optional(opening)) << "the file is back too";
  }
}

// Buttons that cannot act leave the record and the file alone: a UI scale while the window reports no size, a
// monitor the empty catalog does not hold, and Undo without a snapshot.
TEST(SettingsActions, ButtonsThatCannotActChangeNothing) {
  using A = SettingsMenuAction;
  // The second action names monitor 1 while the catalog of a ScreenWorld is empty. Both actions
  // must end before the record is touched, not merely skip the save.
  for (const A& action : {A{A::SetUiScale{UiScalePreset::Percent200}}, A{A::SetMonitor{{MonitorIndex{1}}}}}) {
    ConfigHome home;
    ScreenWorld s;
    s.w.insert_resource(home.env);
    tw::window::Window minimised;
    // A size of zero gives no automatic scale to work out, so the UI scale button has to leave the
    // record as it is.
    minimised.resolution.width = minimised.resolution.height = 0;
    s.w.spawn(std::move(minimised), tw::window::PrimaryWindow{});
    s.setup();
    s.w.spawn(action, tw::ui::Node{}, tw::ui::BackgroundColor{}, tw::ui::BorderColor{}, tw::ui::Interaction::Pressed);
    s.w.run_system_once(setting_menu_action);
    s.w.flush();
    EXPECT_EQ(s.w.resource<SettingsGlobal>(), SettingsGlobal{}) << action.value.index();
    EXPECT_EQ(home.on_disk(), std::nullopt) << "nothing saved";
    // The volume is moved off its default so that an Undo which fell back to default settings
    // would be noticed.
    s.w.resource_mut<SettingsGlobal>().sound.master_volume = 0.5f;
    s.w.spawn(SettingsUndoButton{}, tw::ui::Interaction::Pressed);
    s.w.run_system_once(handle_settings_undo_button);
    EXPECT_EQ(s.w.resource<SettingsGlobal>().sound.master_volume, 0.5f) << "no snapshot, nothing to undo";
  }
}

// The labels of the window mode's two buttons as (font size, size the fit shrinks from, one line), selected first.
std::vector<std::tuple<float, float, bool>> window_mode_labels(World& w) {
  std::vector<std::tuple<float, float, bool>> out;
  for (auto [action, children] : w.query<const SettingsMenuAction&, const Children&>()) {
    // The query returns the buttons of many settings; the alternative held by the action picks out
    // those of the window mode.
    if (!std::holds_alternative<SettingsMenuAction::SetWindowMode>(action.value)) continue;
    for (Entity c : children)
      if (const auto* fitted = w.get<FittedMenuLabel>(c))
        out.emplace_back(w.get<tw::ui::TextFont>(c)->font_size, fitted->size,
                         w.get<tw::ui::TextLayout>(c)->linebreak == tw::ui::LineBreak::NoWrap);
  }
  // Tuples compare by font size first, so descending order puts the larger, selected label in
  // front whatever order the query gave.
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

TEST(SettingsScreen, AChoiceLabelStaysOnOneLineAndFitsFromItsSelectedSize) {
  ScreenWorld s;
  s.setup();
  using L = std::tuple<float, float, bool>;
  // A selected label has size 17 and the other 15, each equal to the size its fit starts from. A
  // selected label whose fit still started from 15 would read {17, 15, true} and fail the
  // comparison.
  EXPECT_EQ(window_mode_labels(s.w), (std::vector<L>{{17, 17, true}, {15, 15, true}}));
  // Restyled after a change of mode: the fit must shrink the newly selected label from its larger size, or it
  // would put the old size back the next frame.
  auto& mode = s.w.resource_mut<SettingsGlobal>().graphics.window_mode;
  // Switches to whichever mode is not set, so the test holds for either default. The labels swap
  // roles, and since the helper sorts by size the expected list is the same as before.
  mode = mode == WindowMode::windowed() ? WindowMode::borderless(MonitorSelection::primary()) : WindowMode::windowed();
  s.w.run_system_once([](SettingsActionButtons buttons, SettingsActionTexts texts, Res<SettingsGlobal> settings,
                         Res<MonitorCatalog> catalog) {
    restyle_settings_choice_buttons(buttons, texts, *settings, *catalog, std::nullopt, std::nullopt);
  });
  EXPECT_EQ(window_mode_labels(s.w), (std::vector<L>{{17, 17, true}, {15, 15, true}}));
}

TEST(SettingsValues, TheMonitorButtonOfThePrimarySettingIsItsPrimaryMonitor) {
  MonitorCatalog catalog;
  // The primary monitor is deliberately the second entry, so that taking the first one for
  // "Primary" fails the cases. An index that is not in the catalog, such as 5, selects no button
  // and does not fall back to the primary.
  catalog.entries.push_back({std::string("Left"), {MonitorIndex{0}}, 0, 1920, 1080, false});
  catalog.entries.push_back({std::string("Main"), {MonitorIndex{1}}, 1, 2560, 1440, true});
  struct Case {
    MonitorSetting setting;
    std::uint32_t button;
    bool selected;
  } const cases[] = {
      {{MonitorPrimary{}}, 1, true}, {{MonitorPrimary{}}, 0, false}, {{MonitorIndex{0}}, 0, true},
      {{MonitorIndex{0}}, 1, false}, {{MonitorIndex{1}}, 1, true},   {{MonitorIndex{5}}, 1, false},
  };
  for (const auto& c : cases) {
    SettingsGlobal s;
    s.graphics.monitor = c.setting;
    const SettingsMenuAction action{SettingsMenuAction::SetMonitor{{MonitorIndex{c.button}}}};
    EXPECT_EQ(settings_action_selected(action, s, catalog), c.selected)
        << monitor_setting_text(c.setting) << " button " << c.button;
  }
  SettingsGlobal s;
  const SettingsMenuAction unknown{SettingsMenuAction::SetMonitor{{MonitorIndex{7}}}};
  EXPECT_FALSE(settings_action_selected(unknown, s, catalog)) << "a monitor the catalog lacks is never current";
  // A display server that marks no monitor primary: "Primary" is the first one, as the window takes it.
  for (auto& e : catalog.entries) e.is_primary = false;
  // With no entry marked primary, the default setting selects button 0 and leaves button 1
  // unselected, so exactly one of the two is shown as current.
  EXPECT_TRUE(settings_action_selected({SettingsMenuAction::SetMonitor{{MonitorIndex{0}}}}, s, catalog));
  EXPECT_FALSE(settings_action_selected({SettingsMenuAction::SetMonitor{{MonitorIndex{1}}}}, s, catalog));
}

namespace {

// A file that cannot be opened yields an empty string, so the caller checks for that before using
// the text as a reference.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

TEST(SettingsScreen, RestoreDefaultsWritesTheDefaultFileBackKeepingTheLanguage) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tw_settings_restore_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::map<std::string, std::string> vars{
      {"XDG_CONFIG_HOME", root.string()}, {"HOME", root.string()}, {"LANGUAGE", "de_DE"}};
  // The variables are captured by value here, so the copy held by the world does not depend on
  // this function's local map.
  const SettingsEnvironment env{[vars](const char* name) -> std::optional<std::string> {
                                  auto it = vars.find(name);
                                  return it == vars.end() ? std::nullopt : std::optional(it->second);
                                },
                                {}};
  const fs::path file = root / "tarnwright" / "config.toml";
  // Only the root directory exists at this point, so the first read has to make the folder below
  // it as well as the file. The language comes from the LANGUAGE variable, de_DE.
  const SettingsGlobal first = read_settings_file(env);  // a first start writes the defaults
  const std::string defaults = file_text(file);
  ASSERT_FALSE(defaults.empty());
  ASSERT_EQ(first.language.language_code, LanguageCode::DeDE);

  ScreenWorld s;
  s.w.insert_resource(env);
  SettingsGlobal changed = first;
  // Four settings from different sections are changed and saved. The assertion below makes sure
  // that the file really differs, as otherwise the final comparison would prove nothing.
  changed.sound.master_volume = 0.25f;
  changed.ui.preset = UiScalePreset::Percent150;
  changed.graphics.vsync = VSyncSetting::Off;
  changed.input_sensitivity.mouse_look = 2.5f;
  ASSERT_TRUE(save_settings_file(changed, env.env));
  ASSERT_NE(file_text(file), defaults);
  s.w.resource_mut<SettingsGlobal>() = changed;

  s.w.spawn(SettingsRestoreDefaultsButton{}, tw::ui::Interaction::Pressed);
  // The handler runs without the screen having been set up, so it must cope with finding no
  // sliders or choice buttons to update.
  s.w.run_system_once(handle_settings_restore_defaults_button);
  // The language was not changed above, so keeping it gives the same bytes as the first start did.
  // Comparing text and not parsed values also covers the order and layout of the file.
  EXPECT_EQ(file_text(file), defaults) << "byte for byte the file of a first start";
  EXPECT_EQ(s.w.resource<SettingsGlobal>().language.language_code, LanguageCode::DeDE);
  EXPECT_EQ(s.w.resource<SettingsGlobal>().sound.master_volume, first.sound.master_volume);
  fs::remove_all(root);
}

namespace {

// The settings screen of the main menu in a headless app: the UI layer, the plug-in, the shipped texts and
// fonts, laid out in a window of the given physical size.
class SettingsApp : public ::testing::Test {
 protected:
  void start(tw::ui::Vec2 window = {1280, 800}, float scale = 1.0f, const char* language = "en-US",
             tarn::testing::UiFontSet fonts = tarn::testing::UiFontSet::Shipped) {
    using namespace tarn::testing;
    // The plugins come first because the later steps use what they bring, such as the asset server
    // for the fonts and the UI viewport and scale.
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::AssetPlugin{1}, tw::ui::UiPlugin{});
    app.init_resource<tw::input::ButtonInput<tw::input::KeyCode>>();
    app.init_resource<tw::input::ButtonInput<tw::input::MouseButton>>();
    app.insert_resource(ActiveActionBindings{});
    app.insert_resource(SettingsGlobal{});
    app.insert_resource(home.env);  // what the screen saves stays in the test's own directory
    app.insert_resource(shipped_texts(language));
    app.insert_resource(menu_fonts(w().resource<tw::asset::AssetServer>(), fonts));
    w().resource_mut<tw::ui::UiViewport>().size = window;
    w().resource_mut<tw::ui::UiScale>().factor = scale;
    // The app starts in the main menu and runs one frame there, so that opening the settings is a
    // real change of state and goes through the screen's enter systems.
    app.insert_state(MenuState::Main);
    app.add_plugins(SettingsUiPlugin{});
    frame();
    w().insert_resource(SettingsMenuActive{});
    w().resource_mut<tw::app::NextState<MenuState>>().set(MenuState::Settings);
    // The frames after the change give the screen time to be built and laid out; positions read
    // earlier would not be those of the finished list.
    frames(3);
  }
  World& w() { return app.world(); }
  // The step is a fixed 16 ms instead of real time, so time windows such as the one after a pad
  // step do not depend on the machine.
  void frame() { app.update(std::chrono::milliseconds(16)); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  const SettingsMenuNavigation& nav() { return w().resource<SettingsMenuNavigation>(); }
  const tw::ui::ComputedNode& laid_out(Entity e) { return *w().get<tw::ui::ComputedNode>(e); }
  // Looked up on each call instead of being kept, because a rebuild replaces the list's entity and
  // an old one would no longer be valid.
  Entity area() { return *nav().scroll_area; }
  // Whether a node lies wholly inside the list's view.
  bool in_view(Entity e) {
    const auto& v = laid_out(area());
    const auto& r = laid_out(e);
    // Half a pixel of slack at both edges absorbs rounding in the layout; a row that is cut by
    // more than that counts as out of view.
    return r.position.y >= v.position.y - 0.5f && r.position.y + r.size.y <= v.position.y + v.size.y + 0.5f;
  }
  // Declared before the app so that it is destroyed after it: the environment inside the app
  // points back into this object.
  ConfigHome home;
  tw::app::App app;
};

}  // namespace

// Half way down the list with a row in its middle focused, a change of language rebuilds the screen: the
// restored focus must stand in the view, whatever the layout saw before the restore moved the list.
TEST_F(SettingsApp, AfterAChangeOfLanguageTheRestoredFocusIsInView) {
  start();
  const float max = laid_out(area()).max_scroll().y;
  // The scroll range is in logical pixels and the node's size in physical ones, hence the factor.
  // With a range of more than one view, a wrongly restored scroll can really put the row out of
  // sight.
  ASSERT_GT(max, laid_out(area()).size.y * laid_out(area()).inverse_scale_factor) << "a list of several views";
  w().get_mut<tw::ui::ScrollPosition>(area())->y = max / 2;
  frame();
  // The row nearest the middle of the view.
  const auto& v = laid_out(area());
  const float middle = v.position.y + v.size.y / 2;
  std::optional<std::size_t> row;
  float best = 1e9f;
  // The last row is left out, since the bottom bar does not scroll with the list. Each row is
  // judged by its first entry, which is also the one that gets the focus.
  for (std::size_t i = 0; i + 1 < nav().rows.size(); ++i) {
    const auto& r = laid_out(nav().rows[i].front());
    const float d = std::abs(r.position.y + r.size.y / 2 - middle);
    if (d < best) best = d, row = i;
  }
  ASSERT_TRUE(row);
  w().resource_mut<tw::ui::InputFocus>().focused = nav().rows[*row].front();
  // This frame lets the scrolling that follows the focus settle, so the row is known to be in view
  // before the rebuild.
  frame();
  ASSERT_TRUE(in_view(nav().rows[*row].front()));
  const float before = w().get<tw::ui::ScrollPosition>(area())->y;

  // Replacing the texts is what triggers the rebuild. Two frames later the entities are new, so
  // the row is found again by its index and not by the entity held before.
  w().insert_resource(tarn::testing::shipped_texts("de-DE"));
  frames(2);
  const Entity focused = *w().resource<tw::ui::InputFocus>().focused;
  EXPECT_EQ(focused, nav().rows[*row].front()) << "the same row keeps the focus";
  EXPECT_TRUE(in_view(focused)) << "scroll " << w().get<tw::ui::ScrollPosition>(area())->y << " (was " << before << ")";
}

// The bottom bar in German, with the shipped fonts and with the fallback: Back, Undo and Restore Defaults keep
// one size (the longest label sets it for all three), and each label stays inside its button.
class SettingsBottomBar : public SettingsApp, public ::testing::WithParamInterface<tarn::testing::UiFontSet> {};

TEST_P(SettingsBottomBar, ItsThreeLabelsKeepOneSizeInsideTheirButtons) {
  start({1280, 800}, 1.0f, "de-DE", GetParam());
  std::vector<std::pair<std::string, float>> sizes;
  for (const char* name : {"Settings::Back", "Settings::Undo", "Settings::RestoreDefaults"}) {
    std::optional<Entity> button;
    // The buttons are found by name and not by their text, which depends on the language.
    for (auto [e, n] : w().query<Entity, const Name&>())
      if (n.value == name) button = e;
    ASSERT_TRUE(button) << name;
    const Entity label = w().get<Children>(*button)->list().front();
    sizes.emplace_back(w().get<tw::ui::Text>(label)->value, w().get<tw::ui::TextFont>(label)->font_size);
    // An empty optional means that nothing of the text is cut off by its box; otherwise the value
    // is printed with the failure.
    EXPECT_EQ(tarn::testing::clipped_by_its_box(w(), label), std::nullopt) << sizes.back().first;
    EXPECT_TRUE(w().get<tw::ui::ComputedNode>(label)->visible) << sizes.back().first;
  }
  // Entry 2 is Restore Defaults. It must be below 16 so that shrinking really took place; only
  // then does the equal size in the next line show that the other two follow it.
  EXPECT_LT(sizes[2].second, 16.0f) << "the longest German label shrinks";
  for (const auto& [text, size] : sizes) EXPECT_EQ(size, sizes[2].second) << text;
}

INSTANTIATE_TEST_SUITE_P(FontSets, SettingsBottomBar,
                         ::testing::Values(tarn::testing::UiFontSet::Shipped, tarn::testing::UiFontSet::Fallback),
                         [](const auto& font_set) {
                           // The returned text becomes the last part of the test's name, and
                           // GoogleTest accepts only letters, digits and underscores there.
                           return font_set.param == tarn::testing::UiFontSet::Shipped ? "Shipped" : "Fallback";
                         });

// The wheel over the list scrolls it two pixels per pixel of input and sixteen per line, clamped at both ends;
// the wheel anywhere else leaves it.
TEST_F(SettingsApp, TheWheelOverTheListScrollsItAndElsewhereNot) {
  start();
  const auto& list = laid_out(area());
  // The middle of the list is worked out once, before the frames that scroll it; scrolling moves
  // the content and not the list's own box.
  const tw::ui::Vec2 over{list.position.x + list.size.x / 2, list.position.y + list.size.y / 2};
  const float max = list.max_scroll().y;
  struct Case {
    const char* name;
    tw::ui::Vec2 pointer;
    float from, delta;
    tw::ui::WheelUnit unit;
    float expect;
  };
  using U = tw::ui::WheelUnit;
  // A negative delta scrolls down. One line is 16 * 2 = 32 and ten pixels are 20; a line up from
  // 100 gives 68. A thousand lines would be 32000, so the result is held at the end of the range.
  // At {5, 5} the pointer is outside the list and the scroll stays at 0.
  const std::vector<Case> cases = {
      {"a line down", over, 0, -1, U::Line, 32},        {"three lines down", over, 0, -3, U::Line, 96},
      {"pixels down", over, 0, -10, U::Pixel, 20},      {"a line up", over, 100, 1, U::Line, 68},
      {"up at the top", over, 0, 2, U::Line, 0},        {"past the end", over, 0, -1000, U::Line, max},
      {"outside the panel", {5, 5}, 0, -1, U::Line, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own start, so the scroll left by the case before does not matter.
    w().get_mut<tw::ui::ScrollPosition>(area())->y = c.from;
    tw::ui::PointerInput in;
    in.position = c.pointer;
    w().resource_mut<tw::ui::PointerInputs>().pointers = {in};
    frame();  // hovering follows the pointer
    // The message is sent one frame after the pointer has moved; in the same frame the list might
    // not yet count as hovered and the wheel would pass it by.
    w().write_message(tw::ui::MouseWheelMessage{{0, c.delta}, c.unit});
    frame();
    EXPECT_FLOAT_EQ(w().get<tw::ui::ScrollPosition>(area())->y, c.expect);
  }
}

namespace {

struct BackPresses {
  int count = 0;
};

}  // namespace

// Back is reached by the step-back action, by interact on the focused Back button and by a click on it; interact
// elsewhere does not leave. The focused entry wears the highlight and gives it back when the focus moves on.
TEST_F(SettingsApp, BackByStepBackInteractOrClickAndTheFocusHighlightMoves) {
  start();
  auto& bindings = w().resource_mut<ActiveActionBindings>();
  // The keys are bound here because the action bindings inserted at the start are the plain
  // defaults, and the cases must know which key stands for which action.
  bindings.interact.key = tw::input::KeyCode::Enter;
  bindings.step_back.key = tw::input::KeyCode::Escape;
  w().insert_resource(BackPresses{});
  // The event is counted instead of checking whether the screen has closed, so that a second event
  // from a single press would be noticed too.
  app.add_observer([](tw::ecs::On<SettingsBackPressed>, ResMut<BackPresses> p) { ++p->count; });
  const Entity back = nav().rows.back().front(), undo = nav().rows.back()[1];
  auto border = [&](Entity e) { return w().get<tw::ui::BorderColor>(e)->top; };
  // Read while the focus is still on the first row, so this is the border of an entry without the
  // highlight.
  const auto undo_idle = border(undo);

  // The second frame runs with the key up, so that the next case begins without a press left over
  // from this one.
  auto key = [&](tw::input::KeyCode k) {
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().press(k);
    frame();
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().release(k);
    w().resource_mut<tw::input::ButtonInput<tw::input::KeyCode>>().clear();
    frame();
  };
  auto pointer = [&](std::optional<tw::ui::Vec2> at, bool down) {
    tw::ui::PointerInput in;
    in.position = at;
    in.pressed[0] = down;
    w().resource_mut<tw::ui::PointerInputs>().pointers = {in};
    frame();
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    int presses;
  };
  // The cases share one app and depend on their order: the Undo case leaves its highlight on, and
  // the Back case then checks that it has gone. Interact on Undo expects 0 because it must trigger
  // that button without leaving the screen.
  const std::vector<Case> cases = {
      {"step back", [&] { key(tw::input::KeyCode::Escape); }, 1},
      {"interact on Undo",
       [&] {
         w().resource_mut<tw::ui::InputFocus>().focused = undo;
         frame();
         EXPECT_NE(border(undo), undo_idle) << "the focused entry is highlighted";
         key(tw::input::KeyCode::Enter);
       },
       0},
      {"interact on Back",
       [&] {
         w().resource_mut<tw::ui::InputFocus>().focused = back;
         frame();
         EXPECT_EQ(border(undo), undo_idle) << "the highlight went with the focus";
         key(tw::input::KeyCode::Enter);
       },
       1},
      {"click on Back",
       [&] {
         const auto& c = laid_out(back);
         const tw::ui::Vec2 centre{c.position.x + c.size.x / 2, c.position.y + c.size.y / 2};
         // A click takes a frame to hover, one to press and one to release over the same button.
         // The last call takes the pointer away so that the button does not stay hovered.
         pointer(centre, false);
         pointer(centre, true);
         pointer(centre, false);
         pointer(std::nullopt, false);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w().resource_mut<BackPresses>().count = 0;
    c.act();
    EXPECT_EQ(w().resource<BackPresses>().count, c.presses);
  }
}

namespace {

// Finds the first entity whose marker component satisfies the match, and serves for reset buttons
// as well as sliders. The callers dereference the result at once, so they must ask for an entity
// the screen really has.
template <class Marker, class Match>
std::optional<Entity> find_slider(World& w, Match match) {
  for (auto [e, m] : w.query<Entity, const Marker&>())
    if (match(m)) return e;
  return std::nullopt;
}

}  // namespace

// A moved slider stores its value and shows its text; a change made elsewhere (undo, restore defaults) moves
// the sliders and restyles the choices, except just after the pad moved a slider.
TEST_F(SettingsApp, SlidersStoreTheirValuesAndFollowChangesMadeElsewhere) {
  start();
  // The markers carry plain numbers: channel 3 is the music, sensitivity kind 0 the mouse look,
  // and camera 1 the mekframe's field of view.
  const Entity music = *find_slider<AudioSlider>(w(), [](const AudioSlider& s) { return s.channel == 3; });
  const Entity look = *find_slider<SensitivitySlider>(w(), [](const SensitivitySlider& s) { return s.kind == 0; });
  const Entity fov = *find_slider<GraphicsFovSlider>(w(), [](const GraphicsFovSlider& s) { return s.camera == 1; });
  auto value = [&](Entity e) { return w().get<tw::ui::SliderValue>(e)->value; };

  struct Moved {
    Entity slider;
    float to;
    std::function<float(const SettingsGlobal&)> stored;
  };
  for (const Moved& m :
       {Moved{music, 0.25f, [](const SettingsGlobal& s) { return s.sound.music_volume; }},
        Moved{look, 2.5f, [](const SettingsGlobal& s) { return s.input_sensitivity.mouse_look; }},
        Moved{fov, 90.0f, [](const SettingsGlobal& s) { return s.graphics.camera.mekframe_fov_degrees; }}}) {
    // Inserting the component replaces the old value, as a drag would leave it, and the next frame
    // must carry it into the record.
    w().insert(m.slider, tw::ui::SliderValue{m.to});
    frame();
    EXPECT_EQ(m.stored(w().resource<SettingsGlobal>()), m.to);
  }
  bool shown = false;
  for (const auto& [display, text] : w().query<const AudioPercentageDisplay&, const tw::ui::Text&>())
    shown |= display.channel == 3 && text.value == volume_text(0.25f);
  EXPECT_TRUE(shown) << "the music volume's text follows its slider";

  // Elsewhere: the record changes as Undo changes it.
  auto& s = w().resource_mut<SettingsGlobal>();
  // Written straight into the record, past the sliders. The frames that follow must move the
  // sliders to these values and not write the old slider values back.
  s.sound.music_volume = 0.6f;
  s.input_sensitivity.mouse_look = 1.0f;
  s.graphics.vsync = VSyncSetting::Off;
  frames(2);
  EXPECT_NEAR(value(music), 0.6f, 1e-6);
  EXPECT_NEAR(value(look), 1.0f, 1e-6);
  int vsync_buttons = 0;
  for (auto [action, bg] : w().query<const SettingsMenuAction&, const tw::ui::BackgroundColor&>())
    if (std::holds_alternative<SettingsMenuAction::SetVsync>(action.value)) {
      ++vsync_buttons;
      // The look is worked out with the off button as the selected one, so both the newly chosen
      // button and the one that lost the choice are checked.
      const bool off = std::get<SettingsMenuAction::SetVsync>(action.value).value == VSyncSetting::Off;
      EXPECT_EQ(bg.color, settings_choice_look(action, off).background.color) << (off ? "off" : "on");
    }
  EXPECT_EQ(vsync_buttons, 2);

  // Just after a pad step (within 0.15 s) the slider keeps what the pad gave it.
  w().resource_mut<GamepadSliderAdjustState>().last_adjust_time = w().resource<tw::app::Time<>>().elapsed_secs_f64();
  w().resource_mut<SettingsGlobal>().sound.music_volume = 0.1f;
  frame();
  EXPECT_NEAR(value(music), 0.6f, 1e-6);
}

// Each reset button puts its setting's default back, moves its slider there and saves; a setting already at
// its default stays as it is.
TEST(SettingsActions, ResetButtonsPutTheDefaultBackOnTheRecordTheSliderAndTheFile) {
  struct Case {
    const char* name;
    std::function<void(SettingsGlobal&)> change;
    // The lookups are functions and not entities, because each case builds its own worlds and the
    // ids exist only after setup.
    std::function<std::optional<Entity>(World&)> reset, slider;
    std::function<void(World&)> run;
  };
  const std::vector<Case> cases = {
      {"music volume", [](SettingsGlobal& s) { s.sound.music_volume = 0.9f; },
       [](World& w) {
         return find_slider<AudioResetButton>(w, [](const AudioResetButton& b) { return b.channel == 3; });
       },
       [](World& w) { return find_slider<AudioSlider>(w, [](const AudioSlider& b) { return b.channel == 3; }); },
       [](World& w) { w.run_system_once(handle_audio_reset_buttons); }},
      {"look stick", [](SettingsGlobal& s) { s.input_sensitivity.look_stick = 3.0f; },
       [](World& w) {
         return find_slider<SensitivityResetButton>(w, [](const SensitivityResetButton& b) { return b.kind == 2; });
       },
       [](World& w) {
         return find_slider<SensitivitySlider>(w, [](const SensitivitySlider& b) { return b.kind == 2; });
       },
       [](World& w) { w.run_system_once(handle_sensitivity_reset_buttons); }},
      {"overview fov", [](SettingsGlobal& s) { s.graphics.camera.global_fov_degrees = 100.0f; },
       [](World& w) {
         return find_slider<GraphicsFovResetButton>(w, [](const GraphicsFovResetButton& b) { return b.camera == 0; });
       },
       [](World& w) {
         return find_slider<GraphicsFovSlider>(w, [](const GraphicsFovSlider& b) { return b.camera == 0; });
       },
       [](World& w) { w.run_system_once(handle_graphics_fov_reset_buttons); }},
      {"frame limit", [](SettingsGlobal& s) { s.graphics.frame_limit = {FrameLimitCapped{60}}; },
       [](World& w) {
         return find_slider<FrameLimitResetButton>(w, [](const FrameLimitResetButton&) { return true; });
       },
       [](World& w) { return find_slider<FrameLimitSlider>(w, [](const FrameLimitSlider&) { return true; }); },
       [](World& w) { w.run_system_once(handle_frame_limit_reset_button); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenWorld at_defaults;
    at_defaults.setup();
    // The expected slider position is taken from a screen opened with untouched defaults, so the
    // test follows the defaults if they change. For the frame limit this is a position on the
    // slider and not the number of frames.
    const float default_position = at_defaults.w.get<tw::ui::SliderValue>(*c.slider(at_defaults.w))->value;
    ConfigHome home;
    ScreenWorld s;
    s.w.insert_resource(home.env);
    const SettingsGlobal defaults = s.w.resource<SettingsGlobal>();
    // The change is made before the setup so that the slider opens at the changed value; the
    // assertion below confirms that there is a way to go back.
    c.change(s.w.resource_mut<SettingsGlobal>());
    s.setup();
    const Entity reset = *c.reset(s.w), slider = *c.slider(s.w);
    ASSERT_NE(s.w.get<tw::ui::SliderValue>(slider)->value, default_position);
    // The screen's own reset button is pressed here, so its marker and the link to its slider are
    // tested as the screen builds them.
    s.w.insert(reset, tw::ui::Interaction::Pressed);
    c.run(s.w);
    s.w.flush();
    // Comparing the whole record shows that the reset put its own setting back and did not disturb
    // another one.
    EXPECT_EQ(s.w.resource<SettingsGlobal>(), defaults);
    EXPECT_EQ(home.on_disk(), std::optional(defaults)) << "saved";
    EXPECT_NEAR(s.w.get<tw::ui::SliderValue>(slider)->value, default_position, 1e-6) << "the slider is back";
  }
}
