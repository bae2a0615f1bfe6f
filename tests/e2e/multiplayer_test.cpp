// Two copies of the real executable on one machine, as two players meet: one starts a new game and hosts it from
// the in-game multiplayer menu, the other joins from its main menu by address, claims a mekframe the host's core
// crafted, walks, places a belt, and leaves; the host plays on. Each copy has its own X display and its own data
// and config directories; only the host opens the editor link (its port is fixed).
#include "play_through.hpp"

using namespace e2e;

namespace {

// The straight belt's reach from the pilot: farther than this from the spawn point means the pilot walked.
constexpr double kBeltReach = 10.0;
// Where a crafted mekframe stands up, beside the core.
constexpr double kSpawnX = 258.0, kSpawnZ = 258.0;

json buildings_of_kind(const std::string& kind) {
  json out = json::array();
  json all = rpc("components.query", {{"components", {kBuilding, kGridAnchor}}})["result"];
  if (!all.is_array()) return out;
  for (const auto& b : all)
    if (b["components"][kBuilding].dump().find(kind) != std::string::npos) out.push_back(b);
  return out;
}

}  // namespace

class TwoGames : public PlayThrough {
 protected:
  // One copy's process and surroundings; the fixture's helpers act on the copy swapped into its members.
  struct Copy {
    fs::path home;
    std::string display;
    pid_t xvfb = -1;
    pid_t game = -1;
  };

  void SetUp() override {
    PlayThrough::SetUp();
    if (IsSkipped()) return;
    if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    other_.home = home_.string() + "_client";
    fs::remove_all(other_.home);
    fs::create_directories(other_.home);
    other_.display = ":" + std::to_string(150 + (::getpid() + 350) % 700);
    other_.xvfb = start_display(other_.display);
    if (other_.xvfb < 0) GTEST_SKIP() << "the client's Xvfb did not start";
  }
  void TearDown() override {
    if (on_client_) use_host();
    use_client();
    PlayThrough::TearDown();  // the client's game, display and directories
    use_host();
    PlayThrough::TearDown();
  }
  void use_client() {
    if (!on_client_) swap_copies();
  }
  void use_host() {
    if (on_client_) swap_copies();
  }
  // Opens the copy's in-game menu for the first time and clicks button `index` once the menu's mode is in: a
  // click before that is lost.
  bool click_in_game_menu(int index) {
    if (!press("Escape") || !wait_for("In-game menu shown", 60s) || !wait_for("Entered game mode MainMenu", 60s))
      return false;
    std::this_thread::sleep_for(3s);
    auto [x, y] = in_game_menu_button(index);
    return click(x, y);
  }

 private:
  void swap_copies() {
    std::swap(home_, other_.home);
    std::swap(display_, other_.display);
    std::swap(xvfb_, other_.xvfb);
    std::swap(game_, other_.game);
    on_client_ = !on_client_;
  }
  Copy other_;
  bool on_client_ = false;
};

