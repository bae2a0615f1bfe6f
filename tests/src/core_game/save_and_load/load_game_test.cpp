// Loading a save in the real game plug-in: a factory built in one game (a working and a tripped power grid,
// removed terrain decorations, the story in the middle of the tutorial) is saved, a second game loads the file,
// reaches Global through stage two, and holds the same world record for record; the original and its copy then
// run a simulated minute and still agree. A save that cannot be loaded returns to the main menu with the logged
// error and the file it came from.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/core_game.hpp"
#include "core_game/global_camera.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/power/components.hpp"
#include "core_game/production/recipes_plugin.hpp"
#include "core_game/save_and_load/load_game.hpp"
#include "core_game/save_and_load/raw_save_io.hpp"
#include "core_game/save_and_load/save_game.hpp"
#include "core_game/save_and_load/schema/save_codec.hpp"
#include "game_fixture.hpp"
#include "game_state.hpp"
#include "scene/scene.hpp"
#include "serial/ron.hpp"
#include "support/data_home.hpp"
#include "support/log_capture.hpp"
#include "transform/transform.hpp"
#include "ui/plugin.hpp"
#include "window/window.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using tw::app::NextState;
using tw::app::State;
using tw::ecs::Entity;
using tw::ecs::World;

// The reports that the subsystems this test leaves out would give (terrain, music, dialogue, visuals).
constexpr std::size_t kOtherReports[] = {StageTwoActivities::WorldSetup,
                                         StageTwoActivities::InitialTerrain,
                                         StageTwoActivities::MusicReady,
                                         StageTwoActivities::ExtractionLocationsReady,
                                         StageTwoActivities::ExtractionMarkersReady,
                                         StageTwoActivities::DialogueGathered,
                                         StageTwoActivities::Tier1CatalogReady,
                                         StageTwoActivities::VisualsLoaded};

struct GameApp {
  tw::asset::testing::FixtureTable fixture;
  tw::asset::EmbeddedTable table;
  tw::app::App app;

  // `with_ui`: the UI layer too, for the pointer the menus get back.
  explicit GameApp(bool with_ui = false) {
    testing::add_game_content(fixture);
    table = fixture.table();
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table}, tw::asset::AssetPlugin{},
                    tw::scene::ScenePlugin{});
    if (with_ui) app.add_plugins(tw::ui::UiPlugin{});
    app.init_state<GameState>();
    app.add_plugins(game_plugin);
    if (!app.is_plugin_added<ItemsPlugin>()) app.add_plugins(ItemsPlugin{});
    if (!app.is_plugin_added<RecipesPlugin>()) app.add_plugins(RecipesPlugin{});
    // Flat ground at y = 1.5 under every support ray: buildings at y = 2 stand on it.
    world().insert_resource(SupportRayCast{
        [](glm::vec3 o, glm::vec3, float, std::uint32_t) -> std::optional<float> { return o.y - 1.5f; }});
    app.update(std::chrono::milliseconds(1));
  }
  World& world() { return app.world(); }
  // The request the menus make (the load list's Load names the save).
  void ask_to_load(const fs::path& save) {
    tw::ecs::Commands cmd = world().commands();
    request_save_load(
        {world().resource_mut<PendingSaveLoadRequest>(), world().resource_mut<NextState<GameState>>(), cmd}, save);
    world().flush();
  }
  template <class S>
  std::optional<S> state() {
    const auto* s = world().get_resource<State<S>>();
    return s ? std::optional<S>(s->get()) : std::nullopt;
  }
  // Frames of no time until pred() holds, the reports of the absent subsystems given by hand in stage two:
  // nothing moves while the loading states work on their threads.
  template <class Pred>
  bool still_until(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
      if (state<GameMode>() == GameMode::StageTwoLoading) {
        auto& acts = world().resource_mut<StageTwoActivities>();
        for (std::size_t f : kOtherReports) acts.set(f);
      }
      app.update(std::chrono::milliseconds(0));
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Stage two's saved buildings and belt items are back.
  bool restored() {
    const auto& acts = world().resource<StageTwoActivities>();
    return acts.get(StageTwoActivities::LoadedBuildings) && acts.get(StageTwoActivities::SegmentRestore) &&
           state<GameMode>() == GameMode::StageTwoLoading;
  }
  // Then the second of stage two's delay, in 100 ms frames.
  bool reach_global() {
    if (!still_until([&] { return restored(); })) return false;
    for (int i = 0; i < 20 && state<GameMode>() != GameMode::Global; ++i) app.update(std::chrono::milliseconds(100));
    return state<GameMode>() == GameMode::Global;
  }
  void run(double secs) {
    for (long i = 0; i < std::lround(secs * 10); ++i) app.update(std::chrono::milliseconds(100));
  }
};

