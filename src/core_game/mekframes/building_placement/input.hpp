#pragma once
// The three input systems of build mode: the build-mode and movement-mode actions, entering MekframeBase, and
// what a step back closes while piloting; and the log of the mode changes they cause.
#include <string_view>

#include "app/app.hpp"
#include "core_game/mekframes/building_placement/ghost.hpp"
#include "core_game/mekframes/building_placement/menu.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/shell_resources.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// The build-mode action enters Building (from Moving or Deleting) or drops the chosen kind back to the menu;
// the movement-mode action returns to Moving. Its plug-in runs it while building input is open.
void change_build_mode(MekframeActions in, tw::ecs::Res<tw::app::State<MekframeStates>> state,
                       tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                       tw::ecs::ResMut<tw::app::NextState<MekframeStates>> next_state,
                       tw::ecs::ResMut<tw::app::NextState<BuildingPlacementMode>> next_mode,
                       tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<BuildingGhost>> ghosts, tw::ecs::Commands cmd);
// On entering MekframeBase: mirror flag cleared, ghosts gone, the menu opened unless one exists.
void handle_mekframe_base_mode(tw::ecs::World& world);
// Step back while piloting: placing returns to the menu, the open menu or delete mode returns to Moving.
void handle_mekframe_step_back_request(std::optional<tw::ecs::ResMut<StepBackRequest>> request,
                                       tw::ecs::Res<tw::app::State<MekframeStates>> state,
                                       tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                                       tw::ecs::ResMut<tw::app::NextState<MekframeStates>> next_state,
                                       tw::ecs::ResMut<tw::app::NextState<BuildingPlacementMode>> next_mode,
                                       tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<BuildMenu>> menus);

// "Moving", "Building", "Deleting".
std::string_view mekframe_state_name(MekframeStates s);
// Each entered mekframe state and build mode in the log ("Entered mekframe state Building", "Entered build mode
// PlaceBuilding(Fabricator)"), so a run can be followed by what the pilot is doing.
void log_build_mode_transitions(tw::ecs::MessageReader<tw::app::StateTransitionEvent<MekframeStates>> states,
                                tw::ecs::MessageReader<tw::app::StateTransitionEvent<BuildingPlacementMode>> modes);

// Despawns every ghost with its children.
void despawn_building_ghosts(tw::ecs::World& world);

}  // namespace tarn
