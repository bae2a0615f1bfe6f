// A small factory built by a player from the build menu, and every panel of it: the tier-1 core crafting a
// mekframe from its panel, a fabricator given a recipe and ingots, a power pole, a splitter and a merger from the
// far end of the Logistics tab's card grid; the power and productivity views; a grid overloaded until it trips
// and reset from the pole's panel. The editor link reads where things stand (to aim as a player aims by eye) and
// stands in for the story where a player would have earned more: the recipes a fabricator makes, and the end of
// the craft's 20 s. Every press is checked in the log or the world and made again when a slow frame missed it.
// Screenshots per step in tests/e2e/shots.
#include "play_through.hpp"

using namespace e2e;

namespace {

// Two cards on the Logistics tab's last rows, and where each goes: metres ahead of the first view and to its
// right, clear of the fabricator ahead and the pole to the right.
struct LogisticsDevice {
  const char* name;  // as the build mode logs it
  const char* kind;
  double ahead, right;
};
constexpr LogisticsDevice kLogisticsDevices[] = {{"Splitter", "splitter", 5.0, -3.5}, {"Merger", "merger", 5.0, -6.5}};

// The mekframe grid's cells (four a row) the moves use: iron ingots' (second row, first cell), the stack split
// and the cell the output goes to; each is named by its index.
constexpr std::size_t kIngotCell = 4, kStackCell = 8, kEmptyCell = 15;
std::string mekframe_cell(std::size_t i) { return "ActiveMekframe::Slot" + std::to_string(i); }
constexpr const char* kBeltOutputBuffer = "tarnwright::core_game::building_management::components::BeltOutputBuffer";

}  // namespace