Entity place(World& w, BuildingType kind, glm::ivec3 anchor, BuildingRotation r = BuildingRotation::Degrees0) {
  BuildingSpawnRequest req;
  req.anchor = anchor;
  req.world_position = footprint_centre(*w.resource<BuildingRegistry>().definition(kind), anchor, r);
  req.kind = kind;
  req.rotation = rotation_index(r);
  req.cast_support_platforms = true;
  const auto e = spawn_building(w, req);
  EXPECT_TRUE(std::holds_alternative<Entity>(e)) << std::get<BuildingSpawnError>(e).message();
  return std::get<Entity>(e);
}

void run_fabricator(World& w, Entity f) {
  w.get_mut<MachineProduction>(f)->selected_recipe_id = GivenRecipe::FabricateScrews;
  *w.get_mut<BeltInputBuffer>(f) = {ItemType::IronIngot, 500};
}

// A factory: a furnace in the middle of its cycle with ore in its input, a line of belts carrying items, a
// splitter and a merger, a lifter, a generator and a pole, a mekframe with stacks, a moved overview camera.
void build_factory(World& w) {
  const Entity furnace = place(w, BuildingType::Furnace, {200, 2, 200}, BuildingRotation::Degrees90);
  w.entity_mut(furnace).insert(BeltInputBuffer{ItemType::IronOre, 6}, MachineProduction{GivenRecipe::SmeltIronIngot});
  if (auto* t = w.get_mut<BuildingCycleTimer>(furnace)) t->timer.tick(tw::app::duration_from_secs(1.25));
  for (int x = 0; x < 4; ++x) place(w, BuildingType::BeltStraightLevel0, {210 + x, 2, 210});  // one line along x
  place(w, BuildingType::Splitter, {220, 2, 200});
  place(w, BuildingType::Merger, {224, 2, 200});
  place(w, BuildingType::LifterLevel1, {228, 2, 200});
  place(w, BuildingType::Generator, {232, 2, 200});
  place(w, BuildingType::PowerPole, {238, 2, 200});
  run_fabricator(w, place(w, BuildingType::Fabricator, {240, 2, 204}));
  // A second grid, far off, with more running fabricators than its generator carries: it trips.
  place(w, BuildingType::PowerPole, {150, 2, 150});
  place(w, BuildingType::Generator, {147, 2, 155});
  const glm::ivec3 spots[] = {{-10, 0, -2}, {-6, 0, -2}, {-2, 0, -2}, {2, 0, -2}, {6, 0, -2}, {-10, 0, -4},
                              {-6, 0, -4},  {-2, 0, -4}, {2, 0, -4},  {6, 0, -4}, {-10, 0, 2}};
  for (const glm::ivec3& at : spots)
    run_fabricator(w, place(w, BuildingType::Fabricator, glm::ivec3(150, 2, 150) + at));
  w.flush();
  bool filled = false;
  for (auto [e, topology] : w.query<Entity, const RawSegmentTopology&>()) {
    (void)topology;
    w.commands().entity(e).insert(SegmentTraffic{
        {BeltItem{900, ItemType::IronOre, 2.5f, 1.0f}, BeltItem{901, ItemType::CopperOre, 1.25f, 1.0f}}});
    filled = true;
  }
  EXPECT_TRUE(filled) << "the belts form a segment";
  const Entity m = spawn_mekframe(w, MekframeSpawn{7, "Tier 0 #7", {250.0f, 3.0f, 250.0f}, {0.5f, 0.0f, 0.0f}, -0.2f},
                                  MekframeAnnounce::No);
  Inventory inv = MekframeInventory::empty().inner;
  inv.slots[0] = ItemStack{ItemType::IronOre, 40};
  inv.slots[1] = ItemStack{ItemType::Screws, 3};
  w.entity_mut(m).insert(MekframeInventory{inv});
  for (auto& next : w.query<NextMekframeId&>()) next.value = 8;
  w.flush();
}

