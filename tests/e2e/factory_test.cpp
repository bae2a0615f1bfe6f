// A small factory placed by a player from the build menu, and every panel of it: the tier-1 core, a fabricator
// given a recipe and inputs, a power pole and a splitter; the power and productivity views; a grid overloaded
// until it trips and reset from the pole's panel. The editor link sets up what a player would have earned
// (recipes, the first mekframe) and reads back what the panels did. Screenshots per step in tests/e2e/shots.
#include "play_through.hpp"

using namespace e2e;

namespace {

constexpr const char* kMachineProduction = "tarnwright::core_game::building_management::components::MachineProduction";
constexpr const char* kRecipePermissions = "tarnwright::core_game::building_management::components::RecipePermissions";
constexpr const char* kPowerProducer = "tarnwright::core_game::power::components::PowerProducer";

// Mouse-look turns 500 pixels per radian at the default sensitivity; the first mekframe stands at (258, 4, 258)
// looking along +z, and the core's centre (257, 257) lies behind it to the left: atan2(-1, -1) = -2.356 rad.
constexpr int kTurnToCore = 1178;

}  // namespace

class Factory : public PlayThrough {
 protected:
  bool hold_button(int button) {
    if (!xdo("mousedown " + std::to_string(button))) return false;
    std::this_thread::sleep_for(2500ms);
    return xdo("mouseup " + std::to_string(button));
  }
  // A turn in small steps: one large jump of the pointer is clamped by the window's edge.
  bool turn(int dx, int dy = 0) {
    for (int left = dx; left != 0;) {
      const int step = std::clamp(left, -138, 138);
      if (!xdo("mousemove_relative -- " + std::to_string(step) + " 0")) return false;
      left -= step;
    }
    if (dy != 0 && !xdo("mousemove_relative -- 0 " + std::to_string(dy))) return false;
    std::this_thread::sleep_for(2s);
    return true;
  }
  std::vector<json> buildings_of(const std::string& kind) {
    std::vector<json> found;
    json all = rpc("components.query", {{"components", {kBuilding}}})["result"];
    if (!all.is_array()) return found;
    for (const json& b : all)
      if (b["components"][kBuilding]["kind"] == kind) found.push_back(b["entity"]);
    return found;
  }
  // Waits (bounded) until a building of `kind` stands; its entity, or null.
  json wait_for_building(const std::string& kind, std::chrono::seconds limit = 60s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (auto found = buildings_of(kind); !found.empty()) return found.back();
      std::this_thread::sleep_for(500ms);
    }
    return json();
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
  // From moving about: the build menu, a tab, a building, then the ghost placed where the mekframe looks.
  bool place_from_menu(std::pair<int, int> tab, std::pair<int, int> item) {
    if (!press("e", 1000ms)) return false;
    std::this_thread::sleep_for(6s);  // the menu opens without a log line of its own
    // A second press on the tab only keeps it chosen; the first can land before the menu takes the pointer.
    return click(tab.first, tab.second) && click(tab.first, tab.second) && click(item.first, item.second) &&
           hold_button(1);
  }
  // Step back out of a panel. The pointer goes back to the middle first: where it was left on the panel would
  // turn the view once the panel lets go of it.
  bool close_panel() {
    const auto shot = capture();
    if (!xdo("mousemove " + std::to_string(shot.width / 2) + " " + std::to_string(shot.height / 2))) return false;
    std::this_thread::sleep_for(1500ms);
    return hold_button(3);
  }
  // Back from placing to moving about (placing, the menu, moving), then interact with what is in front.
  bool interact_after_placing() { return hold_button(3) && hold_button(3) && hold_button(1); }
  json grid_consumer(const json& building) {
    return rpc("components.get",
               {{"entity", building}, {"components", {kPowerConsumer}}})["result"]["components"][kPowerConsumer];
  }
  bool wait_for_powered(const json& building, bool powered, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (grid_consumer(building).value("powered", !powered) == powered) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
};

TEST_F(Factory, EveryPanelOfABuiltFactoryShowsAndAGridTripsAndResets) {
  if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(start_game({"--start-game"}, {"TARNWRIGHT_EDITOR_LINK=1"})) << slurp(console_path());
  if (wait_for("Editor link could not listen", 5s)) GTEST_SKIP() << "port 15702 is taken by another program";
  ASSERT_TRUE(wait_for_global());
  ASSERT_TRUE(wait_for("NetworkedTutorialState from WaitingForResources to Start", 60s)) << slurp(console_path());
  ASSERT_TRUE(skip_opening_dialogue()) << slurp(console_path());

  // What the story would have handed out by now: the first mekframe from the core, every fabrication recipe.
  const std::vector<json> cores = buildings_of("tier1_core");
  ASSERT_EQ(cores.size(), 1u);
  const json core = cores[0];
  const json session{{"recipe_id", "handcraft_mekframe"},
                     {"cycle_duration_secs", 0.0},
                     {"elapsed_secs", 0.0},
                     {"consumed_inputs", json::array()}};
  ASSERT_TRUE(rpc("components.insert",
                  {{"entity", core},
                   {"components", {{kTier1CoreCrafters, {{"sessions", {{"18446744073709551615", session}}}}}}}})
                  .contains("result"));
  json permissions = rpc("components.query", {{"components", {kRecipePermissions}}})["result"];
  ASSERT_TRUE(permissions.is_array() && permissions.size() == 1) << permissions.dump();
  // The grants are a record of one field, the set of recipes.
  json recipes = permissions[0]["components"][kRecipePermissions][0];
  for (const char* r : {"fabricate_structural_iron", "fabricate_screws", "fabricate_low_power_wire"})
    recipes.push_back(r);
  ASSERT_TRUE(rpc("components.insert", {{"entity", permissions[0]["entity"]},
                                        {"components", {{kRecipePermissions, json::array({recipes})}}}})
                  .contains("result"));
  const json mekframes = wait_for_mekframes();
  ASSERT_TRUE(mekframes.is_array() && !mekframes.empty()) << "no mekframe was crafted\n" << slurp(console_path());

  ASSERT_TRUE(press("e", 1500ms));
  ASSERT_TRUE(wait_for("Entered game mode Mekframe", 60s)) << slurp(console_path());
  // The story speaks on the first claim; building waits until its lines are skipped.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(xdo("key Return"));
    std::this_thread::sleep_for(1200ms);
  }
  ASSERT_TRUE(press("F5", 1000ms) && press("F2", 1000ms));
  ASSERT_TRUE(wait_for("Server refilled mekframe inventory via cheat", 30s)) << slurp(console_path());

