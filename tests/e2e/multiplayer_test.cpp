// Two copies of the real executable on one machine, as two players meet: one starts a new game and hosts it from
// the in-game multiplayer menu, the other joins from its main menu by address. The client claims a mekframe the
// host's core crafted, mines by hand, walks, places a machine and a belt, and leaves; the host sees each change
// and plays on, and both worlds agree on the buildings, the belt items and the power state. A second pair joins
// over the IPv6 loopback. Each copy has its own X display, data and config directories and editor-link port.
#include <map>

#include "play_through.hpp"

using namespace e2e;

namespace {

constexpr const char* kBuildingRotation = "tarnwright::core_game::building_management::components::BuildingRotation";
constexpr const char* kExtractionSiteMarker = "tarn::ExtractionSiteMarker";
constexpr const char* kBeltItemVisual = "tarn::BeltItemVisual";
// Where a crafted mekframe stands up, beside the core.
constexpr double kSpawnX = 258.0, kSpawnZ = 258.0;
// How far from a deposit's marker the mekframe is set down: inside the 3 m of hand mining.
constexpr double kBesideDeposit = 2.0;

}  // namespace

class TwoGames : public PlayThrough {
 protected:
  // One copy's process and surroundings; the fixture's helpers act on the copy swapped into its members.
  struct Copy {
    fs::path home;
    std::string display;
    pid_t xvfb = -1;
    pid_t game = -1;
    std::uint16_t editor_port = 0;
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
    other_.editor_port = free_loopback_port();
    if (other_.editor_port == 0) GTEST_SKIP() << "no free port for the client's editor link";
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
  // The host with a new game, its opening skipped; false (with a failure) when it did not get there.
  bool start_host() {
    if (!start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) {
      ADD_FAILURE() << slurp(console_path());
      return false;
    }
    if (wait_for("Editor link could not listen", 5s)) {
      ADD_FAILURE() << "the editor link's port is taken by another program";
      return false;
    }
    return true;
  }
  // The client's copy in its main menu, with its editor link on its own port.
  bool start_client() {
    use_client();
    const bool started =
        start_game({}, {"TARNWRIGHT_EDITOR_LINK=1", "TARNWRIGHT_EDITOR_LINK_PORT=" + std::to_string(editor_port_)});
    if (!started) ADD_FAILURE() << slurp(console_path());
    use_host();
    return started;
  }
  bool reach_first_look_around() {
    return wait_for_global() && wait_for("NetworkedTutorialState from WaitingForResources to Start", 60s) &&
           skip_opening_dialogue();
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
  // The host hosts from the in-game menu's Multiplayer, Direct Connect tab (shown first), and is back in Global.
  bool host_from_menu() {
    if (!click_in_game_menu(3)) return false;
    std::this_thread::sleep_for(3s);
    keep_screenshot("mp_00_host_multiplayer_menu");
    if (!click(513, capture().height / 2 - 131) || !wait_for("Server started on [::]:6000", 60s)) return false;
    std::this_thread::sleep_for(2s);
    keep_screenshot("mp_01_host_hosting");
    return press("Escape") && wait_for_count("Entered game mode Global", 2, 60s);
  }
  // The client joins from its main menu by the typed address, and enters the host's game. Returns the client's
  // name in the host's log ("Client(…)"), empty when it did not join.
  std::string join_by_address(const std::string& address) {
    use_client();
    if (!wait_for("Entered menu state Main", 120s)) return "";
    auto [jx, jy] = main_menu_button(3);
    if (!click(jx, jy) || !wait_for("Entered menu state JoinGame", 60s)) return "";
    std::this_thread::sleep_for(2s);
    const auto menu = capture();
    if (!click(menu.width / 2 + 150, menu.height / 2 - 178)) return "";
    xdo("search --name Tarnwright windowfocus --sync key --delay 150 --repeat 40 BackSpace");
    xdo("type --delay 250 '" + address + "'");
    std::this_thread::sleep_for(2s);
    keep_screenshot("mp_02_client_join_screen");
    // Return moves on to the port field, Return there joins; each released before the key would repeat.
    press("Return", 400ms);
    std::this_thread::sleep_for(2s);
    press("Return", 400ms);
    if (!wait_for("Direct connect join requested: host=\"" + address + "\"", 60s) ||
        !wait_for("Client connected successfully!", 60s) || !wait_for_global())
      return "";
    use_host();
    if (!wait_for("connected - sent ClientIdAssigned", 30s)) return "";
    const std::string log = slurp(console_path());
    const auto named = log.rfind(" connected - sent ClientIdAssigned");
    const auto from = log.rfind("Client(", named);
    EXPECT_EQ(log.find("sent no fingerprint"), std::string::npos) << "the client joined once";
    return log.substr(from, named - from);
  }
  // The client leaves from its in-game menu (from walking, where the menu opens); the host sees it go.
  void leave(const std::string& client) {
    use_client();
    ASSERT_TRUE(click_in_game_menu(4)) << slurp(console_path());
    ASSERT_TRUE(wait_for("Left the host's game", 60s)) << slurp(console_path());
    ASSERT_TRUE(wait_for("Entered menu state Main", 120s)) << slurp(console_path());
    use_host();
    ASSERT_TRUE(wait_for(client + " disconnected", 60s)) << slurp(console_path());
  }

  // The buildings of this copy's world whose Building names `kind`.
  json buildings_of_kind(const std::string& kind) {
    json out = json::array();
    json all = rpc("components.query", {{"components", {kBuilding, kGridAnchor}}})["result"];
    if (!all.is_array()) return out;
    for (const auto& b : all)
      if (b["components"][kBuilding].dump().find(kind) != std::string::npos) out.push_back(b);
    return out;
  }
  json wait_for_buildings(const std::string& kind, std::chrono::seconds limit) {
    json found;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      found = buildings_of_kind(kind);
      if (!found.empty()) break;
      std::this_thread::sleep_for(1s);
    }
    return found;
  }
  // What two copies must agree on, each as sorted text: every building (kind, anchor, rotation), the power
  // state of every consumer at its anchor, and the number of items on the belts.
  struct WorldState {
    std::vector<std::string> buildings, power;
    std::size_t belt_items = 0;
    bool operator==(const WorldState&) const = default;
  };
  std::optional<WorldState> world_state() {
    const json placed = rpc("components.query", {{"components", {kBuilding, kGridAnchor}}})["result"];
    const json turned = rpc("components.query", {{"components", {kGridAnchor, kBuildingRotation}}})["result"];
    const json powered = rpc("components.query", {{"components", {kGridAnchor, kPowerConsumer}}})["result"];
    const json all = rpc("entities.list", json::object())["result"];
    if (!placed.is_array() || !turned.is_array() || !powered.is_array() || !all.is_array()) return std::nullopt;
    std::map<std::uint64_t, std::string> rotation;
    for (const auto& t : turned) rotation[t["entity"].get<std::uint64_t>()] = t["components"][kBuildingRotation].dump();
    WorldState s;
    for (const auto& b : placed) {
      const auto it = rotation.find(b["entity"].get<std::uint64_t>());
      s.buildings.push_back(b["components"][kBuilding].dump() + " at " + b["components"][kGridAnchor].dump() +
                            " turned " + (it == rotation.end() ? "-" : it->second));
    }
    for (const auto& p : powered)
      s.power.push_back(p["components"][kGridAnchor].dump() + " " + p["components"][kPowerConsumer].dump());
    for (const auto& e : all) {
      const auto& cs = e["components"];
      s.belt_items += std::find(cs.begin(), cs.end(), kBeltItemVisual) != cs.end();
    }
    std::sort(s.buildings.begin(), s.buildings.end());
    std::sort(s.power.begin(), s.power.end());
    return s;
  }
  json inventory_of(const json& entity) {
    return rpc("components.get",
               {{"entity", entity}, {"components", {kMekframeInventory}}})["result"]["components"][kMekframeInventory];
  }
  // The deposit marker nearest to `from`, as this copy has it.
  std::optional<Vec3> nearest_deposit(const Vec3& from) {
    std::optional<Vec3> deposit;
    for (std::uint64_t m : entities_with(kExtractionSiteMarker))
      if (const auto p = pose(m); p && (!deposit || flat_distance(p->at, from) < flat_distance(*deposit, from)))
        deposit = p->at;
    return deposit;
  }
  // Build mode's menu, a category tab (0 Production … 3 Logistics) and its first card, then one press where the
  // pilot aims; the press is held over a few frames (on a belt it drags a short line).
  bool place_first_card_of(int tab, const std::string& shot) {
    if (!press("e")) return false;
    std::this_thread::sleep_for(5s);
    const auto menu = capture();
    const int top = menu.width * 15 / 100, left = menu.width / 2 - 350;
    keep_screenshot(shot + "_menu");
    if (!click(left + 60, top + 90 + 78 * tab)) return false;
    std::this_thread::sleep_for(2s);
    if (!click(left + 180, top + 144)) return false;
    std::this_thread::sleep_for(3s);
    keep_screenshot(shot + "_ghost");
    if (!xdo("mousedown 1")) return false;
    std::this_thread::sleep_for(2500ms);
    return xdo("mouseup 1");
  }

