// The game driven by keyboard and mouse as a player drives it, presses held over slow frames: keys, clicks,
// drags and wheel notches; the menus' controls found by their Name through the editor link (or, where the
// game marks none, by position); waits on the app states and other state read through the link, and on the
// console's text where no state holds what is awaited.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "link_reader.hpp"

namespace e2e {

class UiDriver : public LinkReader {
 protected:
  bool key(const std::string& k) { return xdo("search --name Tarnwright windowfocus --sync key " + k); }

  // A key held over several slow frames, as a player presses it.
  bool press(const std::string& key, std::chrono::milliseconds held = 1500ms) {
    if (!xdo("search --name Tarnwright windowfocus --sync keydown " + key)) return false;
    std::this_thread::sleep_for(held);
    return xdo("keyup " + key);
  }

  // A press held over several frames: a sanitizer build's frame under software GL can take a second or more,
  // and a click shorter than a frame is never seen.
  bool click(int x, int y) {
    if (!point_and_press(x, y)) return false;
    std::this_thread::sleep_for(2500ms);
    return xdo("mouseup 1");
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

  // A mouse button held where the pointer is, pressed and released through the X server's test input alike.
  bool hold_button(int button, std::chrono::milliseconds held = 1500ms) {
    if (!xdo("search --name Tarnwright windowfocus --sync") || !xdo("mousedown " + std::to_string(button)))
      return false;
    std::this_thread::sleep_for(held);
    return xdo("mouseup " + std::to_string(button));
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

  // A key pressed until the app state named `state` reads `value`, pressed again when a slow frame swallowed
  // the press; the key is pressed at least once.
  bool press_until_state(const std::string& k, const std::string& state, const std::string& value, int tries = 4) {
    for (int i = 0; i < tries; ++i) {
      if (!press(k, 1000ms)) return false;
      if (wait_for_state_value(state, value, 15s)) return true;
    }
    return false;
  }

  // Whether the tutorial, read through the link, stands at `stage` or has gone past it: a new game's story only
  // moves on, so a stage passed between two readings still counts as reached.
  bool tutorial_reached(const std::string& stage) {
    static constexpr std::array<const char*, 8> kStages{
        "WaitingForResources",    "Start",    "FirstLookAround",  "FirstMekframe", "FirstCameraSwap",
        "FirstResourceGathering", "FirstOre", "TutorialCompleted"};
    const auto at = [](const std::string& s) { return std::find(kStages.begin(), kStages.end(), s) - kStages.begin(); };
    const std::string now = state_of(kTutorialStateState);
    return !now.empty() && at(now) < std::ptrdiff_t(kStages.size()) && at(now) >= at(stage);
  }
  bool wait_for_tutorial(const std::string& stage, std::chrono::seconds limit) {
    return wait_for_state([&] { return tutorial_reached(stage); }, limit);
  }
  // Skips dialogue lines until the tutorial has reached `stage`.
  bool skip_until_tutorial(const std::string& stage, int presses = 60) {
    for (int i = 0; i < presses; ++i) {
      if (wait_for_tutorial(stage, 1s)) return true;
      key("Return");
    }
    return wait_for_tutorial(stage, 5s);
  }

  // ---- UI nodes found by their Name through the editor link (the game must run with TARNWRIGHT_EDITOR_LINK=1)

  // Where the layout put a named node, in window pixels.
  struct UiNode {
    double x = 0, y = 0, width = 0, height = 0;
    bool shown = false;
    int centre_x() const { return int(std::lround(x + width / 2)); }
    int centre_y() const { return int(std::lround(y + height / 2)); }
    friend bool operator==(const UiNode&, const UiNode&) = default;
  };
  // Every laid-out node named `name`, as the link's ui.get lists them; none when the link did not answer.
  std::optional<json> ui_nodes(const std::string& name) {
    json r = rpc("ui.get", {{"name", name}});
    if (!r.contains("result") || !r["result"].is_array()) return std::nullopt;
    return std::move(r["result"]);
  }
  // The node named `name` as laid out now: the first one shown, else the first one; none while none is laid out.
  std::optional<UiNode> ui_node(const std::string& name) {
    const auto nodes = ui_nodes(name);
    if (!nodes || nodes->empty()) return std::nullopt;
    const auto shown =
        std::find_if(nodes->begin(), nodes->end(), [](const json& n) { return n.value("shown", false); });
    const json& n = shown != nodes->end() ? *shown : nodes->front();
    return UiNode{n["position"][0].get<double>(), n["position"][1].get<double>(), n["size"][0].get<double>(),
                  n["size"][1].get<double>(), n.value("shown", false)};
  }
  // Waits (bounded) until the node named `name` is shown and has stopped moving (two readings a frame or more
  // apart agree: a panel that slides or grows in is pressed where it comes to rest); its place then.
  std::optional<UiNode> wait_for_marker(const std::string& name, std::chrono::seconds limit = 30s) {
    std::optional<UiNode> last;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      const auto now = ui_node(name);
      if (now && now->shown && last == now) return now;
      last = now;
      std::this_thread::sleep_for(300ms);
    }
    return std::nullopt;
  }
  // Waits (bounded) until the link tells that no node named `name` is shown any more.
  bool wait_until_marker_gone(const std::string& name, std::chrono::seconds limit = 30s) {
    return wait_for_state(
        [&] {
          const auto nodes = ui_nodes(name);
          return nodes &&
                 std::none_of(nodes->begin(), nodes->end(), [](const json& n) { return n.value("shown", false); });
        },
        limit);
  }
  // Wheel notches over the window's centre, `step` at a time, until the node named `name` is shown; at most
  // `tries` times (a scroll stops at its end).
  bool wheel_until_shown(const std::string& name, int step, int tries = 20) {
    for (int i = 0; i < tries; ++i) {
      if (const auto n = ui_node(name); n && n->shown) return true;
      if (!wheel(step)) return false;
    }
    return wait_for_marker(name, 5s).has_value();
  }
  // A held click on the centre of the node named `name`, once it is shown and at rest.
  bool click_marker(const std::string& name, std::chrono::seconds limit = 30s) {
    const auto n = wait_for_marker(name, limit);
    return n && click(n->centre_x(), n->centre_y());
  }
  // A held drag from the centre of the node named `from` onto the centre of the one named `to`, once both are
  // shown and at rest.
  bool drag_marker(const std::string& from, const std::string& to, std::chrono::seconds limit = 30s) {
    const auto a = wait_for_marker(from, limit);
    const auto b = a ? wait_for_marker(to, limit) : std::nullopt;
    return b && drag(a->centre_x(), a->centre_y(), b->centre_x(), b->centre_y());
  }
  // The pointer moved onto the centre of the node named `name` once it is shown and at rest, and left there.
  bool point_at_marker(const std::string& name, std::chrono::seconds limit = 30s) {
    const auto n = wait_for_marker(name, limit);
    return n && rest_pointer_on(n->centre_x(), n->centre_y());
  }
  // Waits (bounded) until `ready` holds, asked again every half second: for state read through the link.
  bool wait_for_state(const std::function<bool()>& ready, std::chrono::seconds limit = 30s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (ready()) return true;
      std::this_thread::sleep_for(500ms);
    }
    return ready();
  }

