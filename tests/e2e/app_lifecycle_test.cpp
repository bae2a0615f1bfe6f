// The real executable under a virtual X server: an orderly exit leaves "Exiting cleanly" as the last log line;
// a killed run makes the next start hold the crash report.
#include "game_executable.hpp"

using namespace e2e;

TEST_F(GameExecutable, OrderlyExitEndsTheLogWithTheMarker) {
  ASSERT_TRUE(start_game()) << console_digest();
  ASSERT_TRUE(stop_game(SIGTERM));
  std::string log = slurp(log_path());
  EXPECT_NE(last_line(log).find("Exiting cleanly"), std::string::npos) << log;
  EXPECT_EQ(log.find("crash report pending"), std::string::npos);
}

TEST_F(GameExecutable, KilledRunIsReportedAtTheNextStart) {
  ASSERT_TRUE(start_game());
  ASSERT_TRUE(stop_game(SIGKILL));
  std::string killed = slurp(log_path());
  ASSERT_EQ(killed.find("Exiting cleanly"), std::string::npos);
  // Lines reach the file as they are written, so a killed run's log still holds them.
  EXPECT_NE(killed.find("Window opened"), std::string::npos) << killed;

  ASSERT_TRUE(start_game());
  std::string second = slurp(console_path());
  EXPECT_NE(second.find("Previous session did not exit cleanly; crash report pending"), std::string::npos) << second;
  EXPECT_EQ(second.find("Exiting cleanly"), std::string::npos) << "the new run's log starts empty";
  ASSERT_TRUE(stop_game(SIGTERM));

  // That run ended cleanly, so the one after it has nothing to report.
  ASSERT_TRUE(start_game());
  EXPECT_EQ(slurp(console_path()).find("crash report pending"), std::string::npos);
  ASSERT_TRUE(stop_game(SIGTERM));
}

// Asking for help, mistyping an option or having no display ends the program at once with a word on the console,
// before it touches the user folders; none of them opens a window.
TEST_F(GameExecutable, HelpUnknownOptionsAndNoDisplayEndAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string display;
    int exit_code;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"--help", {"--help"}, display_, 0, {"Usage: tarnwright", "--start-game", "--help"}},
      {"-h", {"-h"}, display_, 0, {"Usage: tarnwright"}},
      {"unknown option", {"--frobnicate"}, display_, 2, {"unknown option '--frobnicate'", "Usage: tarnwright"}},
      {"unknown beside a known one", {"--start-game", "extra"}, display_, 2, {"unknown option 'extra'"}},
      {"no display", {}, "", 1, {"no display"}},
  };
  const char* other = std::getenv("TW_E2E_GAME_EXE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{other && *other ? other : TW_GAME_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // An empty DISPLAY (and no Wayland socket) is a machine without a display.
    const pid_t game = spawn(argv,
                             {"DISPLAY=" + c.display, "WAYLAND_DISPLAY=", "XDG_DATA_HOME=" + home_.string(),
                              "HOME=" + home_.string(), "TARNWRIGHT_NO_MESSAGE_BOX=1", "SDL_AUDIODRIVER=dummy"},
                             console_path());
    int status = 0;
    const bool ended = wait_exit(game, 60s, &status);
    if (!ended) {
      ::kill(game, SIGKILL);
      wait_exit(game, 5s);
    }
    const std::string console = slurp(console_path());
    ASSERT_TRUE(ended) << "still running a minute later:\n" << console;
    ASSERT_TRUE(WIFEXITED(status)) << console;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << console;
    for (const std::string& text : c.says) EXPECT_NE(console.find(text), std::string::npos) << text << "\n" << console;
    EXPECT_EQ(console.find("Window opened"), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(home_ / "tarnwright")) << "the user folders were touched";
  }
}

