// GameExecutable, the fixture: a fresh home and a virtual X server per test, the game started and stopped there,
// waits on its console, the link of this game, xdotool and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "link_client.hpp"
#include "process.hpp"
#include "support/xvfb.hpp"
#include "x_client.hpp"

namespace e2e {

class GameExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    home_ = fs::temp_directory_path() / ("tw_e2e_" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    xvfb_ = start_display(display_);
    if (xvfb_ < 0) GTEST_SKIP() << "Xvfb did not start";
    editor_port_ = free_loopback_port();
    if (editor_port_ == 0) GTEST_SKIP() << "no free port for the editor link";
  }
  // The virtual screen: its size selects the game's small-display preset on a first start.
  static constexpr int kScreenWidth = 1280, kScreenHeight = 800;
  // A virtual X server on a display it found free; its pid (and `display`), -1 when it did not come up.
  static pid_t start_display(std::string& display) {
    const auto x =
        tw::test::start_xvfb((std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24").c_str());
    if (!x) return -1;
    display = x->display;
    return x->pid;
  }
  void TearDown() override {
    if (game_ > 0) {
      ::kill(game_, SIGKILL);
      wait_exit(game_, 5s);
    }
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      wait_exit(xvfb_, 5s);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  // The editor link of this fixture's game (started with TARNWRIGHT_EDITOR_LINK=1).
  json rpc(const std::string& method, json params) { return e2e::rpc(method, std::move(params), editor_port_); }
  std::vector<json> rpc_batch(const std::vector<std::pair<std::string, json>>& calls) {
    return e2e::rpc_batch(calls, editor_port_);
  }
  fs::path log_path() const { return home_ / "tarnwright" / "logs" / "tarnwright.log"; }
  fs::path console_path() const { return home_ / "console.txt"; }
  // The console as a failure message shows it (see `digest`).
  std::string console_digest() const { return digest(slurp(console_path())); }
  // Starts the game and waits until its window is open (bounded).
  bool start_game(std::vector<std::string> args = {}, std::vector<std::string> extra_env = {}) {
    fs::remove(console_path());
    // TW_E2E_GAME_EXE runs the tests against another build of the game (a release build is much faster).
    const char* other = std::getenv("TW_E2E_GAME_EXE");
    std::vector<std::string> argv{other && *other ? other : TW_GAME_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env{"DISPLAY=" + display_, "XDG_DATA_HOME=" + home_.string(), "HOME=" + home_.string(),
                                 "TARNWRIGHT_NO_MESSAGE_BOX=1", "SDL_AUDIODRIVER=dummy"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    const auto sets_port = [](const std::string& e) { return e.rfind("TARNWRIGHT_EDITOR_LINK_PORT=", 0) == 0; };
    if (std::none_of(env.begin(), env.end(), sets_port))
      env.push_back("TARNWRIGHT_EDITOR_LINK_PORT=" + std::to_string(editor_port_));
    game_ = spawn(argv, env, console_path());
    // The console shows each line at once; the file gets it through the background writer.
    for (int i = 0; i < 600; ++i) {
      if (slurp(console_path()).find("Window opened") != std::string::npos) return true;
      int st;
      if (::waitpid(game_, &st, WNOHANG) == game_) {
        game_ = -1;
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Waits (bounded) until the console shows `text`; false when the game ended or time ran out first.
  bool wait_for(const std::string& text, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (slurp(console_path()).find(text) != std::string::npos) return true;
      int st;
      if (game_ > 0 && ::waitpid(game_, &st, WNOHANG) == game_) {
        game_ = -1;
        return slurp(console_path()).find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // The current value of the app state named `state` (kGameModeState, ...), read through the editor link; empty
  // while the game holds no such state (a game mode outside a game) or the link did not answer.
  std::string state_of(const std::string& state) {
    const json r = rpc("resources.get", {{"resource", state}});
    return r.contains("result") && r["result"].is_string() ? r["result"].get<std::string>() : "";
  }
  // Waits (bounded) until the app state named `state` reads `value`, asked again every half second.
  bool wait_for_state_value(const std::string& state, const std::string& value, std::chrono::seconds limit = 60s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (state_of(state) == value) return true;
      std::this_thread::sleep_for(500ms);
    }
    return state_of(state) == value;
  }
  // Stage two ends in Global or, while activities are outstanding, reports them after ten seconds of game time;
  // a software-rendered frame of the terrain is slow, so that takes a while. A report of waiting is a failure.
  // `by_link`: the game runs with its editor link on, and its game mode is read through it.
  bool wait_for_global(bool by_link = false) {
    for (auto end = std::chrono::steady_clock::now() + 180s; std::chrono::steady_clock::now() < end;) {
      if (by_link ? wait_for_state_value(kGameModeState, "Global", 2s) : wait_for("Entered game mode Global", 2s))
        return true;
      if (slurp(console_path()).find("Stage two is still waiting for activities") != std::string::npos) break;
    }
    ADD_FAILURE() << "the game did not reach Global:\n" << console_digest();
    return false;
  }
  // A mekframe craft at the tier-1 core, as its panel would start it (a cycle of 0 s takes the recipe's own
  // length); the core's entity, or null when there is no single core or the insert failed.
  json start_mekframe_craft(double cycle_secs) {
    json core = rpc("components.query", {{"components", {kTier1CoreCrafters}}})["result"];
    if (!core.is_array() || core.size() != 1) return json();
    const json session{{"recipe_id", "handcraft_mekframe"},
                       {"cycle_duration_secs", cycle_secs},
                       {"elapsed_secs", 0.0},
                       {"consumed_inputs", json::array()}};
    const json inserted =
        rpc("components.insert",
            {{"entity", core[0]["entity"]},
             {"components", {{kTier1CoreCrafters, {{"sessions", {{"18446744073709551615", session}}}}}}}});
    return inserted.contains("result") ? core[0]["entity"] : json();
  }
  // The world's mekframes once there is one (bounded); not an array, or empty, when none came in time. A craft's
  // 20 s of game time can take minutes: frames of a sanitizer build on a loaded machine are long enough for the
  // game clock's per-frame cap to slow it down.
  json wait_for_mekframes(std::chrono::seconds limit = std::chrono::seconds(480)) {
    json mekframes;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      mekframes = rpc("components.query", {{"components", {kMekframe}}})["result"];
      if (mekframes.is_array() && !mekframes.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return mekframes;
  }
  // How long a game may take to end: after "Exiting cleanly" a sanitizer build still tears down and checks for
  // leaks, which on a loaded machine has taken over half a minute.
  static constexpr std::chrono::seconds kExitLimit{120};
  // Closes the window the way a window manager does and waits for the process to end.
  bool close_window() {
    XClient x(display_);
    if (!x.ok()) return false;
    auto win = x.find("Tarnwright");
    if (!win) return false;
    x.request_close(*win);
    int st = 0;
    const bool ended = wait_exit(game_, kExitLimit, &st);
    if (ended) game_ = -1;
    return ended && WIFEXITED(st);
  }
  // An orderly stop: the same exit request the menu's Exit button writes.
  bool stop_game(int sig) {
    ::kill(game_, sig);
    bool ended = wait_exit(game_, kExitLimit);
    game_ = -1;
    return ended;
  }

  // xdotool on this display; false when it failed.
  bool xdo(const std::string& args) const {
    return ::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  // The window as it is now; empty when it cannot be read.
  Shot capture() {
    Shot shot;
    XClient x(display_);
    if (!x.ok()) return shot;
    auto win = x.find("Tarnwright");
    if (!win) return shot;
    auto size = x.size(*win);
    if (!size) return shot;
    shot.width = size->first;
    shot.height = size->second;
    shot.pixels = x.capture(*win, shot.width, shot.height);
    return shot;
  }
  // Keeps the window as "<name>.ppm" in the shots folder of the build tree, for a person to look at.
  Shot keep_screenshot(const std::string& name) {
    Shot shot = capture();
    if (shot.pixels.empty()) return shot;
    const fs::path dir = fs::path(TW_E2E_SHOTS_DIR);
    fs::create_directories(dir);
    std::ofstream out(dir / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (const auto& px : shot.pixels) out.write(reinterpret_cast<const char*>(px.data()), 3);
    return shot;
  }

  fs::path home_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t game_ = -1;
  std::uint16_t editor_port_ = 0;  // where rpc() reaches this game's editor link: a free port per test
};

}  // namespace e2e