  // A new game with the editor link on, up to the tutorial's start. Skips the test where xdotool is missing or
  // another program holds the editor link's port; the caller returns when `IsSkipped() || HasFatalFailure()`.
  void start_new_game_with_editor_link() {
    if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << console_digest();
    if (wait_for("Editor link could not listen", 5s))
      GTEST_SKIP() << "the editor link's port is taken by another program";
    ASSERT_TRUE(wait_for_global(true));
    ASSERT_TRUE(wait_for_tutorial("Start", 60s)) << console_digest();
  }

  // The opening dialogue holds every input back; the skip key runs through its lines.
  bool skip_opening_dialogue() {
    for (int i = 0; i < 40; ++i) {
      if (!xdo("search --name Tarnwright windowfocus --sync key Return")) return false;
      if (wait_for_tutorial("FirstLookAround", 2s)) return true;
    }
    return false;
  }
  static constexpr int kSettingsListToTop = -60;  // more notches than the list is long; the scroll is clamped
  // The in-game menu's Exit to Main Menu, pressed again while the menu still shows it (a slow frame can miss
  // a press), until the main menu shows.
  bool leave_game_to_main_menu() {
    for (int press = 0; press < 3; ++press)
      if (!click_marker("GameMenu::ExitToMainMenu", 10s) || wait_until_marker_gone("GameMenu::ExitToMainMenu")) break;
    return wait_for_marker("MainMenu::LoadGame", 120s).has_value();
  }

 private:
  // The pointer moved onto (x, y) and left there for a frame or two, so the control under it is hovered.
  bool rest_pointer_on(int x, int y) {
    if (!xdo("search --name Tarnwright windowfocus --sync mousemove --window %1 " + std::to_string(x) + " " +
             std::to_string(y)))
      return false;
    std::this_thread::sleep_for(1500ms);
    return true;
  }
  // The left button goes down once the pointer rests on (x, y), so the press lands on a hovered control.
  bool point_and_press(int x, int y) { return rest_pointer_on(x, y) && xdo("mousedown 1"); }
};

}  // namespace e2e
