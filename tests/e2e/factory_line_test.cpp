// A first production line built by a player from the build menu: a mining machine on the iron site, belts from
// its output to a furnace smelting iron, a generator and a pole powering both; the ore is followed from the
// machine over the belts into the furnace. Then the mining machine's panel, and none for a belt. The editor link reads
// where things stand, so the pilot aims as a player aims by eye (look, see where the ghost stands, correct), and stands
// in for the walk to the site, the 20 s craft of the mekframe and the recipe the story would grant. Every press is
// checked in the log or the world and made again when a slow frame missed it. Screenshots per step in tests/e2e/shots.
#include <functional>

#include "play_through.hpp"

using namespace e2e;

namespace {

constexpr const char* kExtractionSiteMarker = "tarn::ExtractionSiteMarker";
constexpr const char* kBeltItemVisual = "tarn::BeltItemVisual";
constexpr const char* kBeltInputBuffer = "tarnwright::core_game::building_management::components::BeltInputBuffer";
constexpr const char* kBeltOutputBuffer = "tarnwright::core_game::building_management::components::BeltOutputBuffer";
constexpr const char* kPanels[] = {"ActiveProductionUi", "ActiveMiningMachineUi", "ActivePowerPoleUi",
                                   "ActiveLogisticsInventoryUi", "ActiveTier1CoreUi"};

// The iron site nearest the spawn, one cell; a mining machine's footprint must cover the cell above it.
constexpr double kSiteX = 262, kSiteZ = 217;

// The line, every building at rotation 0 (outputs face +z): the machine's anchor puts its output at (262, 220)
// facing the belts at x 262 from z 221; the furnace's input (1, 0, 0) facing back takes from the last belt.
// Footprint centres are what the ghost shows.
constexpr Cell kMachineCentre{262.5, 217.5};  // anchor (260, 215), 6 x 6
constexpr Cell kFirstBelt{262, 221};
// Three belts, z 221 to 223, and the furnace (3 x 4) right after them, its centre 2.5 m on: the ground rises
// along the line, and one cell further the furnace's ghost stands a level above the belts and takes nothing.
constexpr int kBelts = 3;
constexpr Cell kLastBelt{kFirstBelt.x, kFirstBelt.z + kBelts - 1};
constexpr Cell kFurnaceCentre{kFirstBelt.x, kLastBelt.z + 2.5};  // anchor (261, 224)
constexpr Cell kGeneratorCentre{250.5, 223};                     // anchor (248, 222), 6 x 3
constexpr Cell kPole{258, 219};                                  // within a pole's 15 m of the three
// Where the mekframe stands to build each, as a player steps up to it: a few metres off, clear of every
// footprint, so the aim meets the ground steeply enough to set a ghost to the cell.
// A belt dragged from the first belt's cell 14 m along +z, farther than the pilot reaches (10 m from the mekframe).
constexpr Cell kFarBelt{kFirstBelt.x, kFirstBelt.z + 14};
constexpr double kReach = 10;
constexpr Cell kMachineStand{257, 218}, kBeltStand{258.5, 222}, kFurnaceStand{258, 226.5}, kGeneratorStand{250.5, 219},
    kPoleStand{254.5, 219};

}  // namespace

