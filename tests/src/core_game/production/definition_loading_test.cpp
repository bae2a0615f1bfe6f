// The definition files through the asset server and the game's loading state: typed records, the registries
// the plug-ins fill on entering Loaded, and the stop that names a broken file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../asset_handles/game_fixture.hpp"
#include "../definition_files.hpp"
#include "core_game/building_management/definitions_loading.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/event_manager/dialogue/dialogue_collection.hpp"
#include "core_game/event_manager/dialogue/dialogue_loading.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/production/recipes_plugin.hpp"

namespace tarn::testing {
namespace {

using tw::asset::testing::FixtureTable;
namespace tier1 = core_game::emotional_core::emotional_triggers::tiered::tier1;
namespace dialogue = core_game::event_manager::dialogue::dialogue_data;

const char* const kDefinitionFiles[] = {
    "core/definitions/production.buildings.ron",
    "core/definitions/extraction.buildings.ron",
    "core/definitions/special.buildings.ron",
    "core/definitions/logistics.buildings.ron",
    "core/definitions/raw_resources.items.ron",
    "core/definitions/tier1_items.items.ron",
    "core/definitions/recipes/recipes.index.ron",
    "core/definitions/recipes/smelting.recipes.ron",
    "core/definitions/recipes/extraction.recipes.ron",
    "core/definitions/recipes/handcrafted.recipes.ron",
    "core/definitions/machines.capabilities.ron",
    "core/definitions/extraction_locations.locations.ron",
    "core/definitions/extraction_markers.marker_defs.ron",
    "core/audio/en-US.dialogue_library.dialogue.ron",
    "core/audio/de-DE.dialogue_library.dialogue.ron",
};

// Placeholders for models, images and sounds; every definition file as shipped.
void add_content_with_shipped_definitions(FixtureTable& t) {
  add_game_content(t);
  for (const char* p : kDefinitionFiles) t.add(p, std::string_view(test::read_asset_text(p)));
  // The marker models are loaded by the extraction-site step, not by a collection.
  for (const char* ore : {"IronOre_01", "CopperOre_01", "Zinc_Ore_01", "Basalt_Ore_01"})
    t.add_placeholder(std::string("core/items/raw_resources/") + ore + ".glb");
  const std::string folder = "core/event_data/dialogue/tier1";
  for (const auto& e : std::filesystem::directory_iterator(test::asset_file_path(folder))) {
    std::string p = folder + "/" + e.path().filename().string();
    t.add(p, std::string_view(test::read_asset_text(p)));
  }
}

// The game's loading states, then the owners' loaders and plug-ins, which replace the stand-ins.
void build_app_with_definitions(tw::app::App& app, const tw::asset::EmbeddedTable& table) {
  build_game_app(app, table);
  const auto& server = app.world().resource<tw::asset::AssetServer>();
  register_building_definition_loader(server);
  register_dialogue_loaders(server);
  app.add_plugins(ItemsPlugin{}, RecipesPlugin{}, ExtractionLocationsPlugin{});
}

void enter_game_loading(tw::app::App& app) {
  ASSERT_TRUE(step_until(app, [&] { return state_of<SplashLoadingTracker>(app) == SplashLoadingTracker::Loaded; }));
  app.world().resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loading);
}

void load_game(tw::app::App& app) {
  enter_game_loading(app);
  ASSERT_TRUE(step_until(app, [&] { return state_of<LoadingTracker>(app) == LoadingTracker::Loaded; }));
}

// What the shipped files must yield once a game's collections have loaded.
void expect_shipped_registries(tw::app::App& app) {
  auto& w = app.world();
  const auto& server = w.resource<tw::asset::AssetServer>();

  const auto& recipes = w.resource<RecipeRegistry>();
  EXPECT_EQ(recipes.resolved_recipes.size(), 21u);
  EXPECT_EQ(recipes.definitions.size(), 21u);
  EXPECT_EQ(recipes.recipes_by_kind.size(), 4u);
  EXPECT_EQ(recipes.machine_recipes.size(), 4u);
  const ResolvedRecipe* basalt = recipes.recipe(extraction_recipe_for(ItemType::BasaltOre));
  ASSERT_NE(basalt, nullptr);
  ASSERT_EQ(basalt->outputs.size(), 1u);
  EXPECT_EQ(basalt->outputs[0].item, ItemType::BasaltOre);

  const auto& items = w.resource<ItemRegistry>();
  ASSERT_EQ(items.item_definitions.size(), 12u);
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    const ItemType t = *item_from_byte(static_cast<std::uint8_t>(i));
    const ItemDefinition* def = items.item_definition(t);
    ASSERT_NE(def, nullptr) << item_type_id(t);
    EXPECT_EQ(def->properties.stack_size, def->category == ItemCategory::RawResource ? 64u : 32u) << def->id;
    ASSERT_NE(items.item_icon(t), nullptr);
    EXPECT_TRUE(items.item_icon(t)->ends_with(".ktx2")) << *items.item_icon(t);
  }
  EXPECT_EQ(items.item_scenes(ItemType::IronOre)->size(), 3u);
  EXPECT_EQ(items.item_scenes(ItemType::ZincOre)->size(), 2u);
  EXPECT_EQ(items.item_scenes(ItemType::Screws)->front(), "core/items/tier1_items/Screws_01.glb#Scene0");
  ASSERT_NE(items.items_of_category(ItemCategory::Tier1Product), nullptr);
  EXPECT_EQ(items.items_of_category(ItemCategory::Tier1Product)->size(), 8u);

