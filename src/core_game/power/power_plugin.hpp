#pragma once
// The power feature: singletons, the dirty-marking observers, the per-frame grid chain and the wires.
#include "app/app.hpp"

namespace tarn {

// Spawns the dirty singleton (false) and the wire-connection singleton (empty), both scoped to the game.
void spawn_power_singletons(tw::ecs::Commands commands);

// Runs while the game is on and not loading (GameState Game, GameMode not Loading).
tw::app::Condition power_in_game_not_loading();

// Registers the power components with replication when the replication plug-in was added before it.
struct PowerPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