class FactoryLine : public PlayThrough {
 protected:
  void SetUp() override {
    PlayThrough::SetUp();
    build_shots_ = "line_";
  }
  std::optional<Vec3> site_marker() {
    std::optional<Vec3> nearest;
    for (std::uint64_t m : entities_with(kExtractionSiteMarker))
      if (const auto p = pose(m);
          p && (!nearest || flat_distance(p->at, {kSiteX, 0, kSiteZ}) < flat_distance(*nearest, {kSiteX, 0, kSiteZ})))
        nearest = p->at;
    return nearest;
  }
  bool set_down(const Cell& at, double level) { return PlayThrough::set_down(mekframe_, at, level); }
  // The buffer's quantity of `item`; 0 when it holds another kind or none.
  std::uint64_t buffered(const json& entity, const char* buffer, const std::string& item) {
    const json b = component(entity, buffer);
    return b.is_object() && b.value("item_type", json()) == item ? b.value("quantity", std::uint64_t(0)) : 0;
  }
  // Items shown on belts between the machine's output and the furnace's input.
  std::size_t items_on_the_line() {
    std::size_t n = 0;
    for (std::uint64_t item : entities_with(kBeltItemVisual))
      if (const auto p = pose(item);
          p && std::abs(p->at.x - kFirstBelt.x) < 1.0 && p->at.z > kFirstBelt.z - 1.5 && p->at.z < kLastBelt.z + 1.5)
        ++n;
    return n;
  }
  // Every open building panel, by its marker.
  std::vector<std::string> open_panels() {
    std::vector<std::string> open;
    for (const char* marker : kPanels)
      if (!entities_with(std::string("tarn::") + marker).empty()) open.push_back(marker);
    return open;
  }
  // A building chosen from the menu at `stand`, its ghost nudged onto `centre`, and placed.
  json build(const char* tab, const std::string& name, const std::string& kind, const Cell& centre, const Cell& stand,
             double level, bool any_level = false) {
    if (!set_down(stand, level)) return json();
    return build_here(tab, name, kind, centre, level, any_level);
  }
  // The drag's ghosts as rated while the button was held, and where the mekframe stood then.
  struct RatedDrag {
    std::vector<std::pair<Vec3, bool>> ghosts;
    Vec3 mekframe;
  };
  // Belts chosen and dragged from `first` towards `far`: the ghosts' ratings while the button is still held,
  // then the release, and back to moving. No ghosts when the drag's far end never reached `far`.
  RatedDrag drag_and_rate(const Cell& first, const Cell& far, double level) {
    if (!choose_from_menu(kLogisticsTab, "belt_straight_level_0", "BeltStraightLevel0")) return {};
    RatedDrag rated;
    if (aim_ghost_at(first, level) && xdo("search --name Tarnwright windowfocus --sync") && xdo("mousedown 1")) {
      std::this_thread::sleep_for(2s);
      if (aim_ghost_at(far, first, level)) {
        keep_screenshot("line_00_drag_beyond_the_reach");
        rated.ghosts = ghost_ratings();
        if (const auto p = pose(mekframe_.get<std::uint64_t>())) rated.mekframe = p->at;
      }
      xdo("mouseup 1");
    }
    std::this_thread::sleep_for(5s);  // what a release sends has reached the server and come back
    if (!press_until_state("v", kMekframeStatesState, "Moving")) return {};
    return rated;
  }
  bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(1s);
    }
    return done();
  }

  json mekframe_;  // the piloted one
};