class Factory : public PlayThrough {
 protected:
  // Six of `product` in the machine's output buffer; 20 structural iron in the stack cell and the last row empty.
  bool stock_for_moves(const json& machine, const json& mekframe, const std::string& product) {
    json inventory = component(mekframe, kMekframeInventory);
    json& slots = inventory["inner"]["slots"];
    if (!slots.is_array() || slots.size() <= kEmptyCell) return false;
    slots[kStackCell] = {{"item", "structural_iron"}, {"quantity", 20}};
    for (std::size_t i = 12; i < slots.size(); ++i) slots[i] = nullptr;
    const json buffer = {{"item_type", product}, {"quantity", 6}};
    return rpc("components.insert", {{"entity", mekframe}, {"components", {{kMekframeInventory, inventory}}}})
               .contains("result") &&
           rpc("components.insert", {{"entity", machine}, {"components", {{kBeltOutputBuffer, buffer}}}})
               .contains("result");
  }
  // Waits (bounded) until the mekframe's slot holds a stack that `ok` accepts.
  template <class Ok>
  bool wait_for_slot(const json& mekframe, std::size_t slot, Ok ok, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      const json s = component(mekframe, kMekframeInventory)["inner"]["slots"][slot];
      if (s.is_object() && ok(s)) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
  // The core's running craft brought to its last half second: the 20 s of game time take minutes in a
  // sanitizer build, where the game clock's per-frame cap slows it down.
  bool hurry_core_craft(const json& core) {
    json crafters =
        rpc("components.get",
            {{"entity", core}, {"components", {kTier1CoreCrafters}}})["result"]["components"][kTier1CoreCrafters];
    if (!crafters.is_object() || !crafters["sessions"].is_object() || crafters["sessions"].empty()) return false;
    for (auto& [id, session] : crafters["sessions"].items())
      session["elapsed_secs"] = std::max(0.0, session.value("cycle_duration_secs", 0.0) - 0.5);
    return rpc("components.insert", {{"entity", core}, {"components", {{kTier1CoreCrafters, crafters}}}})
        .contains("result");
  }
};

TEST_F(Factory, EveryPanelOfABuiltFactoryShowsAndAGridTripsAndResets) {
  start_new_game_with_editor_link();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(skip_opening_dialogue()) << console_digest();

  // The core's panel from the overview: looked at and opened, "Deploy Mekframe" crafted from its list.
  const std::vector<json> cores = buildings_of("tier1_core");
  ASSERT_EQ(cores.size(), 1u);
  const json core = cores[0];
  const auto core_pose = pose(core.get<std::uint64_t>());
  ASSERT_TRUE(core_pose);
  ASSERT_TRUE(look_at({core_pose->at.x, core_pose->at.y + 1.0, core_pose->at.z})) << console_digest();
  // Interacting with buildings is free once the stage's lines are over; the player skips them and tries again.
  ASSERT_TRUE(open_panel(core, "ActiveTier1CoreUi", 20)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("factory_01_core_panel");
  bool crafting = false;
  for (int i = 0; i < 3 && !crafting; ++i) {
    ASSERT_TRUE(click_marker("Tier1Core::Recipe::HandcraftMekframe"));
    crafting = wait_for("Server started crafting HandcraftMekframe", 20s);
  }
  ASSERT_TRUE(crafting) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("factory_02_core_crafting");
  ASSERT_TRUE(hurry_core_craft(core));
  const json mekframes = wait_for_mekframes(120s);
  ASSERT_TRUE(mekframes.is_array() && !mekframes.empty()) << "no mekframe was crafted\n" << console_digest();
  ASSERT_TRUE(close_panel(core, "ActiveTier1CoreUi"));

  // Into the new mekframe; the story's lines on it are skipped. The cheats stand in for the materials and the
  // buildings a player would have earned, the editor link for the recipes.
  ASSERT_TRUE(press_until_state("e", kGameModeState, "Mekframe")) << console_digest();
  for (int i = 0; i < 12; ++i) key("Return"), std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(press_until("F5", "unlocked all buildings via cheat")) << console_digest();
  // The same key toggles the asset log, which is no part of this play; a second press turns it off again.
  ASSERT_TRUE(press_until("F5", "[asset_diag] disabled")) << console_digest();
  ASSERT_TRUE(press_until("F2", "refilled mekframe inventory via cheat")) << console_digest();
  ASSERT_TRUE(grant_recipes({"fabricate_structural_iron", "fabricate_screws", "fabricate_low_power_wire"}));

  // A fabricator a few steps ahead, placed from the Production tab; its panel chooses a recipe.
  const auto first_view = view();
  ASSERT_TRUE(first_view);
  ASSERT_TRUE(look_at_ground(*first_view, 7.0, 0.0)) << console_digest();
  const json fabricator = place_from_menu(kProductionTab, "Fabricator", "fabricator");
  ASSERT_FALSE(fabricator.is_null()) << console_digest();
  ASSERT_TRUE(look_at_building(fabricator, 1.0));
  ASSERT_TRUE(open_panel(fabricator, "ActiveProductionUi")) << console_digest();
  // Production Mode tab, then the first recipe of its list; the choice reaches the server.
  const json recipe = choose_first_recipe(fabricator);
  ASSERT_TRUE(recipe.is_string()) << console_digest();
  keep_screenshot("factory_03_fabricator_recipe");
  ASSERT_TRUE(close_panel(fabricator, "ActiveProductionUi"));

  // A power pole to its right, on the core's grid, and its panel. It stands before the fabricator is given work:
  // placing a building rebuilds the grids.
  ASSERT_TRUE(look_at_ground(5.0, 4.0));
  const json pole = place_from_menu(kSpecialTab, "PowerPole", "power_pole");
  ASSERT_FALSE(pole.is_null()) << console_digest();
  // The aim was on the ground at its foot; the post itself is what an interaction must hit.
  ASSERT_TRUE(look_at_building(pole, 1.5));
  ASSERT_TRUE(open_panel(pole, "ActivePowerPoleUi", 6)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("factory_04_pole_panel");
  ASSERT_TRUE(close_panel(pole, "ActivePowerPoleUi"));

  // Back at the fabricator: the mekframe's iron ingots (second row, first cell) dragged onto its input buffer
  // (it opens on its Production tab), and it starts drawing power.
  ASSERT_TRUE(look_at_building(fabricator, 1.0));
  ASSERT_TRUE(open_panel(fabricator, "ActiveProductionUi")) << console_digest();
  bool drawing = false;
  for (int i = 0; i < 3 && !drawing; ++i) {
    ASSERT_TRUE(click_marker("Production::ProductionTab"));
    ASSERT_TRUE(drag_marker(mekframe_cell(kIngotCell), "Production::InputBuffer"));
    drawing = wait_for_consumer(fabricator, "drawing", true, 30s);
  }
  ASSERT_TRUE(drawing) << grid_consumer(fabricator).dump() << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("factory_05_fabricator_working");

  // Overload while the fabricator draws: the core's grid loses all but 1 MW of its capacity. It trips, and stays
  // tripped once the capacity is back, until the pole's panel resets it.
  ASSERT_TRUE(set_capacity(core, 1.0));
  ASSERT_TRUE(wait_for_consumer(fabricator, "powered", false, 60s)) << grid_consumer(fabricator).dump();
  ASSERT_TRUE(set_capacity(core, 4000.0));
  std::this_thread::sleep_for(4s);
  EXPECT_FALSE(grid_consumer(fabricator).value("powered", true)) << "a tripped grid stays off";
  ASSERT_TRUE(close_panel(fabricator, "ActiveProductionUi"));

  // The pole's panel shows the trip; its Reset Grid brings the grid back.
  ASSERT_TRUE(look_at_building(pole, 1.5));
  ASSERT_TRUE(open_panel(pole, "ActivePowerPoleUi", 6)) << console_digest();
  std::this_thread::sleep_for(2s);
  keep_screenshot("factory_06_pole_tripped");
  ASSERT_TRUE(press_reset_grid([&] { return wait_for_consumer(fabricator, "powered", true, 30s); }))
      << grid_consumer(fabricator).dump();
  std::this_thread::sleep_for(2s);
  keep_screenshot("factory_07_pole_reset");
  ASSERT_TRUE(close_panel(pole, "ActivePowerPoleUi"));

  // The fabricator's output dragged out by its item's icon onto an empty mekframe cell, and a mekframe stack
  // split with a right click, the panel staying open. The editor link lays the goods out: the recipe's output in
  // the output buffer, 20 structural iron in the third row's first cell and an empty last row.
  ASSERT_TRUE(look_at_building(fabricator, 1.0));
  ASSERT_TRUE(open_panel(fabricator, "ActiveProductionUi")) << console_digest();
  const std::string product = recipe.get<std::string>().substr(std::string("fabricate_").size());
  const json mekframe = mekframes[0]["entity"];
  ASSERT_TRUE(stock_for_moves(fabricator, mekframe, product));
  bool moved = false;
  for (int i = 0; i < 3 && !moved; ++i) {
    ASSERT_TRUE(click_marker("Production::ProductionTab"));
    ASSERT_TRUE(drag_marker("Production::OutputBufferIcon", mekframe_cell(kEmptyCell)));
    moved = wait_for_slot(
        mekframe, kEmptyCell, [&](const json& s) { return s.value("item", "") == product; }, 20s);
  }
  ASSERT_TRUE(moved) << component(mekframe, kMekframeInventory).dump() << console_digest();
  keep_screenshot("factory_11_output_dragged");
  bool split = false;
  for (int i = 0; i < 3 && !split; ++i) {
    ASSERT_TRUE(point_at_marker(mekframe_cell(kStackCell)));
    ASSERT_TRUE(hold_button(3, 700ms));
    split = wait_for_slot(
        mekframe, kStackCell, [](const json& s) { return s.value("quantity", 0) == 10; }, 20s);
  }
  ASSERT_TRUE(split) << component(mekframe, kMekframeInventory).dump() << console_digest();
  EXPECT_TRUE(wait_until_carries(fabricator, "ActiveProductionUi", true, 3s)) << "the right click closed the panel";
  keep_screenshot("factory_12_stack_split");
  ASSERT_TRUE(close_panel(fabricator, "ActiveProductionUi"));

  // A splitter and a merger to the left, each on its own, from the Logistics tab's last rows (its card grid
  // wheeled down until the card shows), and each one's panel, which shows
  // its buffer beside the mekframe's inventory.
  for (const LogisticsDevice& d : kLogisticsDevices) {
    SCOPED_TRACE(d.kind);
    ASSERT_TRUE(look_at_ground(*first_view, d.ahead, d.right)) << console_digest();
    const json device = place_from_menu(kLogisticsTab, d.name, d.kind);
    ASSERT_FALSE(device.is_null()) << console_digest();
    ASSERT_TRUE(look_at_building(device, 0.5));
    ASSERT_TRUE(open_panel(device, "ActiveLogisticsInventoryUi", 6)) << console_digest();
    std::this_thread::sleep_for(2s);
    keep_screenshot(std::string("factory_10_") + d.kind + "_panel");
    ASSERT_TRUE(close_panel(device, "ActiveLogisticsInventoryUi"));
  }

  // The power and productivity views of the overview; a story line still shown holds the mode keys back.
  for (int i = 0; i < 6; ++i) key("Return"), std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(press_until_state("q", kGameModeState, "Global")) << console_digest();
  ASSERT_TRUE(press_until("Tab", "Entered Power View")) << console_digest();
  std::this_thread::sleep_for(3s);
  keep_screenshot("factory_08_power_view");
  ASSERT_TRUE(press_until("Tab", "Entered Productivity View")) << console_digest();
  std::this_thread::sleep_for(3s);
  keep_screenshot("factory_09_productivity_view");
  ASSERT_TRUE(press_until("Tab", "Restoring to Normal")) << console_digest();

  ASSERT_TRUE(close_window()) << console_digest();
  EXPECT_NE(last_line(slurp(log_path())).find("Exiting cleanly"), std::string::npos);
}
