#pragma once
// Loaders of the dialogue libraries and the trigger groups.
#include "asset/server.hpp"

namespace tarn {

// Registers the typed RON loaders of "dialogue.ron" (DialogueLibrary) and "d_group.ron" (DialogueTriggerAsset),
// replacing the loading state's stand-ins.
void register_dialogue_loaders(const tw::asset::AssetServer& server);

}  // namespace tarn
