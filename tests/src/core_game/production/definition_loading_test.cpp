// The definition files through the real game plug-in: the typed loaders, the item registry filled on entering
// LoadingTracker Loaded, the recipe registry and the extraction sites on entering StageTwoLoading, and the stop
// that names a broken file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../asset_handles/game_fixture.hpp"
#include "../definition_files.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/definitions_loading.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/core_game.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/event_manager/dialogue/dialogue_collection.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/production/recipes_plugin.hpp"
#include "game_state.hpp"

namespace tarn::testing {
namespace {

using tw::asset::testing::FixtureTable;

// The application as the game assembles it, headless: the asset plug-ins, GameState and the real game_plugin.
void build_game(tw::app::App& app, const tw::asset::EmbeddedTable& table) {
  // Callers choose the table, so the same assembly serves both the fixture content and the content
  // linked into the executable.
  app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table}, tw::asset::AssetPlugin{});
  app.init_state<GameState>();
  app.add_plugins(game_plugin);
  // One frame runs before any game is entered; the callers rely on the registries still being
  // empty after it.
  app.update(std::chrono::milliseconds(1));
}

// The state change is only requested here; the update that follows lets the application act on it.
void enter_game(tw::app::App& app) {
  app.world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
  app.update(std::chrono::milliseconds(1));
}

// Yields nullopt while the world holds no GameMode state, so a comparison with an expected mode
// fails cleanly instead of reading a missing resource.
std::optional<GameMode> mode_of(tw::app::App& app) {
  const auto* s = app.world().get_resource<tw::app::State<GameMode>>();
  return s ? std::optional<GameMode>(s->get()) : std::nullopt;
}

