/*
 * Builds the content and the app that the asset handle tests run on. add_game_content fills a
 * FixtureTable in layers: real definition files from the source tree, then minimal terrain data,
 * then placeholders for paths the collections and the fast asset list still name. The terrain and
 * placeholder layers skip paths already present, so the order of the layers decides which bytes a
 * path ends up with. build_game_app sets up an app over such a table, or over the embedded one,
 * with the splash and game loading states; the tests step it themselves.
 */
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_management/building_assets.hpp"
#include "core_game/building_management/building_management_plugin.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/emotional_core/trigger_loading.hpp"
#include "core_game/event_manager/dialogue/dialogue_collection.hpp"
#include "core_game/event_manager/dialogue/dialogue_library.hpp"
#include "core_game/extraction_sites/extraction_location_assets.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/global_mode_ui/global_mode_ui_assets.hpp"
#include "core_game/item_logistics/items/item_assets.hpp"
#include "core_game/item_logistics/items/items_plugin.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/mekframe_mode_ui/mekframe_mode_ui_assets.hpp"
#include "core_game/music_engine/music_assets.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "core_game/production/recipe_assets.hpp"
#include "core_game/production/recipes_plugin.hpp"
#include "core_game/terrain_v3/decorations_assets.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"
#include "core_game/terrain_v3/terrain_plugin.hpp"
#include "game_fixture.hpp"

namespace tarn::testing {

using tw::asset::testing::FixtureTable;

// File stems of the trigger groups, exactly as on disk: add_shipped_definitions builds a path from
// each and throws if the file cannot be opened. The tests expect 25 triggers, so a change here
// goes together with theirs.
const char* const kTier1Groups[] = {"discover_bascrete",
                                    "discover_copper_ingot",
                                    "discover_iron_ingot",
                                    "discover_zinc_ingot",
                                    "fabricator_built",
                                    "finish_demo",
                                    "first_builing_no_power",
                                    "first_lifter",
                                    "make_bascrete",
                                    "make_galvanized_iron",
                                    "make_low_power_wire",
                                    "make_second_mekframe",
                                    "make_zinc_ingot",
                                    "open_fabricator_window",
                                    "open_furnace_window",
                                    "open_mining_machine_window",
                                    "remind_to_move_to_mekframe",
                                    "unlock_base_plate",
                                    "unlock_fabricator",
                                    "unlock_furnace",
                                    "unlock_galvanized_iron",
                                    "unlock_low_power_wire",
                                    "unlock_screws",
                                    "unlock_sensor_tower",
                                    "unlock_structural_iron"};

// These files enter the table with their real text instead of a placeholder. A path listed here
// must exist under the source tree's assets folder, whether or not an embedded table is linked.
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

// The embedded copy wins, so a program with a linked table is tested on the bytes it carries; the
// source tree is the fallback. Binary mode matters because the list is compared byte for byte, and
// newline translation would change its size.
std::string shipped_fast_assets_text() {
  auto reader = tw::asset::EmbeddedAssetReader(tw::asset::linked_embedded_table());
  if (auto b = reader.read("fast.assets.ron")) return std::string(b->begin(), b->end());
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/assets/fast.assets.ron", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {
// Adds one placeholder file for each fixed path of a collection that the table does not hold yet.
// It reads a path member from each field, so the keyed collections are covered by the parsed list
// in add_game_content instead.
template <class C>
void add_fields(FixtureTable& t) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          std::string p(field.path);
          if constexpr (requires { field.field_name; }) {
            return;  // the folder is filled separately
          } else {
            // A label after # names a part inside a file. Grass_Short_Green_03.glb#Material0 is
            // cut to Grass_Short_Green_03.glb, and another label in the same file then finds that
            // path already there.
            auto hash = p.rfind('#');
            if (hash != std::string::npos) p.resize(hash);
            if (!t.contains(p)) t.add_placeholder(p);
          }
        };
        (one(f), ...);
      },
      C::fields());
}
}  // namespace