 private:
  void swap_copies() {
    std::swap(home_, other_.home);
    std::swap(display_, other_.display);
    std::swap(xvfb_, other_.xvfb);
    std::swap(game_, other_.game);
    std::swap(editor_port_, other_.editor_port);
    on_client_ = !on_client_;
  }
  Copy other_;
  bool on_client_ = false;
};

TEST_F(TwoGames, AClientJoinsMinesBuildsAndLeavesAndBothWorldsAgreeWhileTheHostPlaysOn) {
  // The host: a new game, its opening skipped, a mekframe crafted at the core for the client to claim. The
  // client waits in its main menu meanwhile.
  ASSERT_TRUE(start_host());
  ASSERT_TRUE(start_client());
  ASSERT_TRUE(reach_first_look_around()) << slurp(console_path());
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
  const json mekframe = mekframes[0]["entity"];
  // The session would go on to the next mekframe with the core's stock; one is enough here.
  json stopped = rpc("components.insert",
                     {{"entity", core}, {"components", {{kTier1CoreCrafters, {{"sessions", json::object()}}}}}});
  ASSERT_TRUE(stopped.contains("result")) << stopped.dump();
  // The crafter pilots what it crafted; the host steps out, so the mekframe is free for the client.
  const bool crafter_claimed = wait_for("Server claimed mekframe id=0", 10s);
  if (crafter_claimed) {
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(press("q"));
    ASSERT_TRUE(wait_for("Host/singleplayer released mekframe", 60s)) << slurp(console_path());
  }
  ASSERT_TRUE(host_from_menu()) << slurp(console_path());

  // The host's own cheat opens the build menu to every kind; the mekframe gets what a machine and belts cost
  // and is set down beside the deposit nearest to the core, where the walk of the tutorial would end.
  ASSERT_TRUE(press("F5"));
  ASSERT_TRUE(wait_for("Server unlocked all buildings via cheat", 30s)) << slurp(console_path());
  json inventory = mekframes[0]["components"][kMekframeInventory];
  inventory["inner"]["slots"][0] = {{"item", "structural_iron"}, {"quantity", 20}};
  inventory["inner"]["slots"][1] = {{"item", "low_power_wire"}, {"quantity", 20}};
  json stocked = rpc("components.insert", {{"entity", mekframe}, {"components", {{kMekframeInventory, inventory}}}});
  ASSERT_TRUE(stocked.contains("result")) << stocked.dump();
  const auto deposit = nearest_deposit({kSpawnX, 0, kSpawnZ});
  ASSERT_TRUE(deposit) << "the deposits' markers are readable through the editor link";
  json body = rpc("components.get", {{"entity", mekframe}, {"components", {kTransform}}})["result"]["components"];
  ASSERT_TRUE(body.contains(kTransform)) << body.dump();
  const double toward = std::atan2(kSpawnX - deposit->x, kSpawnZ - deposit->z);
  const json beside{deposit->x + kBesideDeposit * std::sin(toward), deposit->y + 2.0,
                    deposit->z + kBesideDeposit * std::cos(toward)};
  auto& translation = body[kTransform]["translation"];
  translation = translation.is_array() ? beside : json{{"x", beside[0]}, {"y", beside[1]}, {"z", beside[2]}};
  json moved = rpc("components.insert", {{"entity", mekframe}, {"components", body}});
  ASSERT_TRUE(moved.contains("result")) << moved.dump();

  // The client joins by address; the host's world reaches it, its core and the crafted mekframe completed.
  const std::string client = join_by_address("127.0.0.1");
  ASSERT_FALSE(client.empty()) << slurp(console_path());
  use_client();
  EXPECT_TRUE(wait_for("Received ClientIdAssigned", 60s)) << slurp(console_path());
  EXPECT_TRUE(wait_for("(tier1_core)", 60s)) << slurp(console_path());
  EXPECT_TRUE(wait_for("Client attaching local components to mekframe", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(5s);
  EXPECT_GT(keep_screenshot("mp_03_client_joined").colours(), 200u);
  use_host();
  keep_screenshot("mp_03_host_with_client");

  // The client claims the free mekframe; the host logs the claim under that client's name.
  use_client();
  ASSERT_TRUE(press("e"));
  use_host();
  ASSERT_TRUE(wait_for(client + " claimed mekframe id=0", 60s)) << slurp(console_path());
  use_client();
  ASSERT_TRUE(wait_for("activating camera", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  keep_screenshot("mp_04_client_piloting");

  // It mines the deposit by hand, aiming at the marker as a player aims by eye; the host runs the mining and
  // the ore lands in the mekframe's inventory on both copies.
  const auto marker = nearest_deposit({kSpawnX, 0, kSpawnZ});
  ASSERT_TRUE(marker) << "the client has the deposits' markers";
  ASSERT_TRUE(look_at(*marker, 0.05)) << slurp(console_path());
  ASSERT_TRUE(xdo("search --name Tarnwright windowfocus --sync mousedown 1"));
  use_host();
  const bool mining = wait_for(client + " started mining", 60s);
  use_client();
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_05_client_mining");
  xdo("mouseup 1");
  use_host();
  ASSERT_TRUE(mining) << slurp(console_path());
  bool ore_on_host = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !ore_on_host && std::chrono::steady_clock::now() < end;) {
    ore_on_host = inventory_of(mekframe).dump().find("_ore") != std::string::npos;
    if (!ore_on_host) std::this_thread::sleep_for(1s);
  }
  EXPECT_TRUE(ore_on_host) << inventory_of(mekframe).dump();
  use_client();
  bool ore_on_client = false;
  for (auto end = std::chrono::steady_clock::now() + 30s; !ore_on_client && std::chrono::steady_clock::now() < end;) {
    const json held = rpc("components.query", {{"components", {kMekframe, kMekframeInventory}}})["result"];
    ore_on_client = held.dump().find("_ore") != std::string::npos;
    if (!ore_on_client) std::this_thread::sleep_for(1s);
  }
  EXPECT_TRUE(ore_on_client) << "the mined ore reached the client";
  use_host();

  // It turns its back on the rock and walks; the host moves the mekframe.
  const auto before_walk = pose(mekframe.get<std::uint64_t>());
  ASSERT_TRUE(before_walk);
  use_client();
  ASSERT_TRUE(xdo("mousemove 640 400"));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(xdo("mousemove_relative -- 785 0"));
  std::this_thread::sleep_for(2s);
  // Game time runs slower than the clock on slow frames (each frame's step is capped): a long hold still walks
  // a few metres on a loaded machine.
  ASSERT_TRUE(press("w", 12000ms));
  std::this_thread::sleep_for(2s);
  use_host();
  const auto after_walk = pose(mekframe.get<std::uint64_t>());
  ASSERT_TRUE(after_walk);
  EXPECT_GT(flat_distance(before_walk->at, after_walk->at), 2.0) << "the host moved the client's mekframe";

  // It looks down at the ground before it and places the first production machine, then turns and places a belt.
  use_client();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(xdo("mousemove_relative -- 0 100"));
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_06_client_walked");
  ASSERT_TRUE(place_first_card_of(0, "mp_07_client_machine"));
  use_host();
  const json machines = wait_for_buildings("fabricator", 120s);
  ASSERT_FALSE(machines.empty()) << slurp(console_path());
  const auto first_placement = std::chrono::steady_clock::now();
  use_client();
  EXPECT_TRUE(wait_for("(fabricator)", 60s)) << slurp(console_path());
  // The machine fills the view ahead; the belt goes behind the pilot.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(xdo("mousemove_relative -- 785 0"));
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(place_first_card_of(3, "mp_08_client_belt"));
  use_host();
  const json belts = wait_for_buildings("belt_straight_level_0", 120s);
  ASSERT_FALSE(belts.empty()) << slurp(console_path());
  keep_screenshot("mp_09_host_sees_the_buildings");
  use_client();
  EXPECT_TRUE(wait_for("(belt_straight_level_0)", 60s)) << slurp(console_path());
  keep_screenshot("mp_09_client_placed_the_buildings");

  // A minute on, both worlds hold the same buildings, belt items and power state.
  std::this_thread::sleep_until(first_placement + 60s);
  std::optional<WorldState> on_host, on_client;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    use_host();
    on_host = world_state();
    use_client();
    on_client = world_state();
    if (on_host && on_client && *on_host == *on_client) break;
    std::this_thread::sleep_for(2s);
  }
  ASSERT_TRUE(on_host && on_client);
  EXPECT_EQ(on_host->buildings, on_client->buildings);
  EXPECT_EQ(on_host->power, on_client->power);
  EXPECT_EQ(on_host->belt_items, on_client->belt_items);
  EXPECT_GE(on_host->buildings.size(), 3u) << "the core, the machine and a belt";
  // The core's own power node reaches 30 m: the machine is wired to it and stands powered on both copies.
  const auto powered = std::find_if(on_host->power.begin(), on_host->power.end(), [](const std::string& c) {
    return c.find("\"powered\":true") != std::string::npos;
  });
  EXPECT_NE(powered, on_host->power.end()) << ::testing::PrintToString(on_host->power);

  // The client leaves while it still pilots the mekframe; the host saw it go, keeps its buildings, and its own
  // player claims the freed mekframe.
  use_client();
  ASSERT_TRUE(press("v"));  // back to walking, where the menu opens
  std::this_thread::sleep_for(3s);
  ASSERT_NO_FATAL_FAILURE(leave(client));
  ASSERT_TRUE(wait_for(client + " released mekframe", 60s)) << slurp(console_path());
  EXPECT_EQ(buildings_of_kind("belt_straight_level_0").size(), belts.size()) << "the client's belts stay";
  ASSERT_TRUE(press("e"));
  // The core may have crafted a second mekframe before its session was stopped; the host takes either.
  ASSERT_TRUE(wait_for_count("Server claimed mekframe id=", crafter_claimed ? 2 : 1, 60s)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  EXPECT_GT(keep_screenshot("mp_10_host_pilots_the_released_mekframe").colours(), 200u);

  ASSERT_TRUE(close_window()) << slurp(console_path());
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
  use_client();
  ASSERT_TRUE(close_window()) << slurp(console_path());
}

TEST_F(TwoGames, AClientJoinsOverTheIpv6LoopbackReceivesTheWorldAndLeaves) {
  ASSERT_TRUE(start_host());
  ASSERT_TRUE(start_client());
  ASSERT_TRUE(reach_first_look_around()) << slurp(console_path());
  ASSERT_TRUE(host_from_menu()) << slurp(console_path());
  const std::string client = join_by_address("[::1]");
  ASSERT_FALSE(client.empty()) << slurp(console_path());
  use_client();
  EXPECT_TRUE(wait_for("Received ClientIdAssigned", 60s)) << slurp(console_path());
  EXPECT_TRUE(wait_for("(tier1_core)", 60s)) << slurp(console_path());
  ASSERT_EQ(buildings_of_kind("tier1_core").size(), 1u) << "the host's core reached the client";
  std::this_thread::sleep_for(3s);
  EXPECT_GT(keep_screenshot("mp_11_client_joined_over_ipv6").colours(), 200u);
  ASSERT_NO_FATAL_FAILURE(leave(client));
  ASSERT_TRUE(close_window()) << slurp(console_path());
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
  use_client();
  ASSERT_TRUE(close_window()) << slurp(console_path());
}
