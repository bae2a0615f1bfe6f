// The play-through's fixture: the game executable driven as a player drives it (clicks held over slow frames,
// the opening dialogue skipped, the menus' buttons by position), plus the captured audio and the files a game
// writes. Each play-through test file includes this and keeps its screenshots under tests/e2e/shots.
#pragma once

#include "game_executable.hpp"

namespace e2e {

inline constexpr const char* kGridAnchor = "tarnwright::core_game::building_management::components::GridAnchor";

// OpenAL Soft's wave writer in place of a sound device, so the test hears what the game plays.
inline std::vector<std::string> wave_audio_env(const fs::path& home) {
  const fs::path conf = home / "alsoft.conf";
  std::ofstream(conf) << "[wave]\nfile = " << (home / "audio.wav").string() << "\n";
  return {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf.string()};
}

// The loudest 16-bit sample of the captured audio past the RIFF header; 0 for silence or no file.
inline int loudest_sample(const fs::path& wav) {
  const std::string data = slurp(wav);
  int loudest = 0;
  for (std::size_t i = 44; i + 1 < data.size(); i += 2) {
    const auto s =
        static_cast<std::int16_t>(std::uint16_t(std::uint8_t(data[i])) | std::uint16_t(std::uint8_t(data[i + 1])) << 8);
    loudest = std::max(loudest, std::abs(int(s)));
  }
  return loudest;
}

inline std::vector<fs::path> files_below(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == extension) found.push_back(it->path());
  return found;
}

class PlayThrough : public GameExecutable {
 protected:
  // A press held over several frames: a sanitizer build's frame under software GL can take a second or more,
  // and a click shorter than a frame is never seen.
  bool click(int x, int y) {
    if (!point_and_press(x, y)) return false;
    std::this_thread::sleep_for(2500ms);
    return xdo("mouseup 1");
  }
  // A key held over several slow frames, as a player presses it.
  bool press(const std::string& key, std::chrono::milliseconds held = 1500ms) {
    if (!xdo("search --name Tarnwright windowfocus --sync keydown " + key)) return false;
    std::this_thread::sleep_for(held);
    return xdo("keyup " + key);
  }
  // A drag with the left button held, moved in steps over several frames so a slow frame sees each step.
  bool drag(int x0, int y0, int x1, int y1) {
    if (!point_and_press(x0, y0)) return false;
    std::this_thread::sleep_for(1500ms);
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
      const int x = x0 + (x1 - x0) * i / kSteps, y = y0 + (y1 - y0) * i / kSteps;
      if (!xdo("search --name Tarnwright mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y)))
        return false;
      std::this_thread::sleep_for(1000ms);
    }
    std::this_thread::sleep_for(1500ms);
    return xdo("mouseup 1");
  }
  // Wheel notches over the window's centre: positive scrolls down, negative up; every notch is queued.
  bool wheel(int notches) {
    if (notches == 0) return true;
    const auto shot = capture();
    if (!xdo("search --name Tarnwright mousemove --window %1 " + std::to_string(shot.width / 2) + " " +
             std::to_string(shot.height / 2)))
      return false;
    std::this_thread::sleep_for(1500ms);
    const bool ok =
        xdo("click --repeat " + std::to_string(std::abs(notches)) + " --delay 30 " + (notches > 0 ? "5" : "4"));
    std::this_thread::sleep_for(2s);
    return ok;
  }
  // Waits (bounded) until the console holds `text` `n` times.
  bool wait_for_count(const std::string& text, std::size_t n, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      const std::string console = slurp(console_path());
      std::size_t seen = 0;
      for (auto at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++seen;
      if (seen >= n) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
  // The opening dialogue holds every input back; the skip key runs through its lines.
  bool skip_opening_dialogue() {
    for (int i = 0; i < 40; ++i) {
      if (!xdo("search --name Tarnwright windowfocus --sync key Return")) return false;
      if (wait_for("NetworkedTutorialState from Start to FirstLookAround", 2s)) return true;
    }
    return false;
  }
  // Centre of button `index` of the in-game menu: six 40 px buttons spread evenly over a 300 x 500 px column at
  // the window's left edge, centred from top to bottom.
  std::pair<int, int> in_game_menu_button(int index) {
    const auto shot = capture();
    const double gap = (500.0 - 6 * 40.0) / 7.0;
    return {150, int(shot.height / 2 - 250 + gap * (index + 1) + 40 * index + 20)};
  }
  // The settings screen's controls as a player finds them on the 1100 x 720 panel in the window's centre, at
  // UI scale 100 %: the window mode with the list scrolled to its top, the master volume's full thumb after
  // kSettingsNotchesToAudio wheel notches down from there, the language at the list's foot and Back below it.
  enum class SettingsControl { Windowed, MasterVolumeThumb, Deutsch, Back };
  static constexpr int kSettingsListToTop = -60;  // more notches than the list is long; the scroll is clamped
  static constexpr int kSettingsNotchesToAudio = 14;
  std::pair<int, int> settings_control(SettingsControl c) {
    const auto shot = capture();
    const int cx = shot.width / 2, cy = shot.height / 2;
    switch (c) {
      case SettingsControl::Windowed:
        return {cx + 188, cy + 6};
      case SettingsControl::MasterVolumeThumb:
        return {cx + 320, cy + 117};
      case SettingsControl::Deutsch:
        return {cx + 65, cy + 212};
      case SettingsControl::Back:
        return {cx - 426, cy + 316};
    }
    return {cx, cy};
  }
  // Centre of button `index` of the main menu's column: 50 px rows from the top of its 800 x 600 panel.
  std::pair<int, int> main_menu_button(int index) {
    const auto shot = capture();
    return {shot.width / 2 - 300, shot.height / 2 - 275 + 50 * index};
  }

 private:
  // The pointer rests on (x, y) for a frame or two before the left button goes down, so the press lands on a
  // hovered control.
  bool point_and_press(int x, int y) {
    if (!xdo("search --name Tarnwright windowfocus --sync mousemove --window %1 " + std::to_string(x) + " " +
             std::to_string(y)))
      return false;
    std::this_thread::sleep_for(1500ms);
    return xdo("mousedown 1");
  }
};

}  // namespace e2e