TEST_F(GameExecutable, MenuUiIsDrawnAndClosingTheWindowExitsCleanly) {
  ASSERT_TRUE(start_game()) << console_digest();
  ASSERT_TRUE(wait_for("Entered menu state Main")) << console_digest();
  XClient x(display_);
  ASSERT_TRUE(x.ok());
  auto win = x.find("Tarnwright");
  ASSERT_TRUE(win) << "no window titled Tarnwright";
  auto size = x.size(*win);
  ASSERT_TRUE(size);
  // The main menu's 800 x 600 panel is centred; New Game, its first button, has the focus and shows the
  // focused grey (sRGB 0.25: 64) inside its border, left of its label.
  bool focused = false;
  std::array<int, 3> seen{};
  // The first frames of a sanitizer build on a loaded machine take seconds each: wait for the focus itself.
  for (const auto end = std::chrono::steady_clock::now() + 60s; !focused && std::chrono::steady_clock::now() < end;) {
    if (auto p = x.pixel(*win, size->first / 2 - 380, size->second / 2 - 275)) {
      seen = *p;
      focused = std::abs(seen[0] - 64) <= 3 && std::abs(seen[1] - 64) <= 3 && std::abs(seen[2] - 64) <= 3;
    }
    if (!focused) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(focused) << "New Game pixel " << seen[0] << "," << seen[1] << "," << seen[2];

  ASSERT_TRUE(close_window()) << console_digest();
  const std::string log = slurp(log_path());
  EXPECT_NE(last_line(log).find("Exiting cleanly"), std::string::npos) << log;
}

TEST_F(GameExecutable, SplashShowsTheLogoUntilSettingsFastAssetsAndLocaleAreIn) {
  ASSERT_TRUE(start_game()) << console_digest();
  // The logo: a green disc, 200 px across, in the middle of the window.
  XClient x(display_);
  ASSERT_TRUE(x.ok());
  // The title is set with the settings, in the first frame.
  auto win = x.find("Tarnwright");
  for (int i = 0; i < 100 && !win; ++i) {
    std::this_thread::sleep_for(20ms);
    win = x.find("Tarnwright");
  }
  ASSERT_TRUE(win);
  bool logo = false;
  std::array<int, 3> seen{};
  for (int i = 0; i < 200 && !logo && slurp(console_path()).find("Splash finished") == std::string::npos; ++i) {
    if (auto size = x.size(*win))
      if (auto p = x.pixel(*win, size->first / 2 - 60, size->second / 2)) {
        seen = *p;
        logo = seen[1] > seen[0] + 30 && seen[1] > seen[2] + 30;
      }
    if (!logo) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(logo) << "pixel left of the centre " << seen[0] << "," << seen[1] << "," << seen[2];
  ASSERT_TRUE(wait_for("Entered game state Menu")) << console_digest();
  const std::string console = slurp(console_path());
  const auto shown = stamp_of(console, "Splash screen shown");
  const auto settings = stamp_of(console, "Settings read; primary window set up from them");
  const auto fast = stamp_of(console, "Fast asset set loaded");
  const auto locale = stamp_of(console, "Locale texts in");
  const auto done = stamp_of(console, "Splash finished: settings, fast asset set and locale texts are in");
  const auto menu = stamp_of(console, "Entered game state Menu");
  ASSERT_TRUE(shown && settings && fast && locale && done && menu) << console;
  EXPECT_LE(*settings, *locale) << console;
  EXPECT_LE(*fast, *done) << console;
  // A second of frame time from the frame the texts arrived in; the stamps are taken at different points of their
  // frames, and a frame of a sanitizer build on a loaded machine can take a good part of a second.
  EXPECT_GE(*done - *locale, 0.75) << "the logo stays a second after the locale texts";
  EXPECT_GE(*done - *shown, 1.0) << "the logo is up for at least a second";
  EXPECT_LE(*done, *menu) << console;
  ASSERT_TRUE(stop_game(SIGTERM));
}

TEST_F(GameExecutable, WalksFromSplashToTheGlobalView) {
  ASSERT_TRUE(start_game({"--start-game"})) << console_digest();
  ASSERT_TRUE(wait_for("Entered game state Menu")) << console_digest();
  ASSERT_TRUE(wait_for("Entered game state Game")) << console_digest();
  ASSERT_TRUE(wait_for("Entered game mode Loading")) << console_digest();
  ASSERT_TRUE(wait_for_global());
  ASSERT_TRUE(close_window()) << console_digest();
  const std::string log = slurp(log_path());
  EXPECT_NE(last_line(log).find("Exiting cleanly"), std::string::npos) << log;
}

// From a new game: the tier-1 core crafts a mekframe (the craft started through the editor link, as the core's
// panel would), the player claims it with the enter key, turns towards the iron site (262, 1, 217) with the mouse,
// walks up to its marker and mines it by hand with the left mouse button. The first-person view is saved.
TEST_F(GameExecutable, PilotsAMekframeAndMinesOreByHand) {
  if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << console_digest();
  if (wait_for("Editor link could not listen", 5s))
    GTEST_SKIP() << "the editor link's port is taken by another program";
  ASSERT_TRUE(wait_for_global(true));
  auto xdo = [&](const std::string& args) {
    return ::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
  };
  ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync"));
  // The opening dialogue holds every input back; the skip key runs through its lines.
  bool opened = false;
  for (int i = 0; i < 40 && !opened; ++i) {
    ASSERT_TRUE(xdo("key Return"));
    // The look-around stage lasts until the core is opened.
    opened = wait_for_state_value(kTutorialStateState, "FirstLookAround", 2s);
  }
  ASSERT_TRUE(opened) << console_digest();

  // The server's own crafting session at the core, waiting for its inputs (which the new core holds).
  ASSERT_FALSE(start_mekframe_craft(0.0).is_null()) << console_digest();
  const json mekframes = wait_for_mekframes();
  ASSERT_TRUE(mekframes.is_array() && !mekframes.empty()) << "no mekframe was crafted\n" << console_digest();
  EXPECT_EQ(mekframes[0]["components"][kMekframe]["name"], "Hand 0");

  ASSERT_TRUE(xdo("key e"));
  ASSERT_TRUE(wait_for("Server claimed mekframe id=0", 30s)) << console_digest();
  ASSERT_TRUE(wait_for("Activated mekframe camera", 30s)) << console_digest();
  std::this_thread::sleep_for(2s);
  // Heading 0 looks along +z; the iron site (262, 1, 217) lies at atan2(4, -41) = 3.0443 rad from the spawn point
  // (258, 4, 258), 1522 pixels of mouse to the left at the default sensitivity. That line passes the core by.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(xdo("mousemove_relative -- -138 0"));
  ASSERT_TRUE(xdo("mousemove_relative -- -4 0"));
  std::this_thread::sleep_for(1s);

  // Short walks towards the marker, a click after each, until the task starts. A step is held long enough to
  // span several frames of a slow sanitizer build (a press and release within one frame moves nothing), and short
  // enough (at most 4.4 m at full speed) not to stride over the 6 m of path within mining range.
  bool mining = false;
  for (int step = 0; step < 90 && !mining; ++step) {
    ASSERT_TRUE(xdo("keydown w"));
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(xdo("keyup w"));
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(xdo("click 1"));
    mining = wait_for("Server started mining iron_ore at (262, 1, 217)", 2s);
  }
  ASSERT_TRUE(mining) << console_digest();

  // One iron ore every 1.875 s of game time lands in the mekframe's inventory.
  bool mined = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !mined && std::chrono::steady_clock::now() < end;) {
    json inv = rpc("components.get", {{"entity", mekframes[0]["entity"]}, {"components", {kMekframeInventory}}});
    mined = inv.dump().find("iron_ore") != std::string::npos;
    if (!mined) std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(mined) << console_digest();

  // The rock being mined fills the middle of the view, above the mining panel: there, the frame holds what was
  // drawn, not the clear colour (the crosshair covers too little of it to pass for the rock).
  const Shot shot = keep_screenshot("mekframe_mining_view");
  ASSERT_EQ(shot.pixels.size(), std::size_t(shot.width) * std::size_t(shot.height));
  EXPECT_GT(shot.drawn_share(0.35, 0.3, 0.65, 0.55), 0.9)
      << "the middle of the view saved as mekframe_mining_view.ppm is cleared";

  ASSERT_TRUE(close_window()) << console_digest();
}

TEST_F(GameExecutable, EditorLinkReadsAndChangesComponentsByTypePath) {
  ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << console_digest();
  if (wait_for("Editor link could not listen", 5s))
    GTEST_SKIP() << "the editor link's port is taken by another program";
  ASSERT_TRUE(wait_for("Editor link listening on http://127.0.0.1:" + std::to_string(editor_port_)))
      << console_digest();
  // The game's mode read through the link once there is one: a new game starts in Loading, and the mode leaves it
  // soon, so any value tells that the game has begun.
  std::string mode;
  for (auto end = std::chrono::steady_clock::now() + 60s; mode.empty() && std::chrono::steady_clock::now() < end;) {
    mode = state_of(kGameModeState);
    if (mode.empty()) std::this_thread::sleep_for(500ms);
  }
  ASSERT_FALSE(mode.empty()) << console_digest();
  EXPECT_EQ(state_of(kGameStateState), "Game");

  // A request addressed to another host is refused before it reaches the game.
  const json list_rq{{"jsonrpc", "2.0"}, {"method", "entities.list"}, {"id", 1}};
  auto foreign = post("evil.example:" + std::to_string(editor_port_), list_rq.dump(), editor_port_);
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_EQ(foreign->body.find("\"result\""), std::string::npos);

  json entities = rpc("entities.list", json::array());
  ASSERT_TRUE(entities.contains("result")) << entities.dump();
  EXPECT_FALSE(entities["result"].empty());

  // The first building that spawns (the tier-1 core; the later buildings of a fresh game come from the player).
  // It spawns once the loading is through, which a sanitizer build on a loaded machine takes minutes over.
  json buildings;
  for (const auto end = std::chrono::steady_clock::now() + 240s; std::chrono::steady_clock::now() < end;) {
    buildings = rpc("components.query", {{"components", {kBuilding}}})["result"];
    if (buildings.is_array() && !buildings.empty()) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(buildings.is_array() && !buildings.empty()) << buildings.dump() << console_digest();
  const std::uint64_t building = buildings[0]["entity"].get<std::uint64_t>();

  // A building without a consumer gets one through the link; then it is read, changed and read back.
  json consumers = rpc("components.query", {{"components", {kPowerConsumer}}, {"with", {kBuilding}}})["result"];
  std::uint64_t target = building;
  if (consumers.is_array() && !consumers.empty()) {
    target = consumers[0]["entity"].get<std::uint64_t>();
  } else {
    json ins = rpc("components.insert",
                   {{"entity", building},
                    {"components", {{kPowerConsumer, {{"demand_mw", 10.0}, {"powered", false}, {"drawing", false}}}}}});
    ASSERT_TRUE(ins.contains("result")) << ins.dump();
  }
  json before = rpc("components.get",
                    {{"entity", target}, {"components", {kPowerConsumer}}})["result"]["components"][kPowerConsumer];
  ASSERT_TRUE(before.is_object()) << before.dump();
  std::vector<std::string> keys;
  for (auto it = before.begin(); it != before.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"demand_mw", "powered", "drawing"}));

  json mutated = rpc("components.mutate",
                     {{"entity", target}, {"component", kPowerConsumer}, {"path", "demand_mw"}, {"value", 42.5}});
  ASSERT_TRUE(mutated.contains("result")) << mutated.dump();
  json after = rpc("components.get",
                   {{"entity", target}, {"components", {kPowerConsumer}}})["result"]["components"][kPowerConsumer];
  EXPECT_EQ(after["demand_mw"], 42.5) << after.dump();

  ASSERT_TRUE(stop_game(SIGTERM));
}
