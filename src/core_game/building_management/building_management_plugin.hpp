#pragma once
// The buildings plug-in: resources, messages, the server handlers of the client requests, and the
// simulation systems with their run conditions.
#include "app/app.hpp"
#include "core_game/building_management/permissions.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/building_management/production.hpp"
#include "core_game/building_management/tier1_core.hpp"

namespace tarn {

// Not a client: disconnected and not joining.
tw::app::Condition not_a_client();

struct BuildingManagement {
  // In the game and not loading; the game plug-in passes its state conditions. Always true when left empty.
  tw::app::Condition in_game_not_loading;
  void build(tw::app::App& app);
};

// The state-entry systems, for the game plug-in that owns the states.
template <class GameStateT, class GameModeT>
void add_building_state_systems(tw::app::App& app, GameStateT game, GameModeT stage_two_loading) {
  app.add_systems(tw::app::OnEnter(game), tw::app::systems(spawn_permissions_singletons).run_if(not_a_client()));
  app.add_systems(tw::app::OnEnter(stage_two_loading), initialize_build_permissions, initialize_recipe_permissions);
}

}  // namespace tarn
