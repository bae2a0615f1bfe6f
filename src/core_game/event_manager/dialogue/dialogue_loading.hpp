#pragma once
// Loader of the dialogue libraries.
#include "asset/server.hpp"

namespace tarn {

// Registers the typed RON loader of "dialogue.ron" (DialogueLibrary), replacing the loading state's untyped reader for
// that ending.
void register_dialogue_loaders(const tw::asset::AssetServer& server);

}  // namespace tarn