// What the shipped files must yield in stage two.
void expect_shipped_registries(tw::app::App& app) {
  // The helper returns void because the ASSERT macros leave a function with a plain return. It is
  // called after a first and after a second load, so every count below must be the same both
  // times.
  auto& w = app.world();
  const auto& server = w.resource<tw::asset::AssetServer>();

  const auto& recipes = w.resource<RecipeRegistry>();
  // The 21 recipes are four smelting, four fabrication, four extraction and nine handcrafted ones,
  // which also explains the four entries by kind.
  EXPECT_EQ(recipes.resolved_recipes.size(), 21u);
  EXPECT_EQ(recipes.definitions.size(), 21u);
  EXPECT_EQ(recipes.recipes_by_kind.size(), 4u);
  EXPECT_EQ(recipes.machine_recipes.size(), 4u);
  ASSERT_NE(recipes.recipes_for_building(BuildingType::Furnace), nullptr);
  EXPECT_EQ(*recipes.recipes_for_building(BuildingType::Furnace),
            (std::vector<GivenRecipe>{GivenRecipe::SmeltIronIngot, GivenRecipe::SmeltCopperIngot,
                                      GivenRecipe::SmeltZincIngot, GivenRecipe::SmeltBascrete}));
  // Goes from the ore to its recipe id and from there to the resolved record, so both lookups must
  // agree on basalt.
  const ResolvedRecipe* basalt = recipes.recipe(extraction_recipe_for(ItemType::BasaltOre));
  ASSERT_NE(basalt, nullptr);
  ASSERT_EQ(basalt->outputs.size(), 1u);
  EXPECT_EQ(basalt->outputs[0].item, ItemType::BasaltOre);

  const auto& items = w.resource<ItemRegistry>();
  const auto& collection = w.resource<ItemAssets>();
  ASSERT_EQ(items.item_definitions.size(), 12u);
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    // Walks the item types by their byte value. The expected icon and scene tables are indexed by
    // the same number, so their order has to follow the item order.
    const ItemType t = *item_from_byte(static_cast<std::uint8_t>(i));
    const ItemDefinition* def = items.item_definition(t);
    ASSERT_NE(def, nullptr) << item_type_id(t);
    // Raw resources stack to 64 and everything else to 32; a new category with another size would
    // need its own branch here.
    EXPECT_EQ(def->properties.stack_size, def->category == ItemCategory::RawResource ? 64u : 32u) << def->id;
    ASSERT_NE(items.item_icon(t), nullptr);
    EXPECT_EQ(items.item_icon(t)->path(), shipped_item_asset_paths().icons[i]);
    ASSERT_NE(items.item_scenes(t), nullptr);
    std::vector<std::string> scene_paths;
    for (const auto& h : *items.item_scenes(t)) scene_paths.push_back(h.path());
    // Comparing whole vectors checks the order of an item's scenes as well as their paths.
    EXPECT_EQ(scene_paths, shipped_item_asset_paths().scenes[i]) << def->id;
  }
  // Clones of the collection's own handles, not new requests.
  EXPECT_EQ(items.item_scenes(ItemType::Screws)->front(), collection.screws_scene);
  EXPECT_EQ(*items.item_icon(ItemType::IronOre), collection.iron_ore_icon);
  ASSERT_NE(items.items_of_category(ItemCategory::Tier1Product), nullptr);
  // Eight products and the four raw resources make up the twelve item definitions.
  EXPECT_EQ(items.items_of_category(ItemCategory::Tier1Product)->size(), 8u);

  // The registry the game filled from the loaded files.
  const auto& index = w.resource<BuildingRegistry>().index;
  EXPECT_EQ(index.definitions.size(), 23u);
  // No result is examined; the check passes when the call returns for the shipped costs.
  validate_building_costs(index, items);
  // The set-up spawned the new world's core from the loaded definitions.
  std::vector<glm::ivec3> cores;
  // Collects every core in the world rather than stopping at the first, so the comparison below
  // fails on a second core as well as on a missing or misplaced one.
  for (auto [b, anchor] : w.query<const Building&, const GridAnchor&>())
    if (b.kind == BuildingType::Tier1Core) cores.push_back(anchor.cell);
  EXPECT_EQ(cores, std::vector<glm::ivec3>{glm::ivec3(256, 2, 256)});

  const auto& sites = w.resource<ExtractionLocations>();
  EXPECT_EQ(sites.sites.size(), 8u);
  // A site is found by its exact cell: (262, 1, 217) has one, while the neighbour one step along x
  // gives null.
  ASSERT_NE(sites.site_at({262, 1, 217}), nullptr);
  EXPECT_EQ(sites.site_at({262, 1, 217})->resource, ItemType::IronOre);
  EXPECT_EQ(sites.site_at({263, 1, 217}), nullptr);
  const auto& markers = w.resource<ExtractionMarkers>();
  ASSERT_EQ(markers.scenes.size(), 4u);
  EXPECT_EQ(markers.scenes.at(ItemType::IronOre).path(), "core/items/raw_resources/IronOre_01.glb#Scene0");
  EXPECT_TRUE(w.resource<StageTwoActivities>().get(StageTwoActivities::ExtractionLocationsReady));

  const auto& triggers = w.resource<Tier1TriggerAssets>().triggers;
  ASSERT_EQ(triggers.size(), 25u);
  // A handle alone does not show that its file was read, so each one is looked up in the asset
  // server and its id must be filled.
  for (const auto& h : triggers) {
    const DialogueTriggerAsset* g = server.get(h);
    ASSERT_NE(g, nullptr) << h.path();
    EXPECT_FALSE(g->metadata.id.empty()) << h.path();
  }
  const auto& libraries = w.resource<DialogueCollection>();
  const DialogueLibrary* english = server.get(libraries.en_us);
  const DialogueLibrary* german = server.get(libraries.de_de);
  // Both pointers are checked first because the next line dereferences them.
  ASSERT_TRUE(english && german);
  // Different contents show that the two language handles do not lead to the same library.
  EXPECT_NE(*english, *german);
}

// Runs frames until LoadingTracker enters Loaded; at that frame the item registry is filled, while the recipe
// registry and the extraction sites wait for stage two.
void load_until_stage_two(tw::app::App& app) {
  auto& w = app.world();
  // The helper has to stop on the very frame in which Loaded is reached, because the checks below
  // describe the state between the two loading stages and one further frame ends it.
  ASSERT_TRUE(step_until(app, [&] { return state_of<LoadingTracker>(app) == LoadingTracker::Loaded; }));
  EXPECT_EQ(mode_of(app), GameMode::Loading);
  EXPECT_EQ(w.resource<ItemRegistry>().item_definitions.size(), 12u);
  // Holds for a first game only: the recipe registry keeps its contents when a game is left, so
  // this helper cannot be used for a second one.
  EXPECT_TRUE(w.resource<RecipeRegistry>().definitions.empty());
  EXPECT_FALSE(w.resource<StageTwoActivities>().get(StageTwoActivities::ExtractionLocationsReady));
  // A single further frame must be enough to move from Loading to StageTwoLoading.
  app.update(std::chrono::milliseconds(1));
  ASSERT_EQ(mode_of(app), GameMode::StageTwoLoading);
}