// Two removed decorations of one tile, one left standing; a tile beyond the built map, so no terrain build
// replaces it.
constexpr TileCoord kDecoratedTile{40, -3};
const glm::vec3 kDecorations[] = {{20481.5f, 7.25f, -1530.0f}, {20490.0f, 8.0f, -1520.5f}, {20500.25f, 6.5f, -1510.0f}};

void add_decorated_tile(World& w) {
  TerrainTileData tile;
  tile.tile = kDecoratedTile;
  for (const glm::vec3& p : kDecorations) tile.decorations[PositionKey::of(p)].position = p;
  w.resource_mut<TerrainLibrary>().tiles.insert_or_assign(kDecoratedTile, std::move(tile));
}

void remove_decorations(World& w) {
  auto& tile = *w.resource_mut<TerrainLibrary>().find_mut(kDecoratedTile);
  for (int i : {0, 2}) tile.decorations[PositionKey::of(kDecorations[i])].collision = DecorationCollision::Removed;
}

// The story half-way through the tutorial, with counts, a mood and a tier-1 runtime of its own.
void advance_story(World& w) {
  w.resource_mut<NextState<TutorialState>>().set(TutorialState::FirstMekframe);
  for (auto& m : w.query<Memories&>()) m.items.iron_ore = 17;
  for (auto& mood : w.query<Mood&>()) mood.organized += 2.5f;
  for (auto& runtime : w.query<TieredTriggerRuntime&>()) {
    TriggerSetRuntime& tier1 = runtime.set(TriggerSet::Tier1);
    tier1.queue = {"tier1_first_furnace"};
    tier1.fired_once = {"tier1_intro"};
    tier1.cooldowns = {{"tier1_low_power", 240.0}};
  }
}

// The grid of the pole anchored at `cell`: the working one at (238, 2, 200), the overloaded one at (150, 2, 150).
const PowerGrid* grid_of_pole(World& w, glm::ivec3 cell) {
  for (auto [node, anchor] : w.query<const PowerGridNode&, const GridAnchor&>())
    if (anchor.cell == cell && node.grid_id && w.contains(*node.grid_id)) return w.get<PowerGrid>(*node.grid_id);
  return nullptr;
}

// Tripped state of the two grids, and whether the working one has power.
std::vector<bool> grid_states(World& w) {
  const PowerGrid* working = grid_of_pole(w, {238, 2, 200});
  const PowerGrid* overloaded = grid_of_pole(w, {150, 2, 150});
  if (!working || !overloaded) return {};
  return {working->tripped, grid_has_power(*working), overloaded->tripped};
}

SavePayload comparable(SavePayload p) {
  // Storage order is not part of what a save means.
  const auto by_place = [](const BuildingSaveData& a, const BuildingSaveData& b) {
    return std::tie(a.position.x, a.position.y, a.position.z) < std::tie(b.position.x, b.position.y, b.position.z);
  };
  std::sort(p.buildings.begin(), p.buildings.end(), by_place);
  // The grid a pole belongs to is an entity of its run.
  for (auto& b : p.buildings)
    for (auto& c : b.components)
      if (auto* node = std::get_if<PowerGridNode>(&c.value)) node->grid_id.reset();
  return p;
}

// The camera's pitch and the pose pass through a rotation and back: equal to a few units in the last place.
// Returns `got` with those taken from `want` once they agree that closely.
std::vector<MekframeSaveData> same_pose(std::vector<MekframeSaveData> got, const std::vector<MekframeSaveData>& want) {
  EXPECT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    EXPECT_NEAR(got[i].camera_pitch, want[i].camera_pitch, 1e-6f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i].rotation[k], want[i].rotation[k], 1e-6f);
    got[i].camera_pitch = want[i].camera_pitch;
    got[i].rotation = want[i].rotation;
  }
  return got;
}

// A telemetry sample time is a reading of its own app's clock (0: never sampled); two runs agree on how long
// ago it was.
SavePayload sample_times_as_ages(SavePayload p, World& w) {
  const double now = w.resource<tw::app::Time<>>().elapsed_secs_f64();
  for (auto& b : p.buildings)
    for (auto& c : b.components)
      if (auto* t = std::get_if<ProductionTelemetry>(&c.value); t && t->last_sample_time_secs > 0.0)
        t->last_sample_time_secs = std::round((now - t->last_sample_time_secs) * 1000.0) / 1000.0;
  return p;
}

