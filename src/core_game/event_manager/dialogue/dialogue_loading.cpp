#include "core_game/event_manager/dialogue/dialogue_loading.hpp"

#include <string>

#include "asset/text_loaders.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"

namespace tarn {

void register_dialogue_loaders(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::RonLoader<DialogueLibrary>>(std::string("dialogue.ron"));
}

}  // namespace tarn