TEST(DefinitionLoading, GamePluginFillsTheRegistriesFromTheShippedFiles) {
  FixtureTable t;
  add_game_content(t);
  tw::app::App app;
  build_game(app, t.table());
  // Both registries exist as soon as the plug-in is added and are empty until a game loads.
  EXPECT_TRUE(app.world().resource<RecipeRegistry>().definitions.empty());
  EXPECT_TRUE(app.world().resource<ItemRegistry>().item_definitions.empty());
  enter_game(app);
  load_until_stage_two(app);
  expect_shipped_registries(app);

  // Leaving the game drops the collections; the registry's handles keep the item models and icons loaded.
  auto& w = app.world();
  const auto& server = w.resource<tw::asset::AssetServer>();
  w.resource_mut<tw::app::NextState<GameState>>().set(GameState::Menu);
  for (int i = 0; i < 3; ++i) app.update(std::chrono::milliseconds(1));
  // The collection has to be gone before the handles are tested. While it existed, its own handles
  // could keep the assets loaded and the checks below would prove nothing about the registry.
  ASSERT_FALSE(w.contains_resource<ItemAssets>());
  const auto& items = w.resource<ItemRegistry>();
  EXPECT_NE(server.get(*items.item_icon(ItemType::LowPowerWire)), nullptr);
  EXPECT_NE(server.get(items.item_scenes(ItemType::CopperOre)->back()), nullptr);
  EXPECT_EQ(w.resource<RecipeRegistry>().definitions.size(), 21u) << "kept between games";

  // A second game rebuilds the same contents rather than adding to them.
  enter_game(app);
  // The ready flag was set by the first game; it must be down again on entry, or the second stage
  // two would start with the sites reported as ready.
  EXPECT_FALSE(w.resource<StageTwoActivities>().get(StageTwoActivities::ExtractionLocationsReady));
  // Steps straight to stage two instead of calling load_until_stage_two, which expects an empty
  // recipe registry, while here the 21 definitions of the first game are still in place.
  ASSERT_TRUE(step_until(app, [&] { return mode_of(app) == GameMode::StageTwoLoading; }));
  expect_shipped_registries(app);
  // List lengths reveal a rebuild that appends: these would become 8, 18 and 8. The sizes of maps
  // keyed by recipe or item would stay the same and hide it.
  EXPECT_EQ(w.resource<RecipeRegistry>().recipes_of_kind(ProcessKind::Extraction)->size(), 4u);
  EXPECT_EQ(w.resource<RecipeRegistry>().recipes_for_building(BuildingType::Tier1Core)->size(), 9u);
  EXPECT_EQ(w.resource<ItemRegistry>().items_of_category(ItemCategory::RawResource)->size(), 4u);
}

// With the full generated content linked, the same on the executable's own table.
TEST(DefinitionLoading, LinkedTableFillsTheRegistries) {
  // This reader is used just to look for the files; the application below gets the linked table
  // itself.
  tw::asset::EmbeddedAssetReader reader(tw::asset::linked_embedded_table());
  // The fixture table serves as a list of required paths here, and its contents are not loaded
  // into the application.
  FixtureTable needed;
  add_game_content(needed);
  // The first path that cannot be read skips the whole test, so a build without generated content
  // reports a skip and not a failure.
  for (const auto& p : needed.paths())
    if (!reader.read(p)) GTEST_SKIP() << "content not generated: " << p;
  tw::app::App app;
  build_game(app, tw::asset::linked_embedded_table());
  enter_game(app);
  load_until_stage_two(app);
  expect_shipped_registries(app);
}

// One case: the file to replace, its new text and the reader's reason, including line and column.
struct BrokenFile {
  const char* path;
  const char* text;
  const char* reason;  // the loader's reason after "failed to load: "
};

class BrokenDefinitionFile : public ::testing::TestWithParam<BrokenFile> {};

// A record the typed loader refuses stops the game's loading, naming the file and the position; the game
// never reaches stage two.
TEST_P(BrokenDefinitionFile, StopsTheLoadingWithPathAndPosition) {
  const BrokenFile& c = GetParam();
  FixtureTable t;
  add_game_content(t);
  // Added after the shipped content under the same path, so the broken text takes the place of the
  // good file while all other files stay valid.
  t.add(c.path, std::string_view(c.text));
  tw::app::App app;
  build_game(app, t.table());
  enter_game(app);
  std::string message = run_until_stop(app);
  // Path and reason are looked for as one connected piece of text, so the reason must belong to
  // this file; what surrounds it in the message is left open.
  EXPECT_NE(message.find(std::string("needs '") + c.path + "', which failed to load: " + c.reason), std::string::npos)
      << message;
  EXPECT_NE(state_of<LoadingTracker>(app), LoadingTracker::Loaded);
  // Loading stopped in its first stage, so the recipe registry, which is filled in stage two, must
  // still be empty.
  EXPECT_EQ(mode_of(app), GameMode::Loading);
  EXPECT_TRUE(app.world().resource<RecipeRegistry>().definitions.empty());
}