template <class T>
std::string as_saved(const T& records) {
  return tw::serial::ron::to_string_pretty(records).value();
}

class LoadGame : public ::testing::Test {
 protected:
  tw::test::DataHome home;
  fs::path save_path() { return save_directory(home.env) / "save_2026-03-15_18-04-09.meksave"; }
};

TEST_F(LoadGame, RoundTripThroughStageTwoAndAMinuteAfter) {
  GameApp original;
  add_decorated_tile(original.world());
  original.world().resource_mut<NextState<GameState>>().set(GameState::Game);
  ASSERT_TRUE(original.still_until([&] { return original.state<GameMode>() == GameMode::StageTwoLoading; }));
  ASSERT_TRUE(original.reach_global());
  build_factory(original.world());
  advance_story(original.world());
  remove_decorations(original.world());
  original.run(1.0);
  ASSERT_EQ(original.state<TutorialState>(), TutorialState::FirstMekframe);
  const std::vector<bool> running_and_tripped{false, true, true};
  ASSERT_EQ(grid_states(original.world()), running_and_tripped) << "one grid carries its load, the other has tripped";
  const SavePayload saved = collect_save_payload(original.world());
  ASSERT_EQ(saved.segments.size(), 1u);
  ASSERT_EQ(saved.segments[0].belts.size(), 4u);
  ASSERT_EQ(saved.mekframes.size(), 1u);
  ASSERT_EQ(saved.terrain_diff_data.size(), 1u);
  ASSERT_TRUE(write_save_files(current_save(saved), save_path()));

  GameApp loaded;
  add_decorated_tile(loaded.world());
  loaded.ask_to_load(save_path());
  ASSERT_TRUE(loaded.still_until([&] { return loaded.restored(); }));
  // The core's inventory is made from its storage record in the frame after it was spawned.
  for (int i = 0; i < 2; ++i) loaded.app.update(std::chrono::milliseconds(0));
  EXPECT_FALSE(loaded.world().resource<PendingSaveLoadRequest>().pending);
  EXPECT_FALSE(loaded.world().contains_resource<PendingSegmentRestores>());
  EXPECT_FALSE(loaded.world().resource<PendingLoadedBuildings>().buildings);
  const SavePayload restored = collect_save_payload(loaded.world());
  const SavePayload want = comparable(saved), got = comparable(restored);
  ASSERT_EQ(got.buildings.size(), want.buildings.size());
  for (std::size_t i = 0; i < want.buildings.size(); ++i)
    EXPECT_EQ(as_saved(got.buildings[i]), as_saved(want.buildings[i]));
  EXPECT_EQ(as_saved(got.segments), as_saved(want.segments));
  EXPECT_EQ(as_saved(same_pose(got.mekframes, want.mekframes)), as_saved(want.mekframes));
  EXPECT_EQ(got.terrain_diff_data, want.terrain_diff_data);
  EXPECT_EQ(got.global_camera, want.global_camera);
  EXPECT_EQ(got.build_permissions, want.build_permissions);
  EXPECT_EQ(got.recipe_permissions, want.recipe_permissions);
  EXPECT_EQ(got.next_mekframe_id, want.next_mekframe_id);
  EXPECT_EQ(got.mood, want.mood) << "the restored tutorial stage adds no mood again";
  EXPECT_EQ(got.memories, want.memories);
  EXPECT_EQ(got.tutorial_state, TutorialState::FirstMekframe);
  EXPECT_EQ(got.trigger_set, TriggerSet::Tutorial);
  EXPECT_EQ(got.tier1_trigger_queue, want.tier1_trigger_queue);
  EXPECT_EQ(got.tier1_trigger_active, want.tier1_trigger_active);
  EXPECT_EQ(got.tier1_triggers_once, want.tier1_triggers_once);
  EXPECT_EQ(got.tier1_trigger_cooldowns, want.tier1_trigger_cooldowns);

  // From the state of the save, the original and its copy run the same time: the copy's second of stage two,
  // in which the world already runs, then a minute.
  const double restored_at = loaded.world().resource<tw::app::Time<>>().elapsed_secs_f64();
  ASSERT_TRUE(loaded.reach_global());
  original.run(loaded.world().resource<tw::app::Time<>>().elapsed_secs_f64() - restored_at);
  EXPECT_EQ(grid_states(loaded.world()), running_and_tripped);
  original.run(60.0);
  loaded.run(60.0);
  const SavePayload a = sample_times_as_ages(comparable(collect_save_payload(original.world())), original.world());
  const SavePayload b = sample_times_as_ages(comparable(collect_save_payload(loaded.world())), loaded.world());
  // As saved (runtime fields that a save does not keep, such as the entities a record points at, aside).
  EXPECT_EQ(as_saved(a.buildings), as_saved(b.buildings));
  EXPECT_EQ(as_saved(a.segments), as_saved(b.segments));
  EXPECT_EQ(as_saved(same_pose(b.mekframes, a.mekframes)), as_saved(a.mekframes));
  EXPECT_EQ(a.terrain_diff_data, b.terrain_diff_data);
  EXPECT_EQ(a.mood, b.mood);
  EXPECT_EQ(a.memories, b.memories);
  EXPECT_EQ(a.tutorial_state, b.tutorial_state);
  EXPECT_EQ(grid_states(original.world()), running_and_tripped);
  EXPECT_EQ(grid_states(loaded.world()), running_and_tripped);
  EXPECT_NE(a.segments, want.segments) << "the items moved during the minute";
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(LoadGame, ASaveThatCannotBeLoadedReturnsToTheMainMenuNamingItsFile) {
  const std::vector<std::uint8_t> body = encode_save_body(current_save(SavePayload{}));
  const std::vector<std::uint8_t> packed = compress_save_body(body).bytes;
  std::vector<std::uint8_t> noise(300);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // Sixty-five frames of 8 MiB of zeros each: a few kilobytes that would inflate past the cap.
  const std::vector<std::uint8_t> frame = compress_save_body(std::vector<std::uint8_t>(std::size_t{8} << 20, 0)).bytes;
  std::vector<std::uint8_t> bomb;
  for (int i = 0; i < 65; ++i) bomb.insert(bomb.end(), frame.begin(), frame.end());
  // Sound file, but its belt chain has no belt to run on.
  SavePayload chains_only;
  chains_only.segments = {SegmentSaveData{{{210, 2, 210}, {211, 2, 210}}, {}}};
  // Sound file, but one building stands where there is no ground (below: none west of x = 0).
  SavePayload off_the_terrain;
  off_the_terrain.buildings = {BuildingSaveData{BuildingType::Furnace, {200.5f, 2.0f, 200.5f}, {}, {}},
                               BuildingSaveData{BuildingType::Furnace, {-0.5f, 2.0f, 2.5f}, {}, {}}};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* logged;
  } cases[] = {
      {"truncated",
       std::vector<std::uint8_t>(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2)),
       "Failed to load save data: Failed to decompress save data: "},
      {"random bytes", noise, "Failed to load save data: Failed to decompress save data: "},
      {"not a save", compress_save_body({0x92, 0x01, 0x02}).bytes,
       "Failed to load save data: Failed to deserialize save data: "},
      {"zstd bomb", bomb,
       "Failed to load save data: Failed to decompress save data: decompressed data exceeds the limit of"},
      {"belt chains without buildings", compress_save_body(encode_save_body(current_save(chains_only))).bytes,
       "Failed to load save data: no belt stands for the 1 saved belt chains"},
      {"a building off the terrain", compress_save_body(encode_save_body(current_save(off_the_terrain))).bytes,
       "Failed to load save data: Placement failed: furnace: missing terrain collider under tile (-2, 2, 1) for "
       "support platform"},
  };
  for (const Case& c : cases) {
    write_bytes(save_path(), c.file);
    tw::test::LogCapture log;
    GameApp game;
    game.world().insert_resource(SupportRayCast{[](glm::vec3 o, glm::vec3, float, std::uint32_t) {
      return o.x < 0.0f ? std::nullopt : std::optional<float>(o.y - 1.5f);
    }});
    game.ask_to_load(save_path());
    const bool back = testing::step_until(game.app, [&] {
      if (game.state<GameMode>() == GameMode::StageTwoLoading) {
        auto& acts = game.world().resource_mut<StageTwoActivities>();
        for (std::size_t f : kOtherReports) acts.set(f);
      }
      return game.state<GameState>() == GameState::Menu && !game.world().resource<PendingSaveLoadRequest>().pending;
    });
    EXPECT_TRUE(back) << c.name;
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name;
    // The main menu is told why.
    const auto* failed = game.world().get_resource<LoadFailed>();
    ASSERT_TRUE(failed) << c.name;
    EXPECT_EQ(failed->reason.rfind(c.logged, 0), 0u) << c.name << ": " << failed->reason;
    EXPECT_TRUE(failed->reason.ends_with("\n" + save_path().string())) << c.name << ": " << failed->reason;
  }
}

