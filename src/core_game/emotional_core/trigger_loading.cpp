#include "core_game/emotional_core/trigger_loading.hpp"

#include <string>

#include "asset/text_loaders.hpp"
#include "core_game/emotional_core/trigger_definitions.hpp"

namespace tarn {

void register_trigger_loaders(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::RonLoader<DialogueTriggerAsset>>(std::string("d_group.ron"));
}

}  // namespace tarn
