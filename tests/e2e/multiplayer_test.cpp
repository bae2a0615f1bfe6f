// Two copies of the real executable on one machine, as two players meet: one starts a new game and hosts it from
// the in-game multiplayer menu, the other joins from its main menu by address. The client claims a mekframe the
// host's core crafted, mines by hand, walks, places a pole, a mining machine and belts from its output, follows
// its grid through a trip and resets it from the pole's panel, and leaves; the host sees each change and plays
// on, and both worlds agree on the buildings, the items resting on the belts and the power state. The client
// joins again and the host closes its window: the client's notice of the lost connection takes it back to its
// main menu. A second pair joins over the IPv6 loopback. Each copy has its own X display, data and config
// directories and editor-link port; the host hosts on a free port, which the client types in to join.
#include <iostream>
#include <map>
#include <optional>
#include <string_view>

// The game's settings before Xlib's headers (through play_through.hpp), whose macros break them.
#include "platform/dirs.hpp"
#include "settings/file.hpp"

#include "play_through.hpp"

using namespace e2e;

namespace {

constexpr const char* kBuildingRotation = "tarnwright::core_game::building_management::components::BuildingRotation";
constexpr const char* kExtractionSiteMarker = "tarn::ExtractionSiteMarker";
constexpr const char* kBeltItemVisual = "tarn::BeltItemVisual";
constexpr const char* kPowerGrid = "tarnwright::core_game::power::components::PowerGrid";
constexpr const char* kConnectedClient = "tw::replication::ConnectedClient";
// Where a crafted mekframe stands up, beside the core.
constexpr double kSpawnX = 258.0, kSpawnZ = 258.0;
// How far from a deposit's marker the mekframe is set down: inside the 3 m of hand mining.
constexpr double kBesideDeposit = 2.0;
// How near two copies' items on the belts must rest.
constexpr double kItemTolerance = 0.05;

// The zinc site the client mines by hand, one cell, 23 m from the core: within the core's 30 m, so a mining
// machine there runs on the core's grid. Every building at rotation 0 (outputs face +z): the machine's anchor
// (240, 236) covers the site and puts its output at (242, 241) facing the belts at x 242 from z 242. The pole
// joins the core's grid by wire; its panel resets the grid. Footprint centres are what the ghost shows.
constexpr Cell kSite{242, 238};
constexpr Cell kMachineCentre{242.5, 238.5};
constexpr int kBelts = 3;
constexpr Cell kFirstBelt{242, 242}, kLastBelt{242, kFirstBelt.z + kBelts - 1};
constexpr Cell kPole{249, 246};
// Where the mekframe stands to build each, a few metres off and clear of every footprint, on the core's side.
constexpr Cell kMachineStand{246.5, 242.5}, kBeltStand{245.5, 243}, kPoleStand{245.5, 246};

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
    build_shots_ = "mp_client_";
    if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    other_.home = home_.string() + "_client";
    fs::remove_all(other_.home);
    fs::create_directories(other_.home);
    other_.xvfb = start_display(other_.display);
    if (other_.xvfb < 0) GTEST_SKIP() << "the client's Xvfb did not start";
    other_.editor_port = free_loopback_port();
    if (other_.editor_port == 0) GTEST_SKIP() << "no free port for the client's editor link";
    game_port_ = free_game_port();
    if (game_port_ == 0) GTEST_SKIP() << "no free port for the hosted game";
    ASSERT_TRUE(write_host_settings());
  }
  // The host's config.toml as its first start on this screen writes it, but hosting on `game_port_`: another
  // program or another suite's game may hold the player's default port.
  bool write_host_settings() {
    const std::string home = home_.string();
    const tw::platform::EnvLookup env = [home](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "HOME") return home;
      const char* value = std::getenv(name);
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
    tarn::SettingsGlobal settings = tarn::read_settings_file({env, {{kScreenWidth, kScreenHeight}}});
    settings.multiplayer.server.bind_port = game_port_;
    return tarn::save_settings_file(settings, env);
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
      ADD_FAILURE() << console_digest();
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
    if (!started) ADD_FAILURE() << console_digest();
    use_host();
    return started;
  }
  bool reach_first_look_around() {
    return wait_for_global(true) && wait_for_tutorial("Start", 60s) && skip_opening_dialogue();
  }
  // Opens the copy's in-game menu and clicks its button named `button` once the menu's mode is in: a click before
  // that is lost.
  bool click_in_game_menu(const std::string& button) {
    if (!press("Escape") || !wait_for_marker(button, 60s) || !wait_for_state_value(kGameModeState, "MainMenu", 60s))
      return false;
    return click_marker(button);
  }
  // The host hosts from the in-game menu's Multiplayer, Direct Connect tab (shown first), and is back in Global.
  bool host_from_menu() {
    if (!click_in_game_menu("GameMenu::Multiplayer")) return false;
    if (!wait_for_marker("Multiplayer::ToggleServer")) return false;
    keep_screenshot("mp_00_host_multiplayer_menu");
    // Start Server on the submenu.
    if (!click_marker("Multiplayer::ToggleServer") ||
        !wait_for("Server started on [::]:" + std::to_string(game_port_), 60s))
      return false;
    std::this_thread::sleep_for(2s);
    keep_screenshot("mp_01_host_hosting");
    // The menu's mode is in (click_in_game_menu), so Global is read only once it is entered again.
    return press("Escape") && wait_for_state_value(kGameModeState, "Global", 60s);
  }
  // The client joins from its main menu by the typed address, and enters the host's game. Returns the client's
  // name in the host's log ("Client(…)"), empty when it did not join.
  std::string join_by_address(const std::string& address) {
    use_host();
    const std::size_t connected = count_of("connected - sent ClientIdAssigned");
    use_client();
    if (!wait_for_marker("MainMenu::JoinGame", 120s)) return "";
    // Counted, so that a second join waits for its own lines; the main menu holds no game mode, so Global is
    // read only once this join has entered it.
    const std::size_t joins = count_of("Client connected successfully!");
    // The host's port replaces the default first: Return in the address field can join at once.
    if (!click_marker("MainMenu::JoinGame") || !click_marker("JoinGame::Port", 60s)) return "";
    xdo("search --name Tarnwright windowfocus --sync key --delay 150 --repeat 8 BackSpace");
    xdo("type --delay 250 '" + std::to_string(game_port_) + "'");
    if (!click_marker("JoinGame::Address", 60s)) return "";
    xdo("search --name Tarnwright windowfocus --sync key --delay 150 --repeat 40 BackSpace");
    xdo("type --delay 250 '" + address + "'");
    std::this_thread::sleep_for(2s);
    keep_screenshot("mp_02_client_join_screen");
    // Return moves on to the port field, Return there joins; each released before the key would repeat.
    press("Return", 400ms);
    std::this_thread::sleep_for(2s);
    press("Return", 400ms);
    if (!wait_for("Direct connect join requested: host=\"" + address + "\" port=\"" + std::to_string(game_port_) + "\"",
                  60s) ||
        !wait_for_count("Client connected successfully!", joins + 1, 60s) ||
        !wait_for_state_value(kGameModeState, "Global", 240s))
      return "";
    use_host();
    if (!wait_for_count("connected - sent ClientIdAssigned", connected + 1, 30s)) return "";
    const std::string log = slurp(console_path());
    const auto named = log.rfind(" connected - sent ClientIdAssigned");
    const auto from = log.rfind("Client(", named);
    EXPECT_EQ(log.find("sent no fingerprint"), std::string::npos) << "the client joined once";
    return log.substr(from, named - from);
  }
  // The client leaves from its in-game menu (from walking, where the menu opens); the host sees it go (a client
  // that held nothing leaves no line in the host's log).
  void leave(const std::string& client) {
    use_client();
    ASSERT_TRUE(click_in_game_menu("GameMenu::ExitToMainMenu")) << console_digest();
    ASSERT_TRUE(wait_for("Left the host's game", 60s)) << console_digest();
    // The menu state is Disabled all through a game: Main is read once the menus are back.
    ASSERT_TRUE(wait_for_state_value(kMenuStateState, "Main", 120s)) << console_digest();
    use_host();
    bool gone = false;
    for (auto end = std::chrono::steady_clock::now() + 60s; !gone && std::chrono::steady_clock::now() < end;) {
      gone = entities_with(kConnectedClient).empty();
      if (!gone) std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(gone) << "the host still holds " << client << "'s connection\n" << console_digest();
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
  // What two copies must agree on: every building (kind, anchor, rotation), the power state of every consumer
  // at its anchor and every grid's capacity and trip, each as sorted text; and where each item on the belts
  // rests, to kItemTolerance.
  struct WorldState {
    std::vector<std::string> buildings, power, grids;
    std::vector<Vec3> items;
    bool operator==(const WorldState& o) const {
      return buildings == o.buildings && power == o.power && grids == o.grids && same_places(items, o.items);
    }
  };
  // Whether each item of `a` rests within kItemTolerance of its own item of `b`. Items on a belt lie far
  // further apart than that, so the first match found is the only one.
  static bool same_places(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    if (a.size() != b.size()) return false;
    std::vector<bool> taken(b.size(), false);
    for (const Vec3& p : a) {
      std::size_t i = 0;
      while (i < b.size() && (taken[i] || std::hypot(p.x - b[i].x, p.y - b[i].y, p.z - b[i].z) > kItemTolerance)) ++i;
      if (i == b.size()) return false;
      taken[i] = true;
    }
    return true;
  }
  std::optional<WorldState> world_state() {
    const json placed = rpc("components.query", {{"components", {kBuilding, kGridAnchor}}})["result"];
    const json turned = rpc("components.query", {{"components", {kGridAnchor, kBuildingRotation}}})["result"];
    const json powered = rpc("components.query", {{"components", {kGridAnchor, kPowerConsumer}}})["result"];
    const json grids = rpc("components.query", {{"components", {kPowerGrid}}})["result"];
    if (!placed.is_array() || !turned.is_array() || !powered.is_array() || !grids.is_array()) return std::nullopt;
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
    for (const auto& g : grids) {
      const json& grid = g["components"][kPowerGrid];
      s.grids.push_back(std::to_string(std::lround(grid.value("total_capacity_mw", -1.0))) + " MW" +
                        (grid.value("tripped", false) ? " tripped" : ""));
    }
    for (std::uint64_t item : entities_with(kBeltItemVisual)) {
      const auto p = pose(item);
      if (!p) return std::nullopt;  // gone between the list and the read
      s.items.push_back(p->at);
    }
    for (auto* list : {&s.buildings, &s.power, &s.grids}) std::sort(list->begin(), list->end());
    return s;
  }
  // The grid state this copy shows: the machine at `anchor` powered, and some grid tripped (the core's is the
  // only one here). A client names replicated entities its own way, so the machine is found by its anchor.
  struct GridState {
    bool powered = false, tripped = false;
    bool operator==(const GridState&) const = default;
  };
  std::optional<GridState> grid_state(const json& anchor) {
    const json powered = rpc("components.query", {{"components", {kGridAnchor, kPowerConsumer}}})["result"];
    const json grids = rpc("components.query", {{"components", {kPowerGrid}}})["result"];
    if (!powered.is_array() || !grids.is_array()) return std::nullopt;
    for (const auto& c : powered) {
      if (c["components"][kGridAnchor] != anchor) continue;
      GridState s{c["components"][kPowerConsumer].value("powered", false), false};
      for (const auto& g : grids) s.tripped = s.tripped || g["components"][kPowerGrid].value("tripped", false);
      return s;
    }
    return std::nullopt;
  }
  // Waits (bounded) until this copy shows `want`; the state last seen, for a failure's message.
  bool wait_for_grid_state(const json& anchor, GridState want, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (grid_state(anchor) == want) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
  json inventory_of(const json& entity) { return component(entity, kMekframeInventory); }
  // The deposit marker nearest to `from`, as this copy has it.
  std::optional<Vec3> nearest_deposit(const Vec3& from) {
    std::optional<Vec3> deposit;
    for (std::uint64_t m : entities_with(kExtractionSiteMarker))
      if (const auto p = pose(m); p && (!deposit || flat_distance(p->at, from) < flat_distance(*deposit, from)))
        deposit = p->at;
    return deposit;
  }
  // The client aims at `marker` and holds the button, as a player would press again when nothing starts; true
  // once the host runs the client's mining, the button still held. A press that started nothing is reported.
  bool mine_by_hand(const Vec3& marker, const std::string& client) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      use_client();
      if (!look_at(marker, 0.03)) {
        std::cout << "[ note ] aim " << attempt << " did not settle on the marker\n";
        continue;
      }
      const auto aimed = view();
      xdo("search --name Tarnwright windowfocus --sync mousedown 1");
      use_host();
      if (wait_for(client + " started mining", 20s)) {
        use_client();
        std::this_thread::sleep_for(2s);
        return true;
      }
      use_client();
      xdo("mouseup 1");
      std::cout << "[ note ] press " << attempt << " started no mining; the client's eye "
                << (aimed ? std::to_string(flat_distance(aimed->eye, marker)) + " m (flat) from the marker" : "unknown")
                << "\n"
                << both_consoles();
      std::this_thread::sleep_for(1s);
    }
    return false;
  }
  // Both copies' consoles, for a step that either side may have failed.
  std::string both_consoles() const {
    const fs::path& host = on_client_ ? other_.home : home_;
    const fs::path& guest = on_client_ ? home_ : other_.home;
    return "host's console\n" + digest(slurp(host / "console.txt")) + "client's console\n" +
           digest(slurp(guest / "console.txt"));
  }
  // The client's mekframe set down at `at` by the host, whose world moves it, as the client's walk there would
  // end; the client's copy is the one in use again after.
  bool stand_at(const json& mekframe, const Cell& at, double level) {
    use_host();
    const bool ok = set_down(mekframe, at, level);
    use_client();
    std::this_thread::sleep_for(2s);  // until the client's copy has it there too
    return ok;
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
  std::uint16_t game_port_ = 0;  // where the host's server listens
};

TEST_F(TwoGames, AClientJoinsMinesBuildsAndLeavesAndBothWorldsAgreeWhileTheHostPlaysOn) {
  // The host: a new game, its opening skipped, a mekframe crafted at the core for the client to claim. The
  // client waits in its main menu meanwhile.
  ASSERT_TRUE(start_host());
  ASSERT_TRUE(start_client());
  ASSERT_TRUE(reach_first_look_around()) << console_digest();
  // The host opens the core's panel, as the look-around stage asks: the story moves on to FirstMekframe, whose
  // controls (building among them) the joining client takes.
  const std::vector<json> cores = buildings_of("tier1_core");
  ASSERT_EQ(cores.size(), 1u) << console_digest();
  const auto core_pose = pose(cores[0].get<std::uint64_t>());
  ASSERT_TRUE(core_pose);
  ASSERT_TRUE(look_at({core_pose->at.x, core_pose->at.y + 1.0, core_pose->at.z})) << console_digest();
  ASSERT_TRUE(open_panel(cores[0], "ActiveTier1CoreUi", 20)) << console_digest();
  ASSERT_TRUE(wait_for_tutorial("FirstMekframe", 30s)) << console_digest();
  ASSERT_TRUE(close_panel(cores[0], "ActiveTier1CoreUi")) << console_digest();
  // A session already running, half a second from its end, as the core's panel would have started it.
  const json core = start_mekframe_craft(0.5);
  ASSERT_FALSE(core.is_null()) << console_digest();
  json mekframes;
  for (auto end = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < end;) {
    mekframes = rpc("components.query", {{"components", {kMekframe, kMekframeInventory}}})["result"];
    if (mekframes.is_array() && !mekframes.empty()) break;
    std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(mekframes.is_array() && !mekframes.empty()) << "no mekframe was crafted\n" << console_digest();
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
    ASSERT_TRUE(wait_for("Host/singleplayer released mekframe", 60s)) << console_digest();
  }
  ASSERT_TRUE(host_from_menu()) << console_digest();

  // The host's own cheat opens the build menu to every kind; the mekframe gets what a pole, a mining machine
  // and belts cost and is set down beside the deposit nearest to the core, where the walk of the tutorial would
  // end.
  ASSERT_TRUE(press("F5"));
  ASSERT_TRUE(wait_for("Server unlocked all buildings via cheat", 30s)) << console_digest();
  json inventory = mekframes[0]["components"][kMekframeInventory];
  inventory["inner"]["slots"][0] = {{"item", "structural_iron"}, {"quantity", 20}};
  inventory["inner"]["slots"][1] = {{"item", "low_power_wire"}, {"quantity", 20}};
  json stocked = rpc("components.insert", {{"entity", mekframe}, {"components", {{kMekframeInventory, inventory}}}});
  ASSERT_TRUE(stocked.contains("result")) << stocked.dump();
  const auto deposit = nearest_deposit({kSpawnX, 0, kSpawnZ});
  ASSERT_TRUE(deposit) << "the deposits' markers are readable through the editor link";
  ASSERT_LT(flat_distance(*deposit, {kSite.x, 0, kSite.z}), 1.0) << "the zinc site is the nearest";
  // Every building stands on the level above the site's cell, as the machine must; the marker sits there.
  const double level = deposit->y;
  const double toward = std::atan2(kSpawnX - deposit->x, kSpawnZ - deposit->z);
  ASSERT_TRUE(set_down(mekframe,
                       {deposit->x + kBesideDeposit * std::sin(toward), deposit->z + kBesideDeposit * std::cos(toward)},
                       level));

  // The client joins by address; the host's world reaches it, its core and the crafted mekframe completed.
  const std::string client = join_by_address("127.0.0.1");
  ASSERT_FALSE(client.empty()) << console_digest();
  use_client();
  EXPECT_TRUE(wait_for("Received ClientIdAssigned", 60s)) << console_digest();
  EXPECT_TRUE(wait_for("(tier1_core)", 60s)) << console_digest();
  EXPECT_TRUE(wait_for("Client attaching local components to mekframe", 60s)) << console_digest();
  std::this_thread::sleep_for(5s);
  EXPECT_GT(keep_screenshot("mp_03_client_joined").colours(), 200u);
  use_host();
  keep_screenshot("mp_03_host_with_client");

  // The client claims the free mekframe; the host logs the claim under that client's name.
  use_client();
  ASSERT_TRUE(press("e"));
  use_host();
  ASSERT_TRUE(wait_for(client + " claimed mekframe id=0", 60s)) << console_digest();
  use_client();
  ASSERT_TRUE(wait_for("activating camera", 60s)) << console_digest();
  std::this_thread::sleep_for(3s);
  keep_screenshot("mp_04_client_piloting");

  // It mines the deposit by hand, aiming at the marker as a player aims by eye; the host runs the mining and
  // the ore lands in the mekframe's inventory on both copies.
  const auto marker = nearest_deposit({kSpawnX, 0, kSpawnZ});
  ASSERT_TRUE(marker) << "the client has the deposits' markers";
  ASSERT_TRUE(wait_for_state_value(kGameModeState, "Mekframe", 60s)) << both_consoles();
  ASSERT_TRUE(mine_by_hand(*marker, client)) << both_consoles();
  use_client();
  keep_screenshot("mp_05_client_mining");
  xdo("mouseup 1");
  use_host();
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

  // It builds from where a player steps up to each: a pole on the core's grid first (a building placed later
  // would rebuild the grids and so clear a trip), then the mining machine on the site, which runs on the core's
  // power. The host sees each.
  use_client();
  keep_screenshot("mp_06_client_walked");
  ASSERT_TRUE(stand_at(mekframe, kPoleStand, level));
  const json pole = build_here(kSpecialTab, "PowerPole", "power_pole", kPole, level, true);
  ASSERT_FALSE(pole.is_null()) << console_digest();
  use_host();
  ASSERT_FALSE(wait_for_buildings("power_pole", 60s).empty()) << console_digest();
  ASSERT_TRUE(stand_at(mekframe, kMachineStand, level));
  ASSERT_FALSE(build_here(kExtractionTab, "MiningMachine", "mining_machine", kMachineCentre, level).is_null())
      << console_digest();
  use_host();
  const json machines = wait_for_buildings("mining_machine", 60s);
  ASSERT_EQ(machines.size(), 1u) << console_digest();
  const json machine = machines[0]["entity"];
  const json machine_anchor = machines[0]["components"][kGridAnchor];
  EXPECT_EQ(component(machine, kMachineProduction).value("selected_recipe_id", json()), "extract_zinc_ore");
  keep_screenshot("mp_07_host_sees_the_machine");

  // While the machine draws, the core's grid loses all but 1 MW: it trips on the host and the client's copy
  // shows the trip; with the capacity back it stays off on both.
  ASSERT_TRUE(wait_for_consumer(machine, "drawing", true, 60s)) << grid_consumer(machine).dump();
  const double capacity = component(core, kPowerProducer).value("capacity_mw", 0.0);
  ASSERT_GT(capacity, 1.0);
  ASSERT_TRUE(set_capacity(core, 1.0));
  const GridState off{false, true}, on{true, false};
  ASSERT_TRUE(wait_for_grid_state(machine_anchor, off, 60s)) << "the host's grid trips";
  use_client();
  EXPECT_TRUE(wait_for_grid_state(machine_anchor, off, 60s)) << "the client shows the trip";
  use_host();
  ASSERT_TRUE(set_capacity(core, capacity));
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(grid_state(machine_anchor), off) << "a tripped grid stays off";
  use_client();
  EXPECT_EQ(grid_state(machine_anchor), off) << "the client's copy stays off";

  // The client resets it from the pole's panel; the host resets its grid and both show the machine powered.
  ASSERT_TRUE(stand_at(mekframe, kPoleStand, level));
  ASSERT_TRUE(look_at_building(pole, 1.5));
  ASSERT_TRUE(open_panel(pole, "ActivePowerPoleUi", 6)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_08_client_pole_tripped");
  EXPECT_TRUE(press_reset_grid([&] { return wait_for_grid_state(machine_anchor, on, 30s); }))
      << "the client shows the reset";
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_09_client_pole_reset");
  ASSERT_TRUE(close_panel(pole, "ActivePowerPoleUi"));
  use_host();
  EXPECT_TRUE(wait_for(client + " reset the grid of", 30s)) << console_digest();
  EXPECT_TRUE(wait_for_grid_state(machine_anchor, on, 30s)) << "the host's grid is reset";

  // Belts dragged from the machine's output; the ore runs onto them and queues at their dead end.
  ASSERT_TRUE(stand_at(mekframe, kBeltStand, level));
  ASSERT_EQ(drag_belts_here(kFirstBelt, kLastBelt, kBelts, level).size(), std::size_t(kBelts)) << console_digest();
  const auto belts_placed = std::chrono::steady_clock::now();
  use_host();
  const json belts = wait_for_buildings("belt_straight_level_0", 60s);
  EXPECT_EQ(belts.size(), std::size_t(kBelts)) << console_digest();
  keep_screenshot("mp_10_host_sees_the_buildings");

  // A minute on, both worlds hold the same buildings, power state and items at rest on the belts.
  std::this_thread::sleep_until(belts_placed + 60s);
  std::optional<WorldState> on_host, on_client;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    use_host();
    on_host = world_state();
    use_client();
    on_client = world_state();
    if (on_host && on_client && *on_host == *on_client && !on_host->items.empty()) break;
    std::this_thread::sleep_for(2s);
  }
  ASSERT_TRUE(on_host && on_client);
  EXPECT_EQ(on_host->buildings, on_client->buildings);
  EXPECT_EQ(on_host->power, on_client->power);
  EXPECT_EQ(on_host->grids, on_client->grids);
  EXPECT_TRUE(same_places(on_host->items, on_client->items))
      << on_host->items.size() << " items on the host's belts, " << on_client->items.size() << " on the client's";
  EXPECT_FALSE(on_host->items.empty()) << "the machine's output runs onto the belts";
  EXPECT_EQ(on_host->buildings.size(), std::size_t(3 + kBelts)) << "the core, the pole, the machine and the belts";
  const auto powered = std::find_if(on_host->power.begin(), on_host->power.end(), [](const std::string& c) {
    return c.find("\"powered\":true") != std::string::npos;
  });
  EXPECT_NE(powered, on_host->power.end()) << ::testing::PrintToString(on_host->power);
  use_client();
  ASSERT_TRUE(look_at({kFirstBelt.x, level, (kFirstBelt.z + kLastBelt.z) / 2}));
  keep_screenshot("mp_11_client_ore_on_the_belts");

  // The client leaves while it still pilots the mekframe; the host saw it go, keeps its buildings, and its own
  // player claims the freed mekframe.
  use_client();
  ASSERT_TRUE(press("v"));  // back to walking, where the menu opens
  std::this_thread::sleep_for(3s);
  ASSERT_NO_FATAL_FAILURE(leave(client));
  ASSERT_TRUE(wait_for(client + " released mekframe", 60s)) << console_digest();
  EXPECT_EQ(buildings_of_kind("belt_straight_level_0").size(), std::size_t(kBelts)) << "the client's belts stay";
  ASSERT_TRUE(press("e"));
  // The core may have crafted a second mekframe before its session was stopped; the host takes either.
  ASSERT_TRUE(wait_for_count("Server claimed mekframe id=", crafter_claimed ? 2 : 1, 60s)) << console_digest();
  std::this_thread::sleep_for(3s);
  EXPECT_GT(keep_screenshot("mp_12_host_pilots_the_released_mekframe").colours(), 200u);

  // The client joins again and plays while the host's player closes the window: the client is told why, and
  // the notice's OK, clicked, takes it back to the main menu.
  ASSERT_FALSE(join_by_address("127.0.0.1").empty()) << console_digest();
  use_client();
  ASSERT_TRUE(press("w", 3000ms));
  use_host();
  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
  use_client();
  ASSERT_TRUE(wait_for("Client connection lost: disconnected by server: server shutting down", 60s))
      << console_digest();
  ASSERT_TRUE(wait_for_state_value(kMenuStateState, "ConnectionLost", 120s)) << console_digest();
  std::this_thread::sleep_for(3s);
  EXPECT_GT(keep_screenshot("mp_14_client_connection_lost").colours(), 20u);
  ASSERT_TRUE(click_marker("Notice::Ok")) << "the notice's OK is not on screen";
  ASSERT_TRUE(wait_for_state_value(kMenuStateState, "Main", 60s)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("mp_15_client_back_at_the_main_menu");
  ASSERT_TRUE(close_window()) << console_digest();
}

TEST_F(TwoGames, AClientJoinsOverTheIpv6LoopbackReceivesTheWorldAndLeaves) {
  ASSERT_TRUE(start_host());
  ASSERT_TRUE(start_client());
  ASSERT_TRUE(reach_first_look_around()) << console_digest();
  ASSERT_TRUE(host_from_menu()) << console_digest();
  const std::string client = join_by_address("[::1]");
  ASSERT_FALSE(client.empty()) << console_digest();
  use_client();
  EXPECT_TRUE(wait_for("Received ClientIdAssigned", 60s)) << console_digest();
  EXPECT_TRUE(wait_for("(tier1_core)", 60s)) << console_digest();
  ASSERT_EQ(buildings_of_kind("tier1_core").size(), 1u) << "the host's core reached the client";
  std::this_thread::sleep_for(3s);
  EXPECT_GT(keep_screenshot("mp_13_client_joined_over_ipv6").colours(), 200u);
  ASSERT_NO_FATAL_FAILURE(leave(client));
  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
  use_client();
  ASSERT_TRUE(close_window()) << console_digest();
}