// A saved building whose records do not fit its kind is left out with its reason, and the game runs on: each
// of these would reach code that relies on what the kind fixes (a recipe the machine runs, its belt
// connections, a positive extraction cycle).
TEST_F(LoadGame, SavedBuildingsWhoseRecordsDoNotFitTheirKindAreLeftOut) {
  const BuildingComponentData smelting{MachineProduction{GivenRecipe::SmeltIronIngot}};
  struct Case {
    const char* name;
    BuildingType kind;
    std::vector<BuildingComponentData> records;
    const char* logged;
  } cases[] = {
      {"a belt that smelts",
       BuildingType::BeltStraightLevel0,
       {smelting},
       "Failed to load building belt_straight_level_0: belt_straight_level_0: saved MachineProduction record is not "
       "part of the building"},
      {"a furnace set to a recipe of the core",
       BuildingType::Furnace,
       {BuildingComponentData{MachineProduction{GivenRecipe::HandcraftScrews}}},
       "Failed to load building furnace: furnace: saved recipe handcraft_screws is not one the building runs"},
      {"a belt without connections",
       BuildingType::BeltStraightLevel0,
       {BuildingComponentData{BeltConnections{}}},
       "Failed to load building belt_straight_level_0: belt_straight_level_0: saved BeltConnections differs from the "
       "building's"},
      {"an extraction without a cycle time",
       BuildingType::MiningMachine,
       {BuildingComponentData{ExtractionSiteAssignment{ItemType::IronOre, GivenRecipe::ExtractIronOre, 0.0f}}},
       "Failed to load building mining_machine: mining_machine: saved extraction cycle time 0 is not positive"},
      {"a furnace's input of no kind",
       BuildingType::Furnace,
       {BuildingComponentData{BeltInputBuffer{std::nullopt, 5}}},
       "Failed to load building furnace: furnace: saved buffer holds 5 items of no kind"},
      {"a furnace's output of no kind",
       BuildingType::Furnace,
       {BuildingComponentData{BeltOutputBuffer{std::nullopt, 2}}},
       "Failed to load building furnace: furnace: saved buffer holds 2 items of no kind"},
      {"a furnace that extracts",
       BuildingType::Furnace,
       {BuildingComponentData{ExtractionSiteAssignment{ItemType::IronOre, GivenRecipe::ExtractIronOre, 2.0f}}},
       "Failed to load building furnace: furnace: saved ExtractionSiteAssignment on a building that extracts "
       "nothing"},
  };
  for (const Case& c : cases) {
    SavePayload payload;
    payload.buildings = {BuildingSaveData{c.kind, {200.0f, 2.0f, 200.0f}, {}, c.records}};
    ASSERT_TRUE(write_save_files(current_save(payload), save_path())) << c.name;
    tw::test::LogCapture log;
    GameApp game;
    game.ask_to_load(save_path());
    ASSERT_TRUE(game.reach_global()) << c.name;
    game.run(2.0);
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name;
    std::size_t of_kind = 0;
    for (const Building& b : game.world().query<const Building&>()) of_kind += b.kind == c.kind;
    EXPECT_EQ(of_kind, 0u) << c.name;
  }
}