// Unlike shipped_fast_assets_text, this throws when the file cannot be opened, so a missing
// definition shows up by name while the table is being filled.
static std::string read_source_asset(const std::string& asset_path) {
  const std::string file = std::string(TW_SOURCE_DIR) + "/assets/" + asset_path;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void add_shipped_definitions(FixtureTable& t) {
  for (const char* p : kDefinitionFiles) t.add(p, std::string_view(read_source_asset(p)));
  for (const char* g : kTier1Groups) {
    const std::string p = std::string("core/event_data/dialogue/tier1/") + g + ".d_group.ron";
    t.add(p, std::string_view(read_source_asset(p)));
  }
  // The marker models are requested by the extraction-site step, not by a collection.
  for (const char* ore : {"IronOre_01", "CopperOre_01", "Zinc_Ore_01", "Basalt_Ore_01"})
    t.add_placeholder(std::string("core/items/raw_resources/") + ore + ".glb");
}

// Terrain files the library build accepts: a colour map of 1 m per pixel, and an instance list without
// objects over header-only instance files.
static void add_minimal_terrain(FixtureTable& t) {
  const std::string small = "core/terrain/gen_terrain_small/1m/";
  if (!t.contains(small + "test_Colormap_0_0.png"))
    t.add(small + "test_Colormap_0_0.png", tw::asset::testing::make_png(512, 4));
  const std::string details = "core/terrain/terrain_details/";
  if (!t.contains(details + "test_InstanceInfo.json"))
    t.add(details + "test_InstanceInfo.json", std::string_view("{\"BiomeObjectList\": []}"));
  // Numbers 0 to 13 give 14 instance files; with the JSON list that makes the 15 fields of
  // TerrainWorldCreatorAssets, the last being test_Instances_13_0_0.csv.
  for (int n = 0; n < 14; ++n) {
    const std::string csv = details + "test_Instances_" + std::to_string(n) + "_0_0.csv";
    if (!t.contains(csv)) t.add(csv, std::string_view("tx,ty,tz,sx,sy,sz,qx,qy,qz,qw,gradient,seed\n"));
  }
}

// Real content has to go in first. add_fields and the minimal terrain both skip a path that
// exists, so placeholders added earlier would shut out the small terrain files. Tier1TriggerAssets
// is absent from the calls because add_shipped_definitions fills its folder.
void add_game_content(FixtureTable& t) {
  add_shipped_definitions(t);
  add_minimal_terrain(t);
  add_fields<CanonicalGltfBases>(t);
  add_fields<BuildingAssets>(t);
  add_fields<ItemAssets>(t);
  add_fields<RecipeAssets>(t);
  add_fields<ExtractionLocationAssets>(t);
  add_fields<MekframeAssets>(t);
  add_fields<BuildingPlacementAudioAssets>(t);
  add_fields<MekframeModeUiAssets>(t);
  add_fields<MusicAssets>(t);
  add_fields<BaseUiAssets>(t);
  add_fields<DialogueCollection>(t);
  add_fields<TerrainAssets>(t);
  add_fields<TerrainGenAssetsSmall1m>(t);
  add_fields<TerrainWorldCreatorAssets>(t);
  add_fields<GlobalModeUiAssets>(t);
  std::string fast = shipped_fast_assets_text();
  t.add("fast.assets.ron", std::string_view(fast));
  auto parsed = tw::asset::parse_dynamic_asset_file(fast);
  // If the list does not parse, no placeholders are added for its files, but the table still holds
  // the list itself. Entries of a kind other than DynamicFile get no placeholder either.
  if (parsed)
    for (const auto& [key, entry] : parsed->entries)
      if (const auto* f = std::get_if<tw::asset::DynamicFile>(&entry.kind))
        if (!t.contains(f->path)) t.add_placeholder(f->path);
}

// The order runs from general to specific: plugins, then the two trackers, then the two loading
// states, then the features' own registrations. Nothing is stepped here, so a caller can still
// change resources before the first update.
void build_game_app(tw::app::App& app, const tw::asset::EmbeddedTable& table) {
  app.add_plugins(tw::app::MinimalPlugins{}, tw::asset::EmbeddedAssetPlugin{table}, tw::asset::AssetPlugin{});
  app.init_state<SplashLoadingTracker>();
  app.init_state<LoadingTracker>();
  tw::asset::add_loading_state(app, splash_loading_state());
  tw::asset::add_loading_state(app, game_loading_state());
  // What each feature's plug-in registers, without the rest of the plug-in.
  add_building_assets(app);
  add_item_assets(app);
  add_recipe_assets(app);
  add_extraction_assets(app);
  add_mekframe_assets(app);
  add_mekframe_mode_ui_assets(app);
  add_music_assets(app);
  add_base_ui_assets(app);
  add_dialogue_assets(app);
  add_emotional_core_assets(app);
  add_terrain_assets(app);
  add_global_mode_ui_assets(app);
}

}  // namespace tarn::testing
