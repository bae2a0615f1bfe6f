// A play-through of the real executable, step by step as a player meets the game: the first start in the
// system's language, a new game with its world and its voiced opening, the in-game menu's save, the way back to
// the main menu and the load of that save, then a damaged newest save that Continue fails on, its reason shown
// until confirmed, and a new game started by mouse. Each step keeps a screenshot in the build tree
// (tests/e2e/shots).
#include "play_through.hpp"

using namespace e2e;

TEST_F(PlayThrough, TheFirstStartSpeaksTheSystemLanguage) {
  ASSERT_TRUE(start_game({}, {"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LC_MESSAGES=de_DE.UTF-8"}))
      << console_digest();
  ASSERT_TRUE(wait_for("Entered menu state Main")) << console_digest();
  const auto configs = files_below(home_, ".toml");
  ASSERT_EQ(configs.size(), 1u) << "one config.toml is written on the first start";
  EXPECT_EQ(configs[0].filename(), "config.toml");
  EXPECT_NE(slurp(configs[0]).find("language_code = \"de-DE\""), std::string::npos) << slurp(configs[0]);
  std::this_thread::sleep_for(2s);
  EXPECT_GT(keep_screenshot("01_main_menu_de").colours(), 50u);
  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
}

TEST_F(PlayThrough, ANewGameIsSavedLeftAndLoadedFromTheMenus) {
  if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  auto env = wave_audio_env(home_);
  env.push_back("TARNWRIGHT_EDITOR_LINK=1");
  ASSERT_TRUE(start_game({"--start-game"}, env)) << console_digest();
  if (wait_for("Editor link could not listen", 5s))
    GTEST_SKIP() << "the editor link's port is taken by another program";
  ASSERT_TRUE(wait_for_global(true));

  // The world: the tier-1 core on its cell.
  json core = rpc("components.query", {{"components", {kTier1CoreCrafters, kGridAnchor}}})["result"];
  ASSERT_TRUE(core.is_array() && core.size() == 1) << core.dump();
  EXPECT_EQ(core[0]["components"][kGridAnchor], json::parse("[256, 2, 256]")) << core.dump();

  // The opening: its lines are voiced (the captured output is not silent) and shown.
  ASSERT_TRUE(wait_for_tutorial("Start", 60s)) << console_digest();
  std::this_thread::sleep_for(5s);
  keep_screenshot("02_opening_dialogue");
  EXPECT_GT(loudest_sample(home_ / "audio.wav"), 300) << "the opening dialogue is heard";
  ASSERT_TRUE(skip_opening_dialogue()) << console_digest();

  // Save from the in-game menu.
  ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync key Escape"));
  ASSERT_TRUE(wait_for_marker("GameMenu::SaveGame")) << console_digest();
  // The menu takes presses once its mode is entered, a frame or two after it shows.
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "MainMenu", 30s)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("03_in_game_menu");
  // A press shorter than a very slow frame can still be missed: a player would press again.
  std::vector<fs::path> saves;
  for (int press = 0; press < 3 && saves.empty(); ++press) {
    ASSERT_TRUE(click_marker("GameMenu::SaveGame"));
    for (auto end = std::chrono::steady_clock::now() + 30s; saves.empty() && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(500ms);
      saves = files_below(home_, ".meksave");
    }
  }
  ASSERT_EQ(saves.size(), 1u) << console_digest();

  // Leave to the main menu, then load that save from the load screen.
  ASSERT_TRUE(leave_game_to_main_menu()) << console_digest();
  keep_screenshot("04_back_in_the_main_menu");
  ASSERT_TRUE(click_marker("MainMenu::LoadGame"));
  ASSERT_TRUE(wait_for_marker("LoadGame::Load")) << console_digest();
  keep_screenshot("05_load_screen");
  // The newest save is listed first and selected.
  ASSERT_TRUE(click_marker("LoadGame::Load"));
  ASSERT_TRUE(wait_for("Loading save " + saves[0].string(), 120s)) << console_digest();
  // Back at the main menu the game holds no game mode: Global is read once the loaded game has entered it.
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "Global", 300s)) << console_digest();

  // The world as saved: the story where it was left, one core on its cell.
  EXPECT_TRUE(wait_for("NetworkedTutorialState from WaitingForResources to FirstLookAround", 30s)) << console_digest();
  json buildings = rpc("components.query", {{"components", {kBuilding, kGridAnchor}}})["result"];
  ASSERT_TRUE(buildings.is_array() && buildings.size() == 1) << buildings.dump();
  EXPECT_EQ(buildings[0]["components"][kGridAnchor], json::parse("[256, 2, 256]")) << buildings.dump();
  // The loading screen fades out over the first frames of the loaded game.
  std::this_thread::sleep_for(8s);
  EXPECT_GT(keep_screenshot("06_loaded_game").colours(), 200u);

  // Back to the main menu once more, with a cut-off copy of the save as the newest one.
  ASSERT_TRUE(key("Escape"));
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "MainMenu", 30s)) << console_digest();
  ASSERT_TRUE(leave_game_to_main_menu()) << console_digest();
  const std::string whole = slurp(saves[0]);
  const fs::path damaged = saves[0].parent_path() / "damaged.meksave";
  std::ofstream(damaged, std::ios::binary) << whole.substr(0, whole.size() / 2);
  fs::last_write_time(damaged, fs::last_write_time(saves[0]) + 1h);

  // Continue fails on it: the menu names the reason until OK, and a new game still starts by mouse.
  ASSERT_TRUE(click_marker("MainMenu::Continue"));
  ASSERT_TRUE(wait_for("Loading save " + damaged.string(), 60s)) << console_digest();
  ASSERT_TRUE(wait_for_marker("Notice::Ok", 120s)) << console_digest();
  const std::string console = slurp(console_path());
  const auto at = console.find("Failed to load save data: ");
  ASSERT_NE(at, std::string::npos) << console;
  const std::string reason = console.substr(at, console.find('\n', at) - at);
  constexpr const char* kText = "tw::ui::Text";
  std::this_thread::sleep_for(2s);
  keep_screenshot("07_load_failed");
  const json texts = rpc("components.query", {{"components", {kText}}})["result"];
  ASSERT_TRUE(texts.is_array()) << texts.dump();
  // The notice gives the reason the log gives and, on its own line, the save it was about.
  const std::string shown = reason + "\n" + damaged.string();
  EXPECT_TRUE(
      std::any_of(texts.begin(), texts.end(), [&](const json& t) { return t["components"][kText]["value"] == shown; }))
      << shown << " is not among the texts shown: " << texts.dump();
  ASSERT_TRUE(click_marker("Notice::Ok"));
  ASSERT_TRUE(wait_until_marker_gone("Notice::Ok")) << console_digest();
  ASSERT_TRUE(click_marker("MainMenu::NewGame"));
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "Global", 300s)) << console_digest();

  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
}