  // The core's panel: turned to face it, looking down at its base.
  ASSERT_TRUE(turn(kTurnToCore, 60));
  ASSERT_TRUE(hold_button(1));
  ASSERT_TRUE(wait_until_carries(core, "ActiveTier1CoreUi", true, 30s)) << slurp(console_path());
  keep_screenshot("factory_01_core_panel");
  ASSERT_TRUE(close_panel());
  ASSERT_TRUE(wait_until_carries(core, "ActiveTier1CoreUi", false, 30s)) << "step back closes the panel";

  // A fabricator a few steps away from the core, placed from the Production tab; its panel chooses a recipe.
  ASSERT_TRUE(turn(-kTurnToCore));
  ASSERT_TRUE(press("w", 2500ms));
  ASSERT_TRUE(place_from_menu({349, 278}, {487, 347}));
  const json fabricator = wait_for_building("fabricator");
  ASSERT_FALSE(fabricator.is_null()) << slurp(console_path());
  ASSERT_TRUE(interact_after_placing());
  ASSERT_TRUE(wait_until_carries(fabricator, "ActiveProductionUi", true, 30s)) << slurp(console_path());
  // Production Mode tab, then the first recipe of its list; the choice reaches the server.
  ASSERT_TRUE(click(439, 322));
  ASSERT_TRUE(click(510, 420));
  json recipe;
  for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    recipe =
        rpc("components.get",
            {{"entity", fabricator},
             {"components", {kMachineProduction}}})["result"]["components"][kMachineProduction]["selected_recipe_id"];
    if (recipe.is_string()) break;
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(recipe.is_string()) << slurp(console_path());
  ASSERT_TRUE(close_panel());
  ASSERT_TRUE(wait_until_carries(fabricator, "ActiveProductionUi", false, 30s));

  // A power pole beside it, on the core's grid, and its panel. It stands before the fabricator is given work:
  // placing a building rebuilds the grids (and clears a trip), and the fabricator's ingots last only a few cycles.
  ASSERT_TRUE(turn(300));
  ASSERT_TRUE(place_from_menu({349, 429}, {877, 347}));
  const json pole = wait_for_building("power_pole");
  ASSERT_FALSE(pole.is_null()) << slurp(console_path());
  ASSERT_TRUE(interact_after_placing());
  ASSERT_TRUE(wait_until_carries(pole, "ActivePowerPoleUi", true, 30s)) << slurp(console_path());
  keep_screenshot("factory_02_pole_panel");
  ASSERT_TRUE(close_panel());
  ASSERT_TRUE(wait_until_carries(pole, "ActivePowerPoleUi", false, 30s));

