// Loading a save in the real game plug-in: a factory built in one game is saved, a second game loads the file,
// reaches Global through stage two, and holds the same world record for record; both then run a simulated
// minute and still agree. A save that cannot be loaded returns to the main menu with the logged error.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/core_game.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/item_logistics/logistics_networks/segments.hpp"
#include "core_game/mekframes/mekframe.hpp"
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

namespace tarn {
namespace {

namespace fs = std::filesystem;
using tarn::GameMode;
using tarn::StageTwoActivities;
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

  GameApp() {
    testing::add_game_content(fixture);
    table = fixture.table();
    app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table}, tw::asset::AssetPlugin{},
                    tw::scene::ScenePlugin{});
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
    for (int i = 0; i < static_cast<int>(secs * 10); ++i) app.update(std::chrono::milliseconds(100));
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
  original.world().resource_mut<NextState<GameState>>().set(GameState::Game);
  ASSERT_TRUE(original.still_until([&] { return original.state<GameMode>() == GameMode::StageTwoLoading; }));
  ASSERT_TRUE(original.reach_global());
  build_factory(original.world());
  original.run(0.5);
  const SavePayload saved = collect_save_payload(original.world());
  ASSERT_EQ(saved.segments.size(), 1u);
  ASSERT_EQ(saved.segments[0].belts.size(), 4u);
  ASSERT_EQ(saved.mekframes.size(), 1u);
  ASSERT_TRUE(write_save_files(current_save(saved), save_path()));

  GameApp loaded;
  request_save_load(loaded.world(), save_path());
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
  ASSERT_EQ(got.mekframes.size(), want.mekframes.size());
  for (std::size_t i = 0; i < want.mekframes.size(); ++i) {
    // The camera's pitch and the pose pass through a rotation and back: equal to a few units in the last place.
    MekframeSaveData g = got.mekframes[i], w = want.mekframes[i];
    EXPECT_NEAR(g.camera_pitch, w.camera_pitch, 1e-6f);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.rotation[k], w.rotation[k], 1e-6f);
    g.camera_pitch = w.camera_pitch;
    g.rotation = w.rotation;
    EXPECT_EQ(as_saved(g), as_saved(w));
  }
  EXPECT_EQ(got.global_camera, want.global_camera);
  EXPECT_EQ(got.build_permissions, want.build_permissions);
  EXPECT_EQ(got.recipe_permissions, want.recipe_permissions);
  EXPECT_EQ(got.next_mekframe_id, want.next_mekframe_id);
  EXPECT_EQ(got.mood, want.mood);
  EXPECT_EQ(got.memories, want.memories);
  EXPECT_EQ(got.tier1_trigger_queue, want.tier1_trigger_queue);

  // The original ran on while the copy loaded; both start their minute from the state of the save.
  ASSERT_TRUE(loaded.reach_global());
  GameApp again;
  request_save_load(again.world(), save_path());
  ASSERT_TRUE(again.reach_global());
  loaded.run(60.0);
  again.run(60.0);
  const SavePayload a = comparable(collect_save_payload(loaded.world()));
  const SavePayload b = comparable(collect_save_payload(again.world()));
  // As saved (runtime fields that a save does not keep, such as the entities a record points at, aside).
  EXPECT_EQ(as_saved(a.buildings), as_saved(b.buildings));
  EXPECT_EQ(as_saved(a.segments), as_saved(b.segments));
  EXPECT_EQ(as_saved(a.mekframes), as_saved(b.mekframes));
  EXPECT_NE(a.segments, want.segments) << "the items moved during the minute";
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(LoadGame, AnUnreadableSaveReturnsToTheMainMenu) {
  const std::vector<std::uint8_t> body = encode_save_body(current_save(SavePayload{}));
  const std::vector<std::uint8_t> packed = compress_save_body(body).bytes;
  std::vector<std::uint8_t> noise(300);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // Sixty-five frames of 8 MiB of zeros each: a few kilobytes that would inflate past the cap.
  const std::vector<std::uint8_t> frame = compress_save_body(std::vector<std::uint8_t>(std::size_t{8} << 20, 0)).bytes;
  std::vector<std::uint8_t> bomb;
  for (int i = 0; i < 65; ++i) bomb.insert(bomb.end(), frame.begin(), frame.end());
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
  };
  for (const Case& c : cases) {
    write_bytes(save_path(), c.file);
    tw::test::LogCapture log;
    GameApp game;
    request_save_load(game.world(), save_path());
    const bool back = testing::step_until(game.app, [&] {
      if (game.state<GameMode>() == GameMode::StageTwoLoading) {
        auto& acts = game.world().resource_mut<StageTwoActivities>();
        for (std::size_t f : kOtherReports) acts.set(f);
      }
      return game.state<GameState>() == GameState::Menu && !game.world().resource<PendingSaveLoadRequest>().pending;
    });
    EXPECT_TRUE(back) << c.name;
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace tarn
