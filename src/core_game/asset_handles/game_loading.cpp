#include "core_game/asset_handles/game_loading.hpp"

#include "asset/text_loaders.hpp"
#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_assets.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/event_manager/dialogue/dialogue_collection.hpp"
#include "core_game/extraction_sites/extraction_location_assets.hpp"
#include "core_game/global_mode_ui/global_mode_ui_assets.hpp"
#include "core_game/item_logistics/items/item_assets.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"
#include "core_game/mekframes/mekframe_assets.hpp"
#include "core_game/mekframes/mekframe_mode_ui_assets.hpp"
#include "core_game/music_engine/music_assets.hpp"
#include "core_game/production/recipe_assets.hpp"
#include "core_game/terrain_v3/decorations_assets.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/terrain_gen_assets.hpp"

namespace tarn::core_game::asset_handles {

tw::asset::LoadingState<LoadingTracker> game_loading_state() {
  tw::asset::LoadingState<LoadingTracker> s(LoadingTracker::Loading);
  s.continue_to_state(LoadingTracker::Loaded)
      .load_collection<CanonicalGltfBases>()
      .load_collection<BuildingAssets>()
      .load_collection<item_logistics::items::item_assets::ItemAssets>()
      .load_collection<production::RecipeAssets>()
      .load_collection<extraction_sites::ExtractionLocationAssets>()
      .load_collection<mekframes::MekframeAssets>()
      .load_collection<mekframes::building_placement::audio::BuildingPlacementAudioAssets>()
      .load_collection<mekframes::mekframe_mode_ui::MekframeModeUiAssets>()
      .load_collection<music_engine::MusicAssets>()
      .load_collection<base_ui::ui::BaseUiAssets>()
      .load_collection<event_manager::dialogue::dialogue_data::DialogueCollection>()
      .load_collection<emotional_core::emotional_triggers::tiered::tier1::Tier1TriggerAssets>()
      .load_collection<terrain_v3::materials::TerrainAssets>()
      .load_collection<terrain_v3::terrain_gen_assets::TerrainGenAssetsSmall1m>()
      .load_collection<terrain_v3::decorations::TerrainWorldCreatorAssets>()
      .load_collection<global_mode_ui::GlobalModeUiAssets>()
      .init_resource<CanonicalGltfRegistry>();
  return s;
}

namespace {

template <class Kind>
void ron_kind(const tw::asset::AssetServer& server, const char* ending) {
  server.register_loader<tw::asset::RonTreeLoader>(tw::asset::asset_type<Kind>(), std::vector<std::string>{ending});
}

}  // namespace

void register_definition_loaders(const tw::asset::AssetServer& server) {
  ron_kind<BuildingsData>(server, "buildings.ron");
  ron_kind<production::RecipesIndex>(server, "index.ron");
  ron_kind<production::RecipesData>(server, "recipes.ron");
  ron_kind<production::MachinesCapabilitiesData>(server, "capabilities.ron");
  ron_kind<item_logistics::items::item_assets::ItemsData>(server, "items.ron");
  ron_kind<extraction_sites::ExtractionLocationsData>(server, "locations.ron");
  ron_kind<extraction_sites::ExtractionMarkerDefinitions>(server, "marker_defs.ron");
  ron_kind<event_manager::dialogue::dialogue_data::DialogueLibrary>(server, "dialogue.ron");
  ron_kind<emotional_core::emotional_triggers::tiered::tier1::DialogueTriggerAsset>(server, "d_group.ron");
  namespace deco = terrain_v3::decorations;
  server.register_loader<tw::asset::RetaggedLoader>(tw::asset::asset_type<deco::WorldCreatorInstanceInfo>(),
                                                    std::make_shared<const tw::asset::JsonDocumentLoader>());
  server.register_loader<tw::asset::RetaggedLoader>(
      tw::asset::asset_type<tw::asset::CsvRows<deco::WorldCreatorInstanceRow>>(),
      std::make_shared<const tw::asset::CsvLoader>());
}

}  // namespace tarn::core_game::asset_handles
