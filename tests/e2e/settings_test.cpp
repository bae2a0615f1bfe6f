// The settings screen as a player uses it: the window mode, a volume slider and the language changed with the
// mouse, config.toml holding each change, and a second start on the same directories coming up with all three;
// a start on a hand-damaged config.toml keeping the player's language, volumes and 200 % scale, the damaged file
// kept beside, and the screens at 200 % reachable inside the smallest window.
// Each step keeps a screenshot in the build tree (tests/e2e/shots).
#include <regex>

#include "play_through.hpp"

using namespace e2e;

namespace {

// The value of `key = …` in a TOML text; empty when the key is absent.
std::string toml_value(const std::string& toml, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(toml, m, std::regex("(^|\\n)" + key + " = ([^\\n]*)"))) return "";
  return m[2];
}

// `text` with the first `key = …` line given `value`.
std::string with_value(const std::string& text, const std::string& key, const std::string& value) {
  return std::regex_replace(text, std::regex("(^|\\n)" + key + " = [^\\n]*"), "$1" + key + " = " + value,
                            std::regex_constants::format_first_only);
}

}  // namespace

class SettingsScreen : public PlayThrough {
 protected:
  // The one config.toml the game writes below its home.
  fs::path config() const {
    for (const auto& p : files_below(home_, ".toml"))
      if (p.filename() == "config.toml") return p;
    return home_ / "config.toml";
  }
  // Waits (bounded) until config.toml gives `key` the value `value`.
  bool wait_for_config(const std::string& key, const std::string& value, std::chrono::seconds limit = 30s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (toml_value(slurp(config()), key) == value) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  // The first row of a selected button's bright border in the 30 px above (x, y), or -1.
  static int selected_border_top(const Shot& shot, int x, int y) {
    for (int row = std::max(0, y - 30); row < y && row < shot.height; ++row) {
      const auto& px = shot.pixels[std::size_t(row) * shot.width + x];
      if (px[0] > 200 && px[1] > 200 && px[2] > 240) return row;
    }
    return -1;
  }
  // A start with the editor link on, which finds the screens' controls, up to the main menu.
  bool start_at_the_main_menu() {
    return start_game({}, {"TARNWRIGHT_EDITOR_LINK=1"}) && wait_for_marker("MainMenu::Settings", 120s);
  }
  bool open_settings_from_the_main_menu() {
    return click_marker("MainMenu::Settings") && wait_for_marker("Settings::Back").has_value();
  }
  // Back, until the settings screen has gone and the main menu shows again.
  bool back_to_the_main_menu() {
    return click_marker("Settings::Back") && wait_until_marker_gone("SettingsScreen") &&
           wait_for_marker("MainMenu::Settings").has_value();
  }
};

TEST_F(SettingsScreen, WindowModeVolumeAndLanguageHoldAfterARestart) {
  if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(start_at_the_main_menu()) << console_digest();
  // A first start writes the defaults: borderless fullscreen, full master volume, English. The window opens in
  // that mode at once rather than opening windowed and switching.
  ASSERT_TRUE(wait_for("Window opened: 1280x800 (borderless fullscreen)", 30s)) << console_digest();
  EXPECT_EQ(slurp(console_path()).find("Window mode changed"), std::string::npos) << console_digest();
  ASSERT_TRUE(wait_for_config("window_mode", "\"BORDERLESS\"")) << slurp(config());
  EXPECT_EQ(toml_value(slurp(config()), "master_volume"), "1.0");
  ASSERT_TRUE(open_settings_from_the_main_menu()) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("settings_01_screen_en");

  // Window mode: Windowed, beside the selected Borderless Fullscreen.
  ASSERT_TRUE(click_marker("Settings::Windowed"));
  ASSERT_TRUE(wait_for_config("window_mode", "\"WINDOWED\"")) << slurp(config());
  EXPECT_TRUE(wait_for("Window mode changed: 1280x800 (windowed)", 30s)) << console_digest();
  const auto english = keep_screenshot("settings_02_windowed");
  const auto english_windowed = ui_node("Settings::Windowed");
  ASSERT_TRUE(english_windowed && english_windowed->shown);

  // Master volume: the thumb dragged from full to about two fifths of the track.
  ASSERT_TRUE(wheel_until_shown("Settings::VolumeThumb0", 2));
  const auto thumb = wait_for_marker("Settings::VolumeThumb0");
  ASSERT_TRUE(thumb);
  ASSERT_TRUE(drag(thumb->centre_x(), thumb->centre_y(), thumb->centre_x() - 170, thumb->centre_y()));
  std::string volume;
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    volume = toml_value(slurp(config()), "master_volume");
    if (volume != "1.0") break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_NE(volume, "1.0") << slurp(config());
  EXPECT_GT(std::stod(volume), 0.2) << volume;
  EXPECT_LT(std::stod(volume), 0.6) << volume;
  keep_screenshot("settings_03_master_volume");

  // Language: Deutsch at the foot of the list; the screen is rebuilt in German.
  ASSERT_TRUE(wheel_until_shown("Settings::Deutsch", 4));
  ASSERT_TRUE(click_marker("Settings::Deutsch"));
  ASSERT_TRUE(wait_for_config("language_code", "\"de-DE\"")) << slurp(config());
  ASSERT_TRUE(wait_for("Localization for language DeDE applied from locales/de-DE.toml", 30s)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("settings_04_german");
  // Every German row label stays on one line: the rows above the window mode keep their English height, so
  // the selected window mode's top border is where it was (a wrapped "UI-Skalierung" pushed it 33 px down).
  ASSERT_TRUE(wheel(kSettingsListToTop));
  const auto german_windowed = wait_for_marker("Settings::Windowed");
  ASSERT_TRUE(german_windowed);
  const auto german = keep_screenshot("settings_05_german_top");
  EXPECT_EQ(german_windowed->y, english_windowed->y);
  const int wx = english_windowed->centre_x(), wy = english_windowed->centre_y();
  const int english_top = selected_border_top(english, wx, wy);
  ASSERT_GE(english_top, 0) << "the selected window mode's border is found in English";
  EXPECT_EQ(selected_border_top(german, wx, wy), english_top);

  // Back to the main menu and out; the file is what the next start reads.
  ASSERT_TRUE(back_to_the_main_menu()) << console_digest();
  ASSERT_TRUE(close_window()) << console_digest();
  const std::string written = slurp(config());
  EXPECT_EQ(toml_value(written, "window_mode"), "\"WINDOWED\"");
  EXPECT_EQ(toml_value(written, "master_volume"), volume);
  EXPECT_EQ(toml_value(written, "language_code"), "\"de-DE\"");

  // The second start: German texts from the first frame of the menu, the window left windowed, and the file
  // read back as it was written.
  ASSERT_TRUE(start_at_the_main_menu()) << console_digest();
  const std::string console = slurp(console_path());
  EXPECT_NE(console.find("Localization for language DeDE applied from locales/de-DE.toml"), std::string::npos)
      << console;
  EXPECT_EQ(console.find("Localization for language EnUS applied"), std::string::npos) << console;
  EXPECT_EQ(console.find("borderless fullscreen"), std::string::npos) << console;
  std::this_thread::sleep_for(2s);
  keep_screenshot("settings_06_restarted_main_menu_de");
  ASSERT_TRUE(open_settings_from_the_main_menu()) << console_digest();
  ASSERT_TRUE(wheel_until_shown("Settings::VolumeThumb0", 2));
  std::this_thread::sleep_for(2s);
  keep_screenshot("settings_07_restarted_audio_de");
  EXPECT_EQ(slurp(config()), written);
  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
}

TEST_F(SettingsScreen, ADamagedFileKeepsTheLanguageVolumesAndScaleAndLargeScalesStayInside) {
  if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(start_at_the_main_menu()) << console_digest();
  ASSERT_TRUE(wait_for_config("language_code", "\"en-US\"")) << slurp(config());
  ASSERT_TRUE(close_window()) << console_digest();

  // The player's German, quieter music and 200 % scale, then a line that is not TOML and a field of view no
  // screen offers.
  std::string damaged = slurp(config());
  damaged = with_value(damaged, "language_code", "\"de-DE\"");
  damaged = with_value(damaged, "master_volume", "0.4");
  damaged = with_value(damaged, "music_volume", "0.15");
  damaged = with_value(damaged, "preset", "\"percent200\"");
  damaged = with_value(damaged, "global_fov_degrees", "500.0");
  const std::size_t sound = damaged.find("[sound]\n");
  ASSERT_NE(sound, std::string::npos) << damaged;
  damaged.insert(sound + 8, "this line = is not [toml\n");
  { std::ofstream(config(), std::ios::binary | std::ios::trunc) << damaged; }

  ASSERT_TRUE(start_at_the_main_menu()) << console_digest();
  EXPECT_TRUE(wait_for("Localization for language DeDE applied from locales/de-DE.toml", 30s)) << console_digest();
  const fs::path kept = config().parent_path() / "config.toml.bak";
  ASSERT_TRUE(fs::exists(kept)) << "the damaged file is kept beside";
  EXPECT_EQ(slurp(kept), damaged);
  const std::string repaired = slurp(config());
  EXPECT_EQ(toml_value(repaired, "language_code"), "\"de-DE\"");
  EXPECT_EQ(toml_value(repaired, "master_volume"), "0.4");
  EXPECT_EQ(toml_value(repaired, "music_volume"), "0.15");
  EXPECT_EQ(toml_value(repaired, "preset"), "\"percent200\"");
  EXPECT_EQ(toml_value(repaired, "global_fov_degrees"), "110.0") << "clamped to the slider's range";
  std::this_thread::sleep_for(2s);
  keep_screenshot("settings_08_damaged_file_main_menu_200");

  // At 200 % in 1280 x 800 the screens shrink to what fits: Settings and its Back are where they are at 100 %.
  ASSERT_TRUE(open_settings_from_the_main_menu()) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("settings_09_settings_200");
  const auto back = wait_for_marker("Settings::Back");
  ASSERT_TRUE(back);
  const auto shot = capture();
  EXPECT_LE(back->x + back->width, shot.width) << "Back lies inside the window";
  EXPECT_LE(back->y + back->height, shot.height) << "Back lies inside the window";
  ASSERT_TRUE(back_to_the_main_menu()) << console_digest();
  ASSERT_TRUE(close_window()) << console_digest();
}
