#pragma once
// The game's loading state: `LoadingTracker` loads the game's static collections each time a game is entered,
// then builds `CanonicalGltfRegistry` and continues to Loaded.
//
// Each feature registers its own collections, from its plug-in or its `add_<feature>_assets(app)`:
//
//   add_game_collection<MusicAssets>(app);
//
// which loads the collection with every game and removes it when the game is left. Adding a collection touches
// only its feature's folder.
#include "app/app.hpp"
#include "asset/loading_state.hpp"
#include "asset/server.hpp"
#include "game_state.hpp"

namespace tarn {

enum class LoadingTracker { NotLoading, Loading, Loaded };

// The state itself: the canonical model documents as its one own collection and the canonical registry as
// finishing resource; no dynamic asset file, no failure value. The features' collections join it.
tw::asset::LoadingState<LoadingTracker> game_loading_state();

// Loads C with every game (LoadingTracker::Loading) and removes it on leaving GameState::Game. Registering one
// collection twice has no further effect.
template <class C>
void add_game_collection(tw::app::App& app) {
  if (!tw::asset::add_loading_collection<C>(app, LoadingTracker::Loading)) return;
  app.add_systems(tw::app::OnExit(GameState::Game), [](tw::ecs::Commands cmd) { cmd.remove_resource<C>(); });
}

}  // namespace tarn
