/*
 * Connects the trigger groups to the app: the collection is added first, then the typed loader is
 * registered on the asset server.
 */
#include "core_game/emotional_core/trigger_loading.hpp"

#include <string>

#include "asset/text_loaders.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/emotional_core/emotional_triggers/tiered/tier1_trigger_assets.hpp"
#include "core_game/emotional_core/trigger_definitions.hpp"

namespace tarn {

void register_trigger_loaders(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::RonLoader<DialogueTriggerAsset>>(std::string("d_group.ron"));
}

void add_emotional_core_assets(tw::app::App& app) {
  add_game_collection<Tier1TriggerAssets>(app);
  // Without an AssetServer resource no loader is registered, so the server has to be inserted
  // beforehand.
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>()) register_trigger_loaders(*server);
}

}  // namespace tarn