// Positions are line and column, both counted from 1. A missing field is reported at the opening
// parenthesis of the record that lacks it: column 61 for the item's properties, column 12 for the
// marker. An unknown variant is reported at its own first character, column 56 for Baking. Input
// that breaks off is reported one past its end: the smelting text has 57 characters and fails at
// 58. Editing a text before its faulty spot therefore changes the expected column.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenDefinitionFile,
    ::testing::Values(
        BrokenFile{"core/definitions/tier1_items.items.ron",
                   "(items: [(id: \"screws\", category: Tier1Product, properties: (stack_size: 32, weight: 1.0))])",
                   "Could not parse RON: 1:61: Unexpected missing field named `is_fluid` in `ItemProperties`"},
        BrokenFile{"core/definitions/recipes/smelting.recipes.ron",
                   "(recipes: [(id: smelt_iron_ingot, process_kind: Smelting,",
                   "Could not parse RON: 1:58: Unexpected end of RON"},
        BrokenFile{
            "core/definitions/machines.capabilities.ron",
            "(machines: [(building_id: \"furnace\", supported_kinds: [Baking], input_slots: 1, output_slots: 1, "
            "accepts_fluids: false)])",
            "Could not parse RON: 1:56: Unexpected variant named `Baking` in enum `ProcessKind`, expected one of "
            "`Smelting`, `Fabrication`, `Refining`, `Assembling`, `Extraction`, `Handcrafted`"},
        BrokenFile{"core/definitions/recipes/recipes.index.ron", "(recipe_files: [])",
                   "Could not parse RON: 1:1: Unexpected missing field named `machine_capabilities_path` in "
                   "`RecipesIndex`"},
        BrokenFile{"core/definitions/production.buildings.ron", "(buildings: [)",
                   "Could not parse RON: 1:14: Unexpected character `)`"},
        BrokenFile{"core/event_data/dialogue/tier1/finish_demo.d_group.ron", "()",
                   "Could not parse RON: 1:1: Unexpected missing field named `metadata` in `DialogueTriggerAsset`"},
        BrokenFile{"core/audio/de-DE.dialogue_library.dialogue.ron", "(tutorial: (start: (dialogue_scenes: [])))",
                   "Could not parse RON: 1:12: Unexpected missing field named `first_look_around` in `Tutorial`"},
        BrokenFile{"core/definitions/extraction_locations.locations.ron",
                   "(locations: [(grid_position: (262, 1), resource: iron_ore, cycle_time_secs: 1.0)])",
                   "Could not parse RON: 1:30: invalid length 2, expected a sequence of 3 i32 values"},
        BrokenFile{
            "core/definitions/extraction_markers.marker_defs.ron", "(markers: [(resource: iron_ore)])",
            "Could not parse RON: 1:12: Unexpected missing field named `scene_path` in `ExtractionMarkerDefinition`"}));

// Without the collections (no game loaded) the systems leave the registries empty.
TEST(DefinitionLoading, SystemsWithoutCollectionsLeaveRegistriesEmpty) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{FixtureTable{}.table()},
                  tw::asset::AssetPlugin{});
  app.add_plugins(ItemsPlugin{}, RecipesPlugin{});
  auto& w = app.world();
  // The registry gets an entry first, so that finding it empty afterwards shows that the rebuild
  // clears old contents even when it has nothing to load.
  w.resource_mut<RecipeRegistry>().definitions.emplace(GivenRecipe{}, RecipeDefinition{});
  // The systems are run directly, without entering a game, so no collection has been inserted for
  // them to read.
  w.run_system_once(rebuild_recipe_registry);
  w.run_system_once(populate_item_registry_from_assets);
  EXPECT_TRUE(w.resource<RecipeRegistry>().definitions.empty());
  EXPECT_TRUE(w.resource<ItemRegistry>().item_definitions.empty());
}

TEST(DefinitionLoadingDeathTest, ExtractionSitesWithoutTheirRecordsStop) {
  // The application is built inside the statement, so it lives in the child process that is
  // expected to die, and the test process goes on. The text is matched as a pattern against the
  // child's error output.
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