TEST_F(TwoGames, AClientJoinsByAddressPilotsAMekframePlacesABeltAndLeavesWhileTheHostPlaysOn) {
  // The host: a new game, its opening skipped, a mekframe crafted at the core for the client to claim.
  ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << slurp(console_path());
  if (wait_for("Editor link could not listen", 5s)) GTEST_SKIP() << "port 15702 is taken by another program";
  // The client waits in its main menu meanwhile.
  use_client();
  ASSERT_TRUE(start_game()) << slurp(console_path());
  use_host();
  ASSERT_TRUE(wait_for_global());
  ASSERT_TRUE(wait_for("NetworkedTutorialState from WaitingForResources to Start", 60s)) << slurp(console_path());
  ASSERT_TRUE(skip_opening_dialogue()) << slurp(console_path());
  // A session already running, half a second from its end, as the core's panel would have started it.
  const json core = start_mekframe_craft(0.5);
  ASSERT_FALSE(core.is_null()) << slurp(console_path());

  json mekframes;
  for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
    mekframes = rpc("components.query", {{"components", {kMekframe, kMekframeInventory}}})["result"];
    if (mekframes.is_array() && !mekframes.empty()) break;
    std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(mekframes.is_array() && !mekframes.empty()) << "no mekframe was crafted\n" << slurp(console_path());
  // The session would go on to the next mekframe with the core's stock; one is enough here.
  json stopped = rpc("components.insert",
                     {{"entity", core}, {"components", {{kTier1CoreCrafters, {{"sessions", json::object()}}}}}});
  ASSERT_TRUE(stopped.contains("result")) << stopped.dump();
  // The crafter pilots what it crafted; the host steps out, so the mekframe is free for the client.
  const bool crafter_claimed = wait_for("Server claimed mekframe id=0", 30s);
  if (crafter_claimed) {
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(press("q"));
    ASSERT_TRUE(wait_for("Host/singleplayer released mekframe", 60s)) << slurp(console_path());
  }

  // Host from the in-game menu's Multiplayer, Direct Connect tab (shown first).
  ASSERT_TRUE(click_in_game_menu(3)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  keep_screenshot("mp_00_host_multiplayer_menu");
  ASSERT_TRUE(click(513, capture().height / 2 - 131));
  ASSERT_TRUE(wait_for("Server started on [::]:6000", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_01_host_hosting");
  ASSERT_TRUE(press("Escape"));
  ASSERT_TRUE(wait_for_count("Entered game mode Global", 2, 60s)) << slurp(console_path());

  // The host's own cheat opens the build menu to every kind, and the mekframe gets the belts' iron.
  ASSERT_TRUE(press("F5"));
  ASSERT_TRUE(wait_for("Server unlocked all buildings via cheat", 30s)) << slurp(console_path());
  json inventory = mekframes[0]["components"][kMekframeInventory];
  inventory["inner"]["slots"][0] = {{"item", "structural_iron"}, {"quantity", 20}};
  json stocked =
      rpc("components.insert", {{"entity", mekframes[0]["entity"]}, {"components", {{kMekframeInventory, inventory}}}});
  ASSERT_TRUE(stocked.contains("result")) << stocked.dump();

  // The client joins by address from its main menu.
  use_client();
  ASSERT_TRUE(wait_for("Entered menu state Main", 120s)) << slurp(console_path());
  auto [jx, jy] = main_menu_button(3);
  ASSERT_TRUE(click(jx, jy));
  ASSERT_TRUE(wait_for("Entered menu state JoinGame", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(2s);
  const auto menu = capture();
  ASSERT_TRUE(click(menu.width / 2 + 150, menu.height / 2 - 178));
  ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync key --delay 150 --repeat 40 BackSpace"));
  ASSERT_TRUE(xdo("type --delay 250 127.0.0.1"));
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_02_client_join_screen");
  // Return moves on to the port field, Return there joins; each released before the key would repeat.
  ASSERT_TRUE(press("Return", 400ms));
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(press("Return", 400ms));
  ASSERT_TRUE(wait_for("Direct connect join requested: host=\"127.0.0.1\"", 60s)) << slurp(console_path());
  ASSERT_TRUE(wait_for("Client connected successfully!", 60s)) << slurp(console_path());
  ASSERT_TRUE(wait_for_global());
  use_host();
  ASSERT_TRUE(wait_for("connected - sent ClientIdAssigned", 30s)) << slurp(console_path());
  // The client as the host names it, from the connection it accepted.
  const std::string host_log = slurp(console_path());
  const auto named = host_log.rfind(" connected - sent ClientIdAssigned");
  ASSERT_NE(named, std::string::npos);
  const std::string client =
      host_log.substr(host_log.rfind("Client(", named), named - host_log.rfind("Client(", named));
  EXPECT_EQ(host_log.find("sent no fingerprint"), std::string::npos) << "the client joined once";

  // The client's world is the host's: the core and the crafted mekframe arrived and were completed.
  use_client();
  EXPECT_TRUE(wait_for("Received ClientIdAssigned", 60s)) << slurp(console_path());
  EXPECT_TRUE(wait_for("(tier1_core)", 60s)) << slurp(console_path());
  EXPECT_TRUE(wait_for("Client attaching local components to mekframe", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(5s);
  EXPECT_GT(keep_screenshot("mp_03_client_joined").colours(), 200u);
  use_host();
  keep_screenshot("mp_03_host_with_client");

  // The client claims the free mekframe, walks ahead, looks down at the ground before it and places a belt.
  use_client();
  ASSERT_TRUE(press("e"));
  use_host();
  ASSERT_TRUE(wait_for(client + " claimed mekframe id=0", 60s)) << slurp(console_path());
  use_client();
  ASSERT_TRUE(wait_for("activating camera", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  keep_screenshot("mp_04_client_piloting");
  // Game time runs slower than the clock on slow frames (each frame's step is capped): a long hold still walks
  // beyond a belt's reach on a loaded machine.
  ASSERT_TRUE(press("w", 30000ms));
  std::this_thread::sleep_for(2s);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xdo("mousemove_relative -- 0 100"));
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_05_client_walked");
  // Build mode opens the build menu: its Logistics tab (the fourth), then the first card, the straight belt.
  ASSERT_TRUE(press("e"));
  std::this_thread::sleep_for(5s);
  const auto build_menu = capture();
  keep_screenshot("mp_06_client_build_menu");
  const int menu_top = build_menu.width * 15 / 100, menu_left = build_menu.width / 2 - 350;
  ASSERT_TRUE(click(menu_left + 60, menu_top + 325));
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_07_client_logistics_tab");
  ASSERT_TRUE(click(menu_left + 180, menu_top + 144));
  std::this_thread::sleep_for(3s);
  keep_screenshot("mp_08_client_belt_ghost");
  // The cursor is the pilot's again: a press where it stands places what the camera aims at.
  ASSERT_TRUE(xdo("mousedown 1"));
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(xdo("mouseup 1"));

  // The host has the client's belt, beyond a belt's reach from where the mekframe stood up: it walked there.
  use_host();
  json belts;
  for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
    belts = buildings_of_kind("belt_straight_level_0");
    if (!belts.empty()) break;
    std::this_thread::sleep_for(1s);
  }
  ASSERT_FALSE(belts.empty()) << slurp(console_path());
  // A press held while the aim drifts drags a short line of belts; each lies where the pilot walked to.
  std::this_thread::sleep_for(3s);
  belts = buildings_of_kind("belt_straight_level_0");
  for (const auto& belt : belts) {
    const json anchor = belt["components"][kGridAnchor];
    EXPECT_GT(std::hypot(anchor[0].get<double>() + 0.5 - kSpawnX, anchor[2].get<double>() + 0.5 - kSpawnZ), kBeltReach)
        << anchor.dump();
  }
  keep_screenshot("mp_09_host_sees_the_belt");
  use_client();
  EXPECT_TRUE(wait_for("(belt_straight_level_0)", 60s)) << slurp(console_path());
  keep_screenshot("mp_09_client_placed_the_belt");

  // The client leaves from its in-game menu while it still pilots the mekframe.
  ASSERT_TRUE(press("v"));  // back to walking, where the menu opens
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(click_in_game_menu(4)) << slurp(console_path());
  ASSERT_TRUE(wait_for("Left the host's game", 60s)) << slurp(console_path());
  ASSERT_TRUE(wait_for("Entered menu state Main", 120s)) << slurp(console_path());

  // The host plays on: it saw the client go, the mekframe is free again and the host's own player claims it.
  use_host();
  ASSERT_TRUE(wait_for(client + " released mekframe", 60s)) << slurp(console_path());
  ASSERT_TRUE(wait_for(client + " disconnected", 60s)) << slurp(console_path());
  EXPECT_EQ(buildings_of_kind("belt_straight_level_0").size(), belts.size()) << "the client's belts stay";
  ASSERT_TRUE(press("e"));
  ASSERT_TRUE(wait_for_count("Server claimed mekframe id=0", crafter_claimed ? 2 : 1, 60s)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  EXPECT_GT(keep_screenshot("mp_10_host_pilots_the_released_mekframe").colours(), 200u);

  ASSERT_TRUE(close_window()) << slurp(console_path());
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
  use_client();
  ASSERT_TRUE(close_window()) << slurp(console_path());
}
