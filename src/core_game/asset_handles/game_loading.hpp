#pragma once
// The game's loading state: `LoadingTracker` loads the sixteen static collections each time a game is entered,
// then builds `CanonicalGltfRegistry` and continues to Loaded.
#include "asset/loading_state.hpp"
#include "asset/server.hpp"

namespace tarn::core_game::asset_handles {

enum class LoadingTracker { NotLoading, Loading, Loaded };

// The configuration: the sixteen collections in registration order and the canonical registry as finishing
// resource; no dynamic asset file, no failure value.
tw::asset::LoadingState<LoadingTracker> game_loading_state();

// Loaders for the definition and data kinds the collections name (buildings.ron, recipes.ron, items.ron, ...,
// json, csv). A kind's owner registers its typed loader later for the same ending, which replaces these; until
// then a file is checked as RON/JSON/CSV text and kept as its parsed tree.
void register_definition_loaders(const tw::asset::AssetServer& server);

}  // namespace tarn::core_game::asset_handles
