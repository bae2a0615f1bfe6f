// The play-through's fixture: the game executable driven as a player drives it (clicks held over slow frames,
// the opening dialogue skipped, the menus' buttons by position, the view turned and the mekframe walked by eye
// from what the editor link tells of positions), plus the captured audio and the files a game writes. Each play-through
// test file includes this and keeps its screenshots under tests/e2e/shots.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>

#include "game_executable.hpp"

namespace e2e {

inline constexpr const char* kRecipePermissions =
    "tarnwright::core_game::building_management::components::RecipePermissions";
inline constexpr const char* kGridAnchor = "tarnwright::core_game::building_management::components::GridAnchor";
inline constexpr const char* kMachineProduction =
    "tarnwright::core_game::building_management::components::MachineProduction";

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

// Where things stand in a game's world, read through its editor link, for aiming the mouse as a player aims by eye.
inline constexpr const char* kTransform = "tw::transform::Transform";
inline constexpr double kMouseLook = 0.002;  // radians per pixel of the default mouse sensitivity
inline constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
};
struct Pose {
  Vec3 at;
  Quat rotation;
};

// A reflected glm value is an object of its fields or a plain sequence of them.
inline double part(const json& v, const char* name, std::size_t index) {
  return v.is_array() ? v.at(index).get<double>() : v.at(name).get<double>();
}

inline std::optional<Pose> pose_of(const json& t) {
  if (!t.is_object() || !t.contains("translation") || !t.contains("rotation")) return std::nullopt;
  const json& p = t["translation"];
  const json& r = t["rotation"];
  return Pose{{part(p, "x", 0), part(p, "y", 1), part(p, "z", 2)},
              {part(r, "x", 0), part(r, "y", 1), part(r, "z", 2), part(r, "w", 3)}};
}

inline Vec3 rotate(const Quat& q, const Vec3& v) {
  // v + 2w(u × v) + 2u × (u × v), u the vector part.
  const Vec3 u{q.x, q.y, q.z};
  auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  const Vec3 c1 = cross(u, v);
  const Vec3 c2 = cross(u, c1);
  return {v.x + 2 * (q.w * c1.x + c2.x), v.y + 2 * (q.w * c1.y + c2.y), v.z + 2 * (q.w * c1.z + c2.z)};
}

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

inline double wrapped(double a) {
  while (a > kPi) a -= 2 * kPi;
  while (a < -kPi) a += 2 * kPi;
  return a;
}

inline double flat_distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Where a camera is and which way it looks, in the world.
struct View {
  Vec3 eye;
  Vec3 forward;
  double heading() const { return std::atan2(forward.x, forward.z); }
  double pitch() const { return std::asin(std::clamp(forward.y, -1.0, 1.0)); }
};

// A point of the ground plane, as a footprint's centre or where the mekframe stands.
struct Cell {
  double x, z;
};

// Build-menu positions (1280 x 800): the category tabs down the left, the cards of a tab in a row.
inline constexpr std::pair<int, int> kProductionTab{349, 278}, kExtractionTab{349, 353}, kSpecialTab{349, 429},
    kLogisticsTab{349, 510};
inline constexpr int kCardsY = 347;
constexpr int card_x(int index) { return 487 + 130 * index; }

