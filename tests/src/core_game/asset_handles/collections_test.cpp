/*
 * Checks the static asset collections at two levels: called by hand, and driven through the app's
 * loading states. The first three tests call a collection's load or create step directly on the
 * world, so they see the handles it asks for and the exceptions it throws. The GameLoadingTest
 * cases instead step a whole app, first until the splash tracker is Loaded and then, once they
 * request it, on into the game's loading. Both levels run on a FixtureTable filled by
 * add_game_content, apart from the registry test, whose table stays empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_management/building_assets.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/event_manager/dialogue/dialogue_collection.hpp"
#include "core_game/extraction_sites/extraction_location_assets.hpp"
#include "core_game/global_mode_ui/global_mode_ui_assets.hpp"
#include "core_game/item_logistics/items/item_assets.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui_assets.hpp"
#include "core_game/music_engine/music_assets.hpp"
#include "core_game/production/recipe_assets.hpp"
#include "core_game/terrain_v3/decorations_assets.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "game_fixture.hpp"

namespace tarn::testing {

using tw::asset::testing::FixtureTable;

namespace {

// Each collection is pinned by its handle count and its first and last path. A field added to a
// collection therefore needs its row updated: the count grows, and the last path changes too if
// the field goes at the end.
TEST(StaticCollections, LoadStepsReturnOneHandlePerFieldInOrder) {
  FixtureTable t;
  add_game_content(t);
  tw::app::App app;
  build_game_app(app, t.table());
  auto& w = app.world();
  w.insert_resource(tw::asset::DynamicAssets{});
  struct Row {
    const char* name;
    std::vector<tw::asset::UntypedHandle> handles;
    // A folder field counts as one handle, whatever the folder holds: Tier1TriggerAssets has 1
    // here but 25 triggers once the game has loaded.
    std::size_t fields;
    const char* first;
    const char* last;
  };
  // Row order matters beyond the loop: the crosshair comparison after it picks rows[7],
  // MekframeModeUiAssets, and rows[15], GlobalModeUiAssets. A row inserted before either one
  // shifts those indices.
  std::vector<Row> rows = {
      {"CanonicalGltfBases", CanonicalGltfBases::load(w), 23, "core/mekframes/tier0_mekframe/Mekframe_01.glb",
       "core/buildings/platform/Platform_01.glb"},
      {"BuildingAssets", BuildingAssets::load(w), 4, "core/definitions/production.buildings.ron",
       "core/definitions/logistics.buildings.ron"},
      {"ItemAssets", ItemAssets::load(w), 30, "core/definitions/raw_resources.items.ron",
       "core/items/tier1_items/LP_Wire_01_icon.ktx2"},
      {"RecipeAssets", RecipeAssets::load(w), 5, "core/definitions/recipes/recipes.index.ron",
       "core/definitions/machines.capabilities.ron"},
      {"ExtractionLocationAssets", ExtractionLocationAssets::load(w), 2,
       "core/definitions/extraction_locations.locations.ron", "core/definitions/extraction_markers.marker_defs.ron"},
      {"MekframeAssets", MekframeAssets::load(w), 3, "core/mekframes/tier0_mekframe/Mekframe_01_icon.ktx2",
       "core/audio/mekframes/SD_TW_Handmining.ogg"},
      {"BuildingPlacementAudioAssets", BuildingPlacementAudioAssets::load(w), 2,
       "core/audio/menu/SD_TW_rotateWoosh.ogg", "core/audio/menu/SD_TW_build.ogg"},
      {"MekframeModeUiAssets", MekframeModeUiAssets::load(w), 1, "core/mekframes/mekframe_mode_ui/crosshair.ktx2",
       "core/mekframes/mekframe_mode_ui/crosshair.ktx2"},
      {"MusicAssets", MusicAssets::load(w), 2, "core/audio/music/tarnwright_tier_1.ogg",
       "core/audio/ambient/SD_TW_wind.ogg"},
      {"BaseUiAssets", BaseUiAssets::load(w), 4, "fonts/Oxanium-Regular.ttf", "fonts/IosevkaAile-Medium.ttf"},
      {"DialogueCollection", DialogueCollection::load(w), 2, "core/audio/en-US.dialogue_library.dialogue.ron",
       "core/audio/de-DE.dialogue_library.dialogue.ron"},
      {"Tier1TriggerAssets", Tier1TriggerAssets::load(w), 1, "core/event_data/dialogue/tier1",
       "core/event_data/dialogue/tier1"},
      {"TerrainAssets", TerrainAssets::load(w), 24, "core/terrain/skybox.ktx2",
       "core/terrain/grass_3d/Grass_Short_Green_03.glb#Material0"},
      {"TerrainGenAssetsSmall1m", TerrainGenAssetsSmall1m::load(w), 3,
       "core/terrain/gen_terrain_small/1m/test_Colormap_0_0.png",
       "core/terrain/gen_terrain_small/1m/test_Height Map_512x512_0_0.hdr"},
      {"TerrainWorldCreatorAssets", TerrainWorldCreatorAssets::load(w), 15,
       "core/terrain/terrain_details/test_InstanceInfo.json", "core/terrain/terrain_details/test_Instances_13_0_0.csv"},
      {"GlobalModeUiAssets", GlobalModeUiAssets::load(w), 1, "core/global_mode_ui/crosshair.ktx2",
       "core/global_mode_ui/crosshair.ktx2"},
  };
  for (const Row& r : rows) {
    // ASSERT rather than EXPECT, since front() and back() below are undefined on an empty vector;
    // the smallest expected count is 1, so a match guarantees an element.
    ASSERT_EQ(r.handles.size(), r.fields) << r.name;
    EXPECT_EQ(r.handles.front().path(), r.first) << r.name;
    EXPECT_EQ(r.handles.back().path(), r.last) << r.name;
  }
  // The two crosshairs are two assets though their bytes may be equal.
  EXPECT_NE(rows[7].handles[0].id(), rows[15].handles[0].id());
  app.world().resource<tw::asset::AssetServer>().wait_idle();
}

// Loading the folder field works without a loading state, as its row in the first test shows. It
// is the create step that throws, and the message must name both the collection and the field.
TEST(StaticCollections, FolderFieldOutsideALoadingStateStops) {
  FixtureTable t;
  add_game_content(t);
  tw::app::App app;
  build_game_app(app, t.table());
  app.world().insert_resource(tw::asset::DynamicAssets{});
  try {
    Tier1TriggerAssets::create(app.world());
    FAIL();
  } catch (const tw::asset::InvariantViolation& e) {
    EXPECT_STREQ(e.what(),
                 "Folders are only supported when using a loading state. Consider using 'paths' for "
                 "Tier1TriggerAssets.triggers.");
  }
}

// MusicAssets loads with an empty registry in the first test, so it needs no key, yet its create
// step still throws when the registry itself is gone. The table can stay empty, as the throw does
// not depend on a loaded file.
TEST(StaticCollections, CreateStepNeedsTheDynamicAssetRegistry) {
  FixtureTable t;
  tw::app::App app;
  build_game_app(app, t.table());
  app.world().remove_resource<tw::asset::DynamicAssets>();
  EXPECT_THROW(MusicAssets::create(app.world()), tw::asset::InvariantViolation);
}

// SetUp fills the table but leaves the app unbuilt, so that a test can still replace a file before
// build_game_app is given the table. Members are destroyed in reverse order of declaration, so app
// goes first and the table outlives it; keep fixtures declared above app.
class GameLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override { add_game_content(fixtures); }
  FixtureTable fixtures;
  tw::app::App app;
};

// Walks one app through the splash, a first game and a second game, so each block relies on the
// state the one before it left. The step_until calls are ASSERTs because the code after them reads
// resources that loading has to provide.
TEST_F(GameLoadingTest, SplashThenGameLoadingReachLoadedWithEveryCollection) {
  build_game_app(app, fixtures.table());
  ASSERT_TRUE(step_until(app, [&] { return state_of<SplashLoadingTracker>(app) == SplashLoadingTracker::Loaded; }));
  auto& w = app.world();
  ASSERT_TRUE(w.contains_resource<MainMenuAssets>() && w.contains_resource<SteamDeckAssets>() &&
              w.contains_resource<XboxSeriesAssets>() && w.contains_resource<KeyboardMouseAssets>());
  EXPECT_EQ(w.resource<tw::asset::DynamicAssets>().size(), 154u);
  const auto& server = w.resource<tw::asset::AssetServer>();
  EXPECT_EQ(server.files_read(), 155u);  // the list and its 154 files, each once
  EXPECT_EQ(w.resource<KeyboardMouseAssets>().keyboard_z.path(), "buttons/keyboard_mouse/Z.ktx2");
  EXPECT_NE(server.get(w.resource<MainMenuAssets>().font_xolonium_bold), nullptr);

  // Finishing the splash does not start the game's loading: that tracker stays at NotLoading until
  // something requests Loading, which the next line does.
  EXPECT_EQ(state_of<LoadingTracker>(app), LoadingTracker::NotLoading);
  w.resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loading);
  ASSERT_TRUE(step_until(app, [&] { return state_of<LoadingTracker>(app) == LoadingTracker::Loaded; }));
  EXPECT_TRUE(w.contains_resource<CanonicalGltfBases>());
  EXPECT_TRUE(w.contains_resource<BuildingAssets>());
  EXPECT_TRUE(w.contains_resource<ItemAssets>());
  EXPECT_TRUE(w.contains_resource<RecipeAssets>());
  EXPECT_TRUE(w.contains_resource<ExtractionLocationAssets>());
  EXPECT_TRUE(w.contains_resource<MekframeAssets>());
  EXPECT_TRUE(w.contains_resource<BuildingPlacementAudioAssets>());
  EXPECT_TRUE(w.contains_resource<MekframeModeUiAssets>());
  EXPECT_TRUE(w.contains_resource<MusicAssets>());
  EXPECT_TRUE(w.contains_resource<BaseUiAssets>());
  EXPECT_TRUE(w.contains_resource<DialogueCollection>());
  EXPECT_TRUE(w.contains_resource<Tier1TriggerAssets>());
  EXPECT_TRUE(w.contains_resource<TerrainAssets>());
  EXPECT_TRUE(w.contains_resource<TerrainGenAssetsSmall1m>());
  EXPECT_TRUE(w.contains_resource<TerrainWorldCreatorAssets>());
  EXPECT_TRUE(w.contains_resource<GlobalModeUiAssets>());
  const auto& reg = w.resource<CanonicalGltfRegistry>();
  EXPECT_EQ(reg.bases.size(), 23u);
  EXPECT_EQ(reg.scenes.size(), 2u);
  EXPECT_EQ(reg.animations.size(), 5u);
  EXPECT_EQ(reg.materials.size(), 1u);
  // One folder field has become 25 entries, one for each name in kTier1Groups.
  EXPECT_EQ(w.resource<Tier1TriggerAssets>().triggers.size(), 25u);
  const auto& terrain = w.resource<TerrainAssets>();
  EXPECT_NE(server.get(terrain.grass_dry_01_mesh), nullptr);
  EXPECT_NE(server.get(terrain.grass_dry_01_material), nullptr);

  // A second game: every collection is created again at once and replaces the first; the registry stays.
  const auto* first_registry = &reg;
  auto reads = server.files_read();
  w.resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::NotLoading);
  // One update has to apply NotLoading before Loading is requested. Otherwise the tracker would
  // still be Loaded from the first game, and the step_until below could be satisfied without a
  // second load.
  app.update(std::chrono::milliseconds(1));
  w.resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loading);
  ASSERT_TRUE(step_until(app, [&] { return state_of<LoadingTracker>(app) == LoadingTracker::Loaded; }));
  EXPECT_EQ(&w.resource<CanonicalGltfRegistry>(), first_registry);
  EXPECT_EQ(server.files_read(), reads);
}

TEST_F(GameLoadingTest, ABrokenDefinitionFileStopsWithItsPath) {
  fixtures.add("core/definitions/production.buildings.ron", std::string_view("(buildings: [)"));
  build_game_app(app, fixtures.table());
  ASSERT_TRUE(step_until(app, [&] { return state_of<SplashLoadingTracker>(app) == SplashLoadingTracker::Loaded; }));
  app.world().resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loading);
  std::string message = run_until_stop(app);
  // The broken text sits on a single line, so the error position begins with 1:. The search string
  // ends there and leaves the column open.
  EXPECT_NE(
      message.find("needs 'core/definitions/production.buildings.ron', which failed to load: Could not parse RON: 1:"),
      std::string::npos)
      << message;
  EXPECT_TRUE(app.world().contains_resource<RecipeAssets>());  // the others were still created
  EXPECT_FALSE(app.world().contains_resource<BuildingAssets>());
}

}  // namespace
}  // namespace tarn::testing