  const auto index = collect_loaded_building_definitions(server, w.resource<core_game::BuildingAssets>());
  EXPECT_EQ(index.definitions.size(), 23u);
  validate_building_costs(index, items);

  const auto& sites = w.resource<ExtractionLocations>();
  EXPECT_EQ(sites.sites.size(), 8u);
  const auto& markers = w.resource<ExtractionMarkers>();
  ASSERT_EQ(markers.scenes.size(), 4u);
  EXPECT_EQ(markers.scenes.at(ItemType::IronOre).path(), "core/items/raw_resources/IronOre_01.glb#Scene0");

  const auto& triggers = w.resource<tier1::Tier1TriggerAssets>().triggers;
  ASSERT_EQ(triggers.size(), 25u);
  for (const auto& h : triggers) {
    const DialogueTriggerAsset* g = server.get(h);
    ASSERT_NE(g, nullptr) << h.path();
    EXPECT_FALSE(g->metadata.id.empty()) << h.path();
  }
  const auto& libraries = w.resource<dialogue::DialogueCollection>();
  const DialogueLibrary* english = server.get(libraries.english);
  const DialogueLibrary* german = server.get(libraries.german);
  ASSERT_TRUE(english && german);
  EXPECT_NE(*english, *german);
}

TEST(DefinitionLoading, ShippedFilesFillTheRegistriesOnEnteringLoaded) {
  FixtureTable t;
  add_content_with_shipped_definitions(t);
  tw::app::App app;
  build_app_with_definitions(app, t.table());
  EXPECT_TRUE(app.world().resource<RecipeRegistry>().definitions.empty());
  load_game(app);
  expect_shipped_registries(app);

  // A second game rebuilds the same contents rather than adding to them.
  auto& w = app.world();
  w.resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::NotLoading);
  app.update(std::chrono::milliseconds(1));
  w.resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loading);
  ASSERT_TRUE(step_until(app, [&] { return state_of<LoadingTracker>(app) == LoadingTracker::Loaded; }));
  expect_shipped_registries(app);
  EXPECT_EQ(w.resource<RecipeRegistry>().recipes_of_kind(ProcessKind::Extraction)->size(), 4u);
  EXPECT_EQ(w.resource<ItemRegistry>().items_of_category(ItemCategory::RawResource)->size(), 4u);
}

// With the full generated content linked, the same on the executable's own table.
TEST(DefinitionLoading, LinkedTableFillsTheRegistries) {
  tw::asset::EmbeddedAssetReader reader(tw::asset::linked_embedded_table());
  FixtureTable needed;
  add_game_content(needed);
  for (const auto& p : needed.paths())
    if (!reader.read(p)) GTEST_SKIP() << "content not generated: " << p;
  tw::app::App app;
  build_app_with_definitions(app, tw::asset::linked_embedded_table());
  load_game(app);
  expect_shipped_registries(app);
}