class PlayThrough : public GameExecutable {
 protected:
  // The entities carrying `component` and not `without`, as entity bits.
  std::vector<std::uint64_t> entities_with(const std::string& component, const std::string& without = "") {
    std::vector<std::uint64_t> found;
    json all;
    // A slow frame can drop the answer; the list is asked for again.
    for (int i = 0; i < 5 && !all.is_array(); ++i) all = rpc("entities.list", json::object())["result"];
    if (!all.is_array()) return found;
    for (const json& e : all) {
      const auto& cs = e["components"];
      const bool has = std::find(cs.begin(), cs.end(), component) != cs.end();
      const bool lacks = without.empty() || std::find(cs.begin(), cs.end(), without) == cs.end();
      if (has && lacks) found.push_back(e["entity"].get<std::uint64_t>());
    }
    return found;
  }
  std::optional<std::uint64_t> entity_with(const std::string& component, const std::string& without = "") {
    const auto found = entities_with(component, without);
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  std::optional<Pose> pose(std::uint64_t entity) {
    const json r = rpc("components.get", {{"entity", entity}, {"components", {kTransform}}});
    if (!r.contains("result")) return std::nullopt;
    return pose_of(r["result"]["components"][kTransform]);
  }
  // The overview camera's view, or the piloted mekframe's (its camera is a child of the body).
  std::optional<View> view() {
    if (const auto& known = pilots_[editor_port_])
      if (const auto v = piloted_view(*known)) return v;
    if (const auto pilot = piloted()) return piloted_view(*pilot);
    const auto cam = entity_with("tarn::GlobalCamera");
    const auto c = cam ? pose(*cam) : std::nullopt;
    if (!c) return std::nullopt;
    return View{c->at, rotate(c->rotation, {0, 0, -1})};
  }
  // The view of `pilot` while its body still carries the marker, asked in one frame: a slow frame answers one
  // batch of calls as fast as one call.
  std::optional<View> piloted_view(const std::pair<std::uint64_t, std::optional<std::uint64_t>>& pilot) {
    if (!pilot.second) return std::nullopt;
    auto transform = [](std::uint64_t e) { return json{{"entity", e}, {"components", {kTransform}}}; };
    auto r = rpc_batch({{"entities.get", {{"entity", pilot.first}}},
                        {"components.get", transform(pilot.first)},
                        {"components.get", transform(*pilot.second)}});
    const json& cs = r[0]["components"];
    if (!cs.is_array() || std::find(cs.begin(), cs.end(), kMekframeActive) == cs.end()) return std::nullopt;
    const auto b = pose_of(r[1]["components"][kTransform]);
    const auto c = pose_of(r[2]["components"][kTransform]);
    if (!b || !c) return std::nullopt;
    return View{add(b->at, rotate(b->rotation, c->at)), rotate(b->rotation, rotate(c->rotation, {0, 0, -1}))};
  }
  // The piloted mekframe and its camera, if any. The whole entity list is long and slow to answer, so the pair
  // found last in this game is kept while its body still carries the marker.
  std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> piloted() {
    auto& known = pilots_[editor_port_];
    if (known) {
      const json cs = rpc("entities.get", {{"entity", known->first}})["result"]["components"];
      if (cs.is_array() && std::find(cs.begin(), cs.end(), kMekframeActive) != cs.end() && known->second) return known;
    }
    known.reset();
    if (const auto body = entity_with(kMekframeActive)) known = {*body, entity_with("tarn::MekframeCamera", kMekframe)};
    return known;
  }
  // Turns the view onto `target` with the mouse, as a player corrects by eye: move, look again, correct. The
  // pointer is set back to the window's middle before each move, so the screen's edge never swallows motion.
  bool look_at(const Vec3& target, double tolerance = 0.03) {
    for (int i = 0; i < 16; ++i) {
      const auto v = view();
      if (!v) return false;
      const double want_heading = std::atan2(target.x - v->eye.x, target.z - v->eye.z);
      const double want_pitch = std::atan2(target.y - v->eye.y, flat_distance(target, v->eye));
      const double dh = wrapped(v->heading() - want_heading), dp = v->pitch() - want_pitch;
      if (std::abs(dh) < tolerance && std::abs(dp) < tolerance) return true;
      const int dx = int(std::lround(dh / kMouseLook)), dy = int(std::lround(dp / kMouseLook));
      xdo("mousemove 640 400");
      std::this_thread::sleep_for(300ms);
      xdo("mousemove_relative -- " + std::to_string(std::clamp(dx, -600, 600)) + " " +
          std::to_string(std::clamp(dy, -350, 350)));
      settle_view(*v);
    }
    return false;
  }
  // Waits (bounded) until the view has moved since `before`, then a little longer for the frame to show it.
  void settle_view(const View& before) {
    for (auto end = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(400ms);
      const auto now = view();
      if (now && (std::abs(now->heading() - before.heading()) > 1e-4 || std::abs(now->pitch() - before.pitch()) > 1e-4))
        break;
    }
    std::this_thread::sleep_for(400ms);
  }
  bool key(const std::string& k) { return xdo("search --name Tarnwright windowfocus --sync key " + k); }
  // Skips dialogue lines until the console shows `text`.
  bool skip_until(const std::string& text, int presses = 60) {
    for (int i = 0; i < presses; ++i) {
      if (wait_for(text, 1s)) return true;
      key("Return");
    }
    return wait_for(text, 5s);
  }
  // Walks the mekframe towards `target` with W held, steering with the mouse, until its eye is within `reach`
  // metres (flat) or the ground ahead stops it.
  bool walk_to(const Vec3& target, double reach) {
    if (!look_at({target.x, target.y + 1.0, target.z}, 0.08)) return false;
    xdo("search --name Tarnwright windowfocus --sync keydown w");
    double best = 1e9;
    auto last_gain = std::chrono::steady_clock::now();
    bool reached = false;
    for (auto end = std::chrono::steady_clock::now() + 400s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(700ms);
      const auto v = view();
      if (!v) break;
      const double d = flat_distance(v->eye, target);
      if (d <= reach) {
        reached = true;
        break;
      }
      if (d < best - 0.2) {
        best = d;
        last_gain = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last_gain > 15s) {
        break;
      }
      const double dh = wrapped(v->heading() - std::atan2(target.x - v->eye.x, target.z - v->eye.z));
      if (std::abs(dh) > 0.1) xdo("mousemove_relative -- " + std::to_string(int(std::lround(dh / kMouseLook))) + " 0");
    }
    xdo("keyup w");
    std::this_thread::sleep_for(1s);
    const auto v = view();
    return reached || (v && flat_distance(v->eye, target) < reach + 1.0);
  }

  // A power producer's capacity set over the editor link, as an overload or a repair would change it.
  bool set_capacity(const json& producer, double mw) {
    return rpc("components.mutate",
               {{"entity", producer}, {"component", kPowerProducer}, {"path", "capacity_mw"}, {"value", mw}})
        .contains("result");
  }
  std::string build_shots_;  // how the screenshots of the building helpers begin
  std::string aim_tries_;    // what the last aim looked at and where the ghost rested each time
  static constexpr const char* kMekframeActive = "tarn::ActiveMekFrame";
  static constexpr const char* kBuildingGhost = "tarn::BuildingGhost";
  std::map<std::uint16_t, std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>>> pilots_;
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
  // How often the console holds `text` so far.
  std::size_t count_of(const std::string& text) {
    const std::string console = slurp(console_path());
    std::size_t seen = 0;
    for (auto at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) ++seen;
    return seen;
  }
  // Waits (bounded) until the console holds `text` `n` times.
  bool wait_for_count(const std::string& text, std::size_t n, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (count_of(text) >= n) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
  // A new game with the editor link on, up to the tutorial's start. Skips the test where xdotool is missing or
  // another program holds the editor link's port; the caller returns when `IsSkipped() || HasFatalFailure()`.
  void start_new_game_with_editor_link() {
    if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << slurp(console_path());
    if (wait_for("Editor link could not listen", 5s))
      GTEST_SKIP() << "the editor link's port is taken by another program";
    ASSERT_TRUE(wait_for_global());
    ASSERT_TRUE(wait_for("NetworkedTutorialState from WaitingForResources to Start", 60s)) << slurp(console_path());
  }
  // The opening dialogue holds every input back; the skip key runs through its lines.
  bool skip_opening_dialogue() {
    for (int i = 0; i < 40; ++i) {
      if (!xdo("search --name Tarnwright windowfocus --sync key Return")) return false;
      if (wait_for("NetworkedTutorialState from Start to FirstLookAround", 2s)) return true;
    }
    return false;
  }
  // Centre of button `index` of the in-game menu: six 40 px buttons spread evenly over a 300 x 500 px column
  // 212 px from the window's left edge (clear of the control guide), centred from top to bottom.
  std::pair<int, int> in_game_menu_button(int index) {
    const auto shot = capture();
    const double gap = (500.0 - 6 * 40.0) / 7.0;
    return {212 + 150, int(shot.height / 2 - 250 + gap * (index + 1) + 40 * index + 20)};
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

  // ---- building and panels, as a pilot does it

  // A key pressed until the console shows `text` once more than before, as a player presses again when a slow
  // frame swallowed the first press.
  bool press_until(const std::string& k, const std::string& text, int tries = 4) {
    const std::size_t before = count_of(text);
    for (int i = 0; i < tries; ++i) {
      if (!press(k, 1000ms)) return false;
      if (wait_for_count(text, before + 1, 15s)) return true;
    }
    return false;
  }
  // A mouse button held where the pointer is, pressed and released through the X server's test input alike.
  bool hold_button(int button, std::chrono::milliseconds held = 1500ms) {
    if (!xdo("search --name Tarnwright windowfocus --sync") || !xdo("mousedown " + std::to_string(button)))
      return false;
    std::this_thread::sleep_for(held);
    return xdo("mouseup " + std::to_string(button));
  }
  std::vector<json> buildings_of(const std::string& kind) {
    std::vector<json> found;
    json all;
    for (int i = 0; i < 5 && !all.is_array(); ++i)
      all = rpc("components.query", {{"components", {kBuilding}}})["result"];
    if (!all.is_array()) return found;
    for (const json& b : all)
      if (b["components"][kBuilding]["kind"] == kind) found.push_back(b["entity"]);
    return found;
  }
  // Whether the entity carries the component named `type` (registered or not: the listing names both).
  bool carries(const json& entity, const std::string& type) {
    json e = rpc("entities.get", {{"entity", entity}})["result"];
    return e.is_object() && e["components"].dump().find(type) != std::string::npos;
  }
  bool wait_until_carries(const json& entity, const std::string& type, bool present, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (carries(entity, type) == present) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
  // Interact with the building in the middle of the view until its panel (marked by `marker`) is open.
  bool open_panel(const json& building, const std::string& marker, int tries = 4) {
    for (int i = 0; i < tries; ++i) {
      if (!hold_button(1, 700ms)) return false;
      if (wait_until_carries(building, marker, true, 8s)) return true;
      key("Return");  // a story line may have held the press back
    }
    return false;
  }
  // Step back out of a panel. The pointer goes back to the middle first: where it was left on the panel would
  // turn the view once the panel lets go of it.
  bool close_panel(const json& building, const std::string& marker) {
    for (int i = 0; i < 4; ++i) {
      const auto shot = capture();
      xdo("mousemove " + std::to_string(shot.width / 2) + " " + std::to_string(shot.height / 2));
      std::this_thread::sleep_for(1000ms);
      if (!hold_button(3, 700ms)) return false;
      if (wait_until_carries(building, marker, false, 15s)) return true;
    }
    return false;
  }
  // From moving about: the build menu, a tab and a building (`name` as the build mode logs it), until the build
  // mode places it; the pilot then aims its ghost.
  // A card on the lower rows of a tab is reached by wheeling its grid `notches` down first (the grid's scroll
  // stops at its end, so more notches than it is long show its last rows).
  bool choose_from_menu(std::pair<int, int> tab, std::pair<int, int> item, const std::string& name, int notches = 0) {
    if (!press_until("e", "Entered mekframe state Building")) return false;
    const std::string chosen = "Entered build mode PlaceBuilding(" + name + ")";
    const std::size_t chosen_before = count_of(chosen);
    std::size_t any_before = 0;
    const std::string any_chosen = "Entered build mode PlaceBuilding(";
    for (int i = 0; i < 3; ++i) {
      // A press that a slow frame took for one on another card chose that building: back out to the menu.
      if (i > 0 && count_of(any_chosen) > any_before &&
          !(press_until("v", "Entered mekframe state Moving") && press_until("e", "Entered mekframe state Building")))
        return false;
      any_before = count_of(any_chosen);
      std::this_thread::sleep_for(2s);  // the menu takes the pointer a frame or two after it opens
      // A second press on the tab only keeps it chosen; the first can land before the menu takes the pointer.
      click(tab.first, tab.second);
      click(tab.first, tab.second);
      if (!wheel(notches)) return false;
      if (notches) keep_screenshot("menu_scrolled_" + name);
      click(item.first, item.second);
      if (wait_for_count(chosen, chosen_before + 1, 15s)) return true;
    }
    return false;
  }
  // The newest building of `kind` once there are more than `before` of them (bounded); null when none came.
  json wait_for_new_building(const std::string& kind, std::size_t before, std::chrono::seconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (const auto all = buildings_of(kind); all.size() > before) return all.back();
      std::this_thread::sleep_for(500ms);
    }
    return json();
  }
  // The ghost placed where the pilot aims, pressed again if a slow frame missed the press, then back to moving
  // about. The new building's entity, or null.
  json place_aimed(const std::string& kind) {
    const std::size_t before = buildings_of(kind).size();
    json placed;
    for (int i = 0; i < 3 && placed.is_null(); ++i) {
      if (!hold_button(1, 700ms)) return json();
      placed = wait_for_new_building(kind, before);
    }
    if (placed.is_null() || !press_until("v", "Entered mekframe state Moving")) return json();
    return placed;
  }
  // From moving about: the build menu, a tab, a building, then the ghost placed where the mekframe looks and
  // back to moving about. The new building's entity, or null.
  json place_from_menu(std::pair<int, int> tab, std::pair<int, int> item, const std::string& name,
                       const std::string& kind, int notches = 0) {
    if (!choose_from_menu(tab, item, name, notches)) return json();
    std::this_thread::sleep_for(2s);
    keep_screenshot("factory_placing_" + kind);
    return place_aimed(kind);
  }
  // Where the ghosts of the chosen building stand (their footprint centres), as the pilot sees them.
  std::vector<Vec3> ghosts() {
    std::vector<std::pair<std::string, json>> calls;
    for (std::uint64_t g : entities_with(kBuildingGhost))
      calls.push_back({"components.get", {{"entity", g}, {"components", {kTransform}}}});
    std::vector<Vec3> at;
    if (calls.empty()) return at;
    for (json& r : rpc_batch(calls))
      if (const auto p = pose_of(r["components"][kTransform])) at.push_back(p->at);
    return at;
  }
  // Each ghost's footprint centre and whether it shows blue (placeable) rather than red.
  std::vector<std::pair<Vec3, bool>> ghost_ratings() {
    constexpr const char* kGhostMaterial = "tarnwright::core_game::mekframes::building_placement::GhostMaterial";
    std::vector<std::pair<std::string, json>> calls;
    for (std::uint64_t g : entities_with(kBuildingGhost))
      calls.push_back({"components.get", {{"entity", g}, {"components", {kTransform, kGhostMaterial}}}});
    std::vector<std::pair<Vec3, bool>> rated;
    if (calls.empty()) return rated;
    for (json& r : rpc_batch(calls))
      if (const auto p = pose_of(r["components"][kTransform]); p && r["components"][kGhostMaterial].is_object())
        rated.emplace_back(p->at, r["components"][kGhostMaterial].value("valid", false));
    return rated;
  }
  // The ghost farthest along the drag from `from` (the only one outside a drag).
  std::optional<Vec3> ghost_farthest_from(const Vec3& from) {
    std::optional<Vec3> far;
    for (const Vec3& g : ghosts())
      if (!far || flat_distance(g, from) > flat_distance(*far, from)) far = g;
    return far;
  }
  // The ghost farthest from `from` once it has come to rest after the aim moved: two readings in a row agree
  // (each reading spans frames of its own, the link answering once a frame). Bounded; the last reading.
  std::optional<Vec3> resting_ghost(const Vec3& from) {
    auto same = [](const std::optional<Vec3>& a, const std::optional<Vec3>& b) {
      return a && b && std::abs(a->x - b->x) < 1e-3 && std::abs(a->y - b->y) < 1e-3 && std::abs(a->z - b->z) < 1e-3;
    };
    std::optional<Vec3> last = ghost_farthest_from(from);
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(200ms);
      const auto now = ghost_farthest_from(from);
      if (same(now, last)) return now;
      last = now;
    }
    return last;
  }
  // Turns the aim until the ghost (the drag's far end, measured from `from`) stands at `want` on `level`: look
  // at the ground there, see where the ghost came to rest, aim off by the miss, as a player nudges a ghost into
  // place. A ghost stands on the level that is the ceiling of the height the aim meets, so the aim looks at heights
  // inside the level's metre, clear of its edges. The first miss on the wanted level mostly says the ground stands
  // higher or lower than looked for (a low eye looks at it at a shallow angle, so a little height is a long way
  // along it): the ground's height where the aim met it is read off the view's ray and looked at from then on.
  // A ghost on its cell but a level up or down met something beside the aim point (a rise, a rock, a building)
  // or passed over a dip: the aim looks a little lower or higher, from points that keep the ghost on its
  // cell. `any_level` takes the ghost on whatever level the ground gives (buildings that join by wire). Each try
  // is kept in `aim_tries_` for a failure's message.
  bool aim_ghost_at(const Vec3& want, const Vec3& from, double level, bool any_level = false) {
    constexpr Vec3 kProbes[] = {{}, {-0.35, 0, -0.35}, {-0.35, 0, 0.35}, {0.35, 0, -0.35}, {0.35, 0, 0.35}};
    constexpr double kInside = 0.1, kNudge = 0.2;
    const auto inside = [](double y, double on) { return std::clamp(y, on - 1.0 + kInside, on - kInside); };
    Vec3 correction;
    double y = level - 0.5;
    bool ground_read = false;
    std::size_t probe = 0;
    std::ostringstream tries;
    tries << std::fixed << std::setprecision(2);
    for (int i = 0; i < 16; ++i) {
      const Vec3 p = kProbes[probe % std::size(kProbes)];
      const Vec3 target{want.x + correction.x + p.x, y, want.z + correction.z + p.z};
      tries << " [looked at (" << target.x << ", " << target.y << ", " << target.z << ")";
      const bool looked = look_at(target, 0.01);
      const auto g = looked ? resting_ghost(from) : std::nullopt;
      if (g) tries << " ghost (" << g->x << ", " << g->y << ", " << g->z << ")";
      tries << "]";
      aim_tries_ = tries.str();
      if (!looked) return false;
      if (!g) continue;
      const double dx = want.x - g->x, dz = want.z - g->z;
      const bool on_level = any_level || std::abs(g->y - level) < 0.5;
      if (std::abs(dx) >= 0.25 || std::abs(dz) >= 0.25) {
        // Only a ghost on the wanted level tells that level's height: one on a rock or a rise beside it would
        // lift the aim for good, and the flat ray would pass over the place.
        const std::optional<View> v = ground_read || !on_level ? std::nullopt : view();
        if (v) {
          y = inside(v->eye.y + flat_distance(v->eye, *g) * std::tan(v->pitch()), g->y);
          ground_read = true;
          correction = {};
        } else {
          correction = add(correction, {dx, 0, dz});
        }
      } else if (on_level) {
        return true;
      } else {
        ++probe;
        y = inside(y + (g->y > level ? -kNudge : kNudge), level);
      }
    }
    return false;
  }
  bool aim_ghost_at(const Vec3& want, double level, bool any_level = false) {
    return aim_ghost_at(want, want, level, any_level);
  }
  bool aim_ghost_at(const Cell& want, const Cell& from, double level, bool any_level = false) {
    return aim_ghost_at({want.x, 0, want.z}, {from.x, 0, from.z}, level, any_level);
  }
  bool aim_ghost_at(const Cell& want, double level, bool any_level = false) {
    return aim_ghost_at(want, want, level, any_level);
  }
  // Where the pilot looks from and where the ghosts stand, for a failure's message.
  std::string aim_report() {
    std::ostringstream out;
    if (const auto v = view())
      out << "eye (" << v->eye.x << ", " << v->eye.y << ", " << v->eye.z << ") heading " << v->heading() << " pitch "
          << v->pitch() << ";";
    for (const Vec3& g : ghosts()) out << " ghost (" << g.x << ", " << g.y << ", " << g.z << ")";
    return out.str();
  }
  // Sets `mekframe` down at `at`, two metres above `level`, as the walk there would end. The copy asked must
  // be the one that moves it (single player, or the host).
  bool set_down(const json& mekframe, const Cell& at, double level) {
    json body = rpc("components.get", {{"entity", mekframe}, {"components", {kTransform}}})["result"]["components"];
    if (!body.contains(kTransform)) return false;
    const double y = level + 2.0;
    auto& translation = body[kTransform]["translation"];
    translation = translation.is_array() ? json{at.x, y, at.z} : json{{"x", at.x}, {"y", y}, {"z", at.z}};
    if (!rpc("components.insert", {{"entity", mekframe}, {"components", body}}).contains("result")) return false;
    std::this_thread::sleep_for(2s);  // until it has settled on the ground
    return true;
  }
  // From moving about where the mekframe stands: a building chosen from the menu, its ghost nudged onto `centre`
  // (on `level`, or on whatever level the ground there gives for one that joins the grid by wire only), and
  // placed. The new building, or null with a failure.
  json build_here(std::pair<int, int> tab, int card, const std::string& name, const std::string& kind,
                  const Cell& centre, double level, bool any_level = false) {
    if (!choose_from_menu(tab, {card_x(card), kCardsY}, name)) {
      keep_screenshot(build_shots_ + "not_chosen_" + kind);
      ADD_FAILURE() << name << " was not chosen from the build menu";
      return json();
    }
    if (!aim_ghost_at(centre, level, any_level)) {
      ADD_FAILURE() << kind << " could not be aimed at (" << centre.x << ", " << centre.z << "): " << aim_report()
                    << "; tries:" << aim_tries_;
      return json();
    }
    keep_screenshot(build_shots_ + "placing_" + kind);
    const std::string aimed = aim_report();
    const json placed = place_aimed(kind);
    if (placed.is_null()) ADD_FAILURE() << kind << " was not placed, aimed: " << aimed;
    return placed;
  }
  // From moving about where the mekframe stands: belts from `first` to `last`, the ghost set on the first cell,
  // the button held while the aim moves on to the last, released once the drag's ghosts reach it. The `count`
  // belts placed, or none.
  std::vector<json> drag_belts_here(const Cell& first, const Cell& last, int count, double level) {
    const std::string kind = "belt_straight_level_0";
    const std::size_t before = buildings_of(kind).size();
    if (!choose_from_menu(kLogisticsTab, {card_x(0), kCardsY}, "BeltStraightLevel0")) return {};
    // The release places the drag's path wherever the aim ended; a miss is left for the check below to see.
    for (int i = 0; i < 3; ++i) {
      if (!aim_ghost_at(first, level)) continue;
      if (!xdo("search --name Tarnwright windowfocus --sync") || !xdo("mousedown 1")) return {};
      std::this_thread::sleep_for(2s);
      if (aim_ghost_at(last, first, level)) keep_screenshot(build_shots_ + "placing_belts");
      xdo("mouseup 1");
      wait_for_new_building(kind, before + count - 1, 30s);
      break;
    }
    std::vector<json> all = buildings_of(kind);
    if (all.size() < before + count || !press_until("v", "Entered mekframe state Moving")) return {};
    return {all.end() - count, all.end()};
  }
  // Reset Grid, at the bottom right of the open pole panel (480 px wide), pressed until `done` tells it took
  // (each time waiting as long as it does), at most three times.
  bool press_reset_grid(const std::function<bool()>& done) {
    const auto shot = capture();
    for (int i = 0; i < 3; ++i) {
      if (!click(shot.width / 2 + 160, shot.height / 2 + 225)) return false;
      if (done()) return true;
    }
    return false;
  }
  // The entity's component named `type`, as this copy has it; null when it has none.
  json component(const json& entity, const char* type) {
    return rpc("components.get", {{"entity", entity}, {"components", {type}}})["result"]["components"][type];
  }
  // In a machine's open panel: the Production Mode tab, then the first recipe of its list, pressed again (at most
  // three times) until the choice has reached the server. The chosen recipe's id; null when none came.
  json choose_first_recipe(const json& machine) {
    json recipe;
    for (int i = 0; i < 3 && !recipe.is_string(); ++i) {
      if (!click(439, 322) || !click(510, 420)) return json();
      for (auto end = std::chrono::steady_clock::now() + 15s;
           !recipe.is_string() && std::chrono::steady_clock::now() < end;) {
        recipe = component(machine, kMachineProduction)["selected_recipe_id"];
        if (!recipe.is_string()) std::this_thread::sleep_for(500ms);
      }
    }
    return recipe;
  }
  json grid_consumer(const json& building) { return component(building, kPowerConsumer); }
  bool wait_for_consumer(const json& building, const char* field, bool value, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (grid_consumer(building).value(field, !value) == value) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
  // What the story grants a player further on: `recipes` added to the recipes the machines may make.
  bool grant_recipes(std::initializer_list<const char*> granted) {
    json permissions = rpc("components.query", {{"components", {kRecipePermissions}}})["result"];
    if (!permissions.is_array() || permissions.size() != 1) return false;
    json recipes = permissions[0]["components"][kRecipePermissions][0];
    for (const char* r : granted) recipes.push_back(r);
    return rpc("components.insert",
               {{"entity", permissions[0]["entity"]}, {"components", {{kRecipePermissions, json::array({recipes})}}}})
        .contains("result");
  }
  // Looks at a building, `up` metres above its origin, as a player turns back to something built.
  bool look_at_building(const json& building, double up) {
    const auto p = pose(building.get<std::uint64_t>());
    return p && look_at({p->at.x, p->at.y + up, p->at.z}, 0.02);
  }
  // Looks at a point on the ground `ahead` metres in front of the mekframe's eye and `right` to its right.
  bool look_at_ground(double ahead, double right) {
    const auto v = view();
    return v && look_at_ground(*v, ahead, right);
  }
  // The same, measured from an earlier view `from`, as a player places things around where they first looked.
  bool look_at_ground(const View& from, double ahead, double right) {
    const double h = from.heading();
    const Vec3 f{std::sin(h), 0, std::cos(h)};
    const Vec3 r{-f.z, 0, f.x};
    return look_at({from.eye.x + f.x * ahead + r.x * right, 2.0, from.eye.z + f.z * ahead + r.z * right}, 0.02);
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