  // Back at the fabricator's panel (it opens on its Production tab).
  ASSERT_TRUE(turn(-300));
  ASSERT_TRUE(hold_button(1));
  ASSERT_TRUE(wait_until_carries(fabricator, "ActiveProductionUi", true, 30s)) << slurp(console_path());
  // The mekframe's iron ingots (second row, first cell) are dragged onto the input buffer, and the machine
  // starts drawing power.
  ASSERT_TRUE(click(315, 322));
  ASSERT_TRUE(drag(810, 384, 320, 400, 12, 400ms));
  ASSERT_TRUE(wait_for("Drop: ", 30s)) << slurp(console_path());
  bool drawing = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !drawing && std::chrono::steady_clock::now() < end;) {
    drawing = grid_consumer(fabricator).value("drawing", false);
    if (!drawing) std::this_thread::sleep_for(500ms);
  }
  ASSERT_TRUE(drawing) << grid_consumer(fabricator).dump();
  std::this_thread::sleep_for(3s);
  keep_screenshot("factory_03_fabricator_panel");

  // Overload while the fabricator draws: the core's grid loses all but 1 MW of its capacity. It trips, and stays
  // tripped once the capacity is back, until the pole's panel resets it.
  ASSERT_TRUE(rpc("components.mutate",
                  {{"entity", core}, {"component", kPowerProducer}, {"path", "capacity_mw"}, {"value", 1.0}})
                  .contains("result"));
  ASSERT_TRUE(wait_for_powered(fabricator, false, 60s)) << grid_consumer(fabricator).dump();
  ASSERT_TRUE(rpc("components.mutate",
                  {{"entity", core}, {"component", kPowerProducer}, {"path", "capacity_mw"}, {"value", 4000.0}})
                  .contains("result"));
  std::this_thread::sleep_for(5s);
  EXPECT_FALSE(grid_consumer(fabricator)["powered"].get<bool>()) << "a tripped grid stays off";
  ASSERT_TRUE(close_panel());
  ASSERT_TRUE(wait_until_carries(fabricator, "ActiveProductionUi", false, 30s));

  // The pole's panel shows the trip; Reset Grid brings the grid back.
  ASSERT_TRUE(turn(300));
  ASSERT_TRUE(hold_button(1));
  ASSERT_TRUE(wait_until_carries(pole, "ActivePowerPoleUi", true, 30s)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  keep_screenshot("factory_04_pole_tripped");
  // Reset Grid: the button at the bottom right of the 480 px pole panel.
  const auto shot = capture();
  ASSERT_TRUE(click(shot.width / 2 + 160, shot.height / 2 + 225));
  ASSERT_TRUE(wait_for_powered(fabricator, true, 60s)) << grid_consumer(fabricator).dump();
  std::this_thread::sleep_for(3s);
  keep_screenshot("factory_05_pole_reset");

  ASSERT_TRUE(close_panel());
  ASSERT_TRUE(wait_until_carries(pole, "ActivePowerPoleUi", false, 30s));

  // The power and productivity views of the overview.
  // The story is still talking about the first mekframe; its lines hold the mode keys back.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(xdo("key Return"));
    std::this_thread::sleep_for(1200ms);
  }
  ASSERT_TRUE(press("q", 1500ms));
  ASSERT_TRUE(wait_for_count("Entered game mode Global", 2, 60s)) << slurp(console_path());
  ASSERT_TRUE(press("Tab", 1000ms));
  ASSERT_TRUE(wait_for("Entered Power View", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  keep_screenshot("factory_06_power_view");
  ASSERT_TRUE(press("Tab", 1000ms));
  ASSERT_TRUE(wait_for("Entered Productivity View", 60s)) << slurp(console_path());
  std::this_thread::sleep_for(3s);
  keep_screenshot("factory_07_productivity_view");
  ASSERT_TRUE(press("Tab", 1000ms));
  ASSERT_TRUE(wait_for("Restoring to Normal", 60s)) << slurp(console_path());

  ASSERT_TRUE(close_window()) << slurp(console_path());
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
}