TEST_F(LoadGame, ASaveWithoutTheCoreGetsOneAtItsAnchor) {
  ASSERT_TRUE(write_save_files(current_save(SavePayload{}), save_path()));
  tw::test::LogCapture log;
  GameApp game;
  game.ask_to_load(save_path());
  ASSERT_TRUE(game.still_until([&] { return game.restored(); }));
  std::vector<glm::vec3> cores;
  for (auto [b, t] : game.world().query<const Building&, const tw::transform::Transform&>())
    if (b.kind == BuildingType::Tier1Core) cores.push_back(t.translation);
  EXPECT_EQ(cores, std::vector<glm::vec3>{glm::vec3(256.0f, 2.0f, 256.0f)});
  EXPECT_NE(log.text().find("The save holds no tier1_core: placing a new one at (256, 2, 256)"), std::string::npos);
}

// A save written before the look started from the view holds yaw and pitch 0 beside the rotation shown; the
// loaded camera's look turns on from that rotation.
TEST_F(LoadGame, TheLoadedCameraLooksOnFromTheSavedView) {
  tw::transform::Transform shown = tw::transform::Transform::from_xyz(250, 8, 240);
  shown.look_at(glm::vec3(256, 2, 256), glm::vec3(0, 1, 0));
  SavePayload payload;
  payload.global_camera = GlobalCameraSaveData{shown.translation, shown.rotation, 0.0f, 0.0f};
  ASSERT_TRUE(write_save_files(current_save(payload), save_path()));
  GameApp game;
  game.ask_to_load(save_path());
  ASSERT_TRUE(game.still_until([&] { return game.restored(); }));
  const auto cams = entities_with<GlobalCameraController>(game.world());
  ASSERT_EQ(cams.size(), 1u);
  const auto& c = *game.world().get<GlobalCameraController>(cams[0]);
  EXPECT_NEAR(std::abs(glm::dot(camera_rotation(c.yaw, c.pitch), shown.rotation)), 1.0f, 1e-5f);
  EXPECT_EQ(game.world().get<tw::transform::Transform>(cams[0])->rotation, shown.rotation);
}