struct BrokenFile {
  const char* path;
  const char* text;
  const char* reason;  // the loader's reason after "failed to load: "
};

class BrokenDefinitionFile : public ::testing::TestWithParam<BrokenFile> {};

// A record the typed loader refuses stops the loading state, naming the file and the position.
TEST_P(BrokenDefinitionFile, StopsTheLoadingStateWithPathAndPosition) {
  const BrokenFile& c = GetParam();
  FixtureTable t;
  add_content_with_shipped_definitions(t);
  t.add(c.path, std::string_view(c.text));
  tw::app::App app;
  build_app_with_definitions(app, t.table());
  enter_game_loading(app);
  std::string message = run_until_stop(app);
  EXPECT_NE(message.find(std::string("needs '") + c.path + "', which failed to load: " + c.reason), std::string::npos)
      << message;
  EXPECT_NE(state_of<LoadingTracker>(app), LoadingTracker::Loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenDefinitionFile,
    ::testing::Values(
        BrokenFile{"core/definitions/tier1_items.items.ron",
                   "(items: [(id: \"screws\", category: Tier1Product, properties: (stack_size: 32, weight: 1.0))])",
                   "Could not parse RON: 1:61: Unexpected missing field named `is_fluid` in `ItemProperties`"},
        BrokenFile{"core/definitions/recipes/smelting.recipes.ron", "(recipes: [(id: smelt_iron_ingot, process_kind: Smelting,",
                   "Could not parse RON: 1:58: Unexpected end of RON"},
        BrokenFile{"core/definitions/machines.capabilities.ron",
                   "(machines: [(building_id: \"furnace\", supported_kinds: [Baking], input_slots: 1, output_slots: 1, "
                   "accepts_fluids: false)])",
                   "Could not parse RON: 1:56: Unexpected variant named `Baking` in enum `ProcessKind`, expected one of "
                   "`Smelting`, `Fabrication`, `Refining`, `Assembling`, `Extraction`, `Handcrafted`"},
        BrokenFile{"core/event_data/dialogue/tier1/finish_demo.d_group.ron", "()",
                   "Could not parse RON: 1:1: Unexpected missing field named `metadata` in `DialogueTriggerAsset`"},
        BrokenFile{"core/definitions/extraction_markers.marker_defs.ron", "(markers: [(resource: iron_ore)])",
                   "Could not parse RON: 1:12: Unexpected missing field named `scene_path` in `ExtractionMarkerDefinition`"}));

// Without the collections (no game loaded) the systems leave the registries empty.
TEST(DefinitionLoading, SystemsWithoutCollectionsLeaveRegistriesEmpty) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{FixtureTable{}.table()},
                  tw::asset::AssetPlugin{});
  app.add_plugins(ItemsPlugin{}, RecipesPlugin{});
  app.init_state<LoadingTracker>();
  app.world().resource_mut<RecipeRegistry>().definitions.emplace(GivenRecipe{}, RecipeDefinition{});
  app.world().resource_mut<tw::app::NextState<LoadingTracker>>().set(LoadingTracker::Loaded);
  app.update(std::chrono::milliseconds(1));
  EXPECT_EQ(state_of<LoadingTracker>(app), LoadingTracker::Loaded);
  EXPECT_TRUE(app.world().resource<RecipeRegistry>().definitions.empty());
  EXPECT_TRUE(app.world().resource<ItemRegistry>().item_definitions.empty());
}

TEST(DefinitionLoadingDeathTest, ExtractionSitesWithoutTheirRecordsStop) {
  EXPECT_DEATH(
      {
        tw::app::App app;
        app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{FixtureTable{}.table()},
                        tw::asset::AssetPlugin{});
        prepare_extraction_locations(app.world());
      },
      "extraction_locations.locations.ron: asset handle resolved but asset not loaded");
}

}  // namespace
}  // namespace tarn::testing
