#pragma once
// Loader of the story layer's trigger groups: files ending "d_group.ron" read as DialogueTriggerAsset.
#include "asset/server.hpp"

namespace tarn {

// Registers the typed RON loader of "d_group.ron", replacing the loading state's untyped reader for that ending.
void register_trigger_loaders(const tw::asset::AssetServer& server);

}  // namespace tarn