TEST_F(FactoryLine, OreLeavesAMiningMachineOverBeltsIntoAFurnaceOnAGeneratorsGrid) {
  start_new_game_with_editor_link();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(skip_opening_dialogue()) << console_digest();

  // A mekframe from the core, its craft begun in its last half second (the core's panel is the factory test's);
  // one is enough, so the core's sessions stop. The crafter pilots it, or claims it with E.
  const json core = start_mekframe_craft(0.5);
  ASSERT_FALSE(core.is_null()) << console_digest();
  const json mekframes = wait_for_mekframes(120s);
  ASSERT_TRUE(mekframes.is_array() && !mekframes.empty()) << "no mekframe was crafted\n" << console_digest();
  ASSERT_TRUE(rpc("components.insert",
                  {{"entity", core}, {"components", {{kTier1CoreCrafters, {{"sessions", json::object()}}}}}})
                  .contains("result"));
  if (!wait_for_state_value(kGameModeState, "Mekframe", 15s)) {
    ASSERT_TRUE(press_until_state("e", kGameModeState, "Mekframe")) << console_digest();
  }
  for (int i = 0; i < 12; ++i) key("Return"), std::this_thread::sleep_for(800ms);
  // A slow frame can let the session finish a second mekframe before it stopped; the one piloted is moved.
  const auto pilot = piloted();
  ASSERT_TRUE(pilot) << console_digest();
  mekframe_ = pilot->first;

  // The cheats stand in for the materials and buildings a player would have earned; the editor link for the
  // smelting recipe the story grants, and for the walk: the mekframe is set down beside the iron site.
  ASSERT_TRUE(press_until("F5", "unlocked all buildings via cheat")) << console_digest();
  ASSERT_TRUE(press_until("F5", "[asset_diag] disabled")) << console_digest();
  ASSERT_TRUE(press_until("F2", "refilled mekframe inventory via cheat")) << console_digest();
  ASSERT_TRUE(grant_recipes({"smelt_iron_ingot"}));
  const auto marker = site_marker();
  ASSERT_TRUE(marker) << "the site markers are readable through the editor link";
  ASSERT_LT(flat_distance(*marker, {kSiteX, 0, kSiteZ}), 1.0);
  // Every building stands on the level above the site's cell, as the machine must; the marker sits there.
  const double level = marker->y;

  // The mining machine on the site, from the Extraction tab; it takes the site's ore as its recipe.
  const json machine = build(kExtractionTab, "MiningMachine", "mining_machine", kMachineCentre, kMachineStand, level);
  ASSERT_FALSE(machine.is_null()) << console_digest();
  EXPECT_EQ(component(machine, kMachineProduction).value("selected_recipe_id", json()), "extract_iron_ore");

  // A belt dragged farther than the pilot reaches: the release is all or nothing, so before it every piece is red,
  // the near ones too, and the release places none of them and takes nothing.
  ASSERT_TRUE(set_down(kBeltStand, level));
  const std::size_t belts_before = buildings_of("belt_straight_level_0").size();
  const json inventory_before = component(mekframe_, kMekframeInventory);
  const RatedDrag rated = drag_and_rate(kFirstBelt, kFarBelt, level);
  ASSERT_GE(rated.ghosts.size(), 14u) << aim_report() << aim_tries_ << console_digest();
  std::size_t beyond = 0;
  for (const auto& [at, blue] : rated.ghosts) {
    const Vec3& m = rated.mekframe;
    const double d = std::hypot(at.x - m.x, at.y - m.y, at.z - m.z);
    beyond += d > kReach + 1;
    EXPECT_FALSE(blue) << "a piece " << d << " m off shows blue at (" << at.x << ", " << at.z << ")";
  }
  EXPECT_GE(beyond, 2u);
  EXPECT_EQ(buildings_of("belt_straight_level_0").size(), belts_before);
  EXPECT_EQ(component(mekframe_, kMekframeInventory), inventory_before);

  // Belts dragged from the machine's output towards the furnace's place, and the furnace at their end.
  ASSERT_TRUE(set_down(kBeltStand, level));
  const std::vector<json> belts = drag_belts_here(kFirstBelt, kLastBelt, kBelts, level);
  ASSERT_EQ(belts.size(), std::size_t(kBelts)) << console_digest();
  const json furnace = build(kProductionTab, "Furnace", "furnace", kFurnaceCentre, kFurnaceStand, level);
  ASSERT_FALSE(furnace.is_null()) << console_digest();

  // Nothing runs without power: the machine waits for a grid.
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(grid_consumer(machine).value("powered", true)) << grid_consumer(machine).dump();

  // The generator beside the line and a pole between it, the machine and the furnace.
  const json generator = build(kSpecialTab, "Generator", "generator", kGeneratorCentre, kGeneratorStand, level, true);
  ASSERT_FALSE(generator.is_null()) << console_digest();
  const json pole = build(kSpecialTab, "PowerPole", "power_pole", kPole, kPoleStand, level, true);
  ASSERT_FALSE(pole.is_null()) << console_digest();
  ASSERT_TRUE(wait_for_consumer(machine, "powered", true, 60s)) << grid_consumer(machine).dump();
  ASSERT_TRUE(wait_for_consumer(furnace, "powered", true, 60s)) << grid_consumer(furnace).dump();
  keep_screenshot("line_01_powered");

  // The furnace smelts iron, chosen in its panel (Production Mode tab, the first recipe of its list).
  ASSERT_TRUE(set_down(kFurnaceStand, level));
  ASSERT_TRUE(look_at_building(furnace, 2.0));
  ASSERT_TRUE(open_panel(furnace, "ActiveProductionUi")) << console_digest();
  ASSERT_EQ(choose_first_recipe(furnace), "smelt_iron_ingot");
  keep_screenshot("line_02_furnace_recipe");
  ASSERT_TRUE(close_panel(furnace, "ActiveProductionUi"));

  // Ore leaves the machine, shows on the belts and arrives in the furnace's input.
  ASSERT_TRUE(wait_until([&] { return items_on_the_line() > 0; }, 120s)) << console_digest();
  ASSERT_TRUE(set_down(kBeltStand, level));
  ASSERT_TRUE(look_at({kFirstBelt.x, level, (kFirstBelt.z + kLastBelt.z) / 2}));
  keep_screenshot("line_03_ore_on_the_belts");
  ASSERT_TRUE(wait_until(
      [&] {
        return buffered(furnace, kBeltInputBuffer, "iron_ore") > 0 ||
               buffered(furnace, kBeltOutputBuffer, "iron_ingot") > 0;
      },
      180s))
      << "furnace " << component(furnace, kBeltInputBuffer).dump() << " takes from a belt "
      << carries(furnace, "LogisticsSink") << " at " << pose(furnace.get<std::uint64_t>())->at.y << "; machine "
      << component(machine, kBeltOutputBuffer).dump() << " feeds a belt " << carries(machine, "LogisticsSource")
      << "; last belt at " << pose(belts.back().get<std::uint64_t>())->at.y;

  // The mining machine's panel.
  ASSERT_TRUE(set_down(kMachineStand, level));
  ASSERT_TRUE(look_at_building(machine, 1.5));
  ASSERT_TRUE(open_panel(machine, "ActiveMiningMachineUi")) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("line_04_mining_machine_panel");
  ASSERT_TRUE(close_panel(machine, "ActiveMiningMachineUi"));

  // A belt has no panel: interacting with one opens nothing.
  const auto belt_at = pose(belts[1].get<std::uint64_t>());
  ASSERT_TRUE(belt_at);
  ASSERT_TRUE(set_down(kBeltStand, level));
  ASSERT_TRUE(look_at({belt_at->at.x, belt_at->at.y + 0.3, belt_at->at.z}, 0.01));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(hold_button(1, 700ms)), std::this_thread::sleep_for(4s);
  EXPECT_EQ(open_panels(), std::vector<std::string>{});
  keep_screenshot("line_05_belt_no_panel");

  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
}
