#pragma once
// The game's loading state: `LoadingTracker` loads the game's static collections each time a game is entered,
// then builds `CanonicalGltfRegistry` and continues to Loaded.
//
// Each feature registers its own collections, from its plug-in or its `add_<feature>_assets(app)`:
//
//   add_game_collection<MusicAssets>(app);
//
// which loads the collection with every game and removes it when the game is left. Adding a collection touches
// only its feature's folder. A feature's per-game state is registered the same way:
//
//   add_per_game_resource<DeleteModeState>(app);
//
// which inserts it and returns it to its first value whenever a game is left, so the next game in the same run
// starts clean; nothing central lists the per-game resources. `remove_on_leaving_game<R>(app)` is for what exists
// only during a game.
#include <optional>
#include <typeindex>
#include <vector>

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
// Queues the removal of R, when present, on leaving GameState::Game (it takes effect at the end of that step).
template <class R>
void remove_on_leaving_game(tw::app::App& app) {
  app.add_systems(tw::app::OnExit(GameState::Game), [](tw::ecs::Commands cmd) { cmd.remove_resource<R>(); });
}

template <class C>
void add_game_collection(tw::app::App& app) {
  if (tw::asset::add_loading_collection<C>(app, LoadingTracker::Loading)) remove_on_leaving_game<C>(app);
}

// The per-game resources registered so far; registering one twice adds nothing.
struct PerGameResources {
  std::vector<std::type_index> types;
};

// Inserts R (default-constructed) and sets it back to R{} on leaving GameState::Game; the reset takes effect at
// once and marks R changed. R's default must be the value a game starts with.
template <class R>
void add_per_game_resource(tw::app::App& app) {
  app.init_resource<R>();
  app.init_resource<PerGameResources>();
  auto& known = app.world().resource_mut<PerGameResources>().types;
  for (const std::type_index& t : known)
    if (t == typeid(R)) return;
  known.emplace_back(typeid(R));
  app.add_systems(tw::app::OnExit(GameState::Game), [](std::optional<tw::ecs::ResMut<R>> r) {
    if (r) **r = R{};
  });
}

}  // namespace tarn
