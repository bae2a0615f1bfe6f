#pragma once
// Loader of the story layer's trigger groups: files ending "d_group.ron" read as DialogueTriggerAsset.
#include "app/app.hpp"
#include "asset/server.hpp"

namespace tarn {

// Registers the typed RON loader of "d_group.ron", replacing the loading state's untyped reader for that ending.
void register_trigger_loaders(const tw::asset::AssetServer& server);

// The story layer's assets: the tier-1 trigger groups (Tier1TriggerAssets) with every game and their loader.
void add_emotional_core_assets(tw::app::App& app);

}  // namespace tarn