// A button under the mouse takes a click: a press in one frame, the release in the next.
int clicks_on_a_button(GameApp& game) {
  tw::ui::Node n;
  n.width = tw::ui::Val::Px(200);
  n.height = tw::ui::Val::Px(60);
  World& w = game.world();
  const Entity button = w.spawn(n, tw::ui::Button{}).id();
  int clicks = 0;
  w.entity_mut(button).observe([&clicks](tw::ecs::On<tw::ui::Pointer<tw::ui::Click>>) { ++clicks; });
  for (bool pressed : {false, false, true, false}) {
    tw::ui::PointerInput in;
    in.position = tw::ui::Vec2{20, 20};
    in.pressed[0] = pressed;
    w.resource_mut<tw::ui::PointerInputs>().pointers = {in};
    game.app.update(std::chrono::milliseconds(16));
  }
  return clicks;
}

TEST_F(LoadGame, LeavingTheGameByAnyPathGivesTheMenuThePointerBack) {
  write_bytes(save_path(), {});
  struct Case {
    const char* name;
    bool failed_load;
  } cases[] = {{"an empty save", true}, {"back to the menu from stage two", false}};
  for (const Case& c : cases) {
    GameApp game(true);
    const Entity window = game.world().spawn(tw::window::Window{}, tw::window::PrimaryWindow{}).id();
    if (c.failed_load)
      game.ask_to_load(save_path());
    else
      game.world().resource_mut<NextState<GameState>>().set(GameState::Game);
    const bool back = testing::step_until(game.app, [&] {
      if (game.state<GameMode>() == GameMode::StageTwoLoading) {
        auto& acts = game.world().resource_mut<StageTwoActivities>();
        for (std::size_t f : kOtherReports) acts.set(f);
        // As the overview camera holds it while stage two runs.
        game.world().get_mut<tw::window::Window>(window)->cursor_options = {false, tw::window::CursorGrabMode::Locked};
        if (!c.failed_load) game.world().resource_mut<NextState<GameState>>().set(GameState::Menu);
      }
      return game.state<GameState>() == GameState::Menu && !game.world().resource<PendingSaveLoadRequest>().pending;
    });
    ASSERT_TRUE(back) << c.name;
    const tw::window::CursorOptions cursor = game.world().get<tw::window::Window>(window)->cursor_options;
    EXPECT_EQ(cursor.grab_mode, tw::window::CursorGrabMode::None) << c.name;
    EXPECT_TRUE(cursor.visible) << c.name;
    EXPECT_EQ(clicks_on_a_button(game), 1) << c.name;
  }
}

}  // namespace
}  // namespace tarn
