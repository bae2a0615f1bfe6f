/*
 * Turns the pilot's mode actions and step-back requests into queued changes of two states,
 * MekframeStates and BuildingPlacementMode. The systems read the current State and write
 * NextState, so a choice made here shows in State only after the transition has run, and the log
 * is fed from the transition events. Ghosts are removed through commands in change_build_mode and
 * directly on the world in despawn_building_ghosts. The menu is opened here only while the state
 * is Building.
 */
#include "core_game/mekframes/building_placement/input.hpp"

#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/mekframes/building_placement/ghost.hpp"
#include "core_game/mekframes/building_placement/menu.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/input_actions.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/shell_resources.hpp"
#include "log/log.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::app::NextState;
using tw::app::State;

std::string debug_string(const BuildingPlacementMode& m) {
  // The base case returns first, so building is dereferenced only when a kind is being placed.
  if (m.is_base()) return "MekframeBase";
  return "PlaceBuilding(" + std::string(building_type_name(*m.building)) + ")";
}

std::string_view mekframe_state_name(MekframeStates s) {
  switch (s) {
    case MekframeStates::Moving:
      return "Moving";
    case MekframeStates::Building:
      return "Building";
    case MekframeStates::Deleting:
      return "Deleting";
  }
  return "?";
}

void log_build_mode_transitions(MessageReader<tw::app::StateTransitionEvent<MekframeStates>> states,
                                MessageReader<tw::app::StateTransitionEvent<BuildingPlacementMode>> modes) {
  const auto log = tw::log::target("tarnwright::core_game::mekframes::building_placement");
  for (const auto& t : states.read())
    if (t.entered) log->info("Entered mekframe state {}", mekframe_state_name(*t.entered));
  for (const auto& t : modes.read())
    if (t.entered) log->info("Entered build mode {}", debug_string(*t.entered));
}

void despawn_building_ghosts(World& world) {
  // The ids are collected before the first despawn, because despawning changes the storage the
  // query walks. The contains test covers a ghost that went away with an earlier one.
  std::vector<Entity> ghosts;
  for (Entity e : world.query<Entity, With<BuildingGhost>>()) ghosts.push_back(e);
  for (Entity e : ghosts)
    if (world.contains(e)) world.despawn(e);
}

void change_build_mode(MekframeActions in, Res<State<MekframeStates>> state, Res<State<BuildingPlacementMode>> mode,
                       ResMut<NextState<MekframeStates>> next_state, ResMut<NextState<BuildingPlacementMode>> next_mode,
                       Query<Entity, With<BuildingGhost>> ghosts, Commands cmd) {
  const bool building = in.just_pressed(MekframeAction::BuildingMode);
  // When both actions arrive in one frame the build action wins, since the movement action is
  // consulted only without it.
  if (!building && !in.just_pressed(MekframeAction::MovementMode)) return;
  for (Entity e : ghosts) cmd.entity(e).despawn();
  if (!building) {
    next_state->set(MekframeStates::Moving);
    return;
  }
  // From Moving, or from Building at the base mode, both states are requested. While a kind is
  // being placed, only the placement mode goes back to base and Building is not entered again.
  if (state->get() != MekframeStates::Building || mode->get().is_base()) next_state->set(MekframeStates::Building);
  next_mode->set(BuildingPlacementMode::mekframe_base());
}

// Exclusive: opening the menu spawns the panel in bulk and reads its new buttons back for the navigation map.
void handle_mekframe_base_mode(World& world) {
  world.resource_mut<BuildingRotationState>().mirrored = false;
  cleanup_building_ghost(world);  // a drag cut short here would grow again from its old start
  if (!world.query<Entity, With<BuildMenu>>().is_empty()) return;
  // Entering Building opens the menu from its own enter step; that one wins when both run in one frame.
  if (world.resource<State<MekframeStates>>().get() != MekframeStates::Building) return;
  open_build_menu(world);
}

void handle_mekframe_step_back_request(std::optional<ResMut<StepBackRequest>> request, Res<State<MekframeStates>> state,
                                       Res<State<BuildingPlacementMode>> mode,
                                       ResMut<NextState<MekframeStates>> next_state,
                                       ResMut<NextState<BuildingPlacementMode>> next_mode,
                                       Query<Entity, With<BuildMenu>> menus) {
  if (!request || !request->get().active || request->get().handled) return;
  if (state->get() == MekframeStates::Moving) return;  // left to the generic resolution
  // Building at the base mode with no menu open reaches the last branch, which leaves handled
  // false so that the request stays open for others.
  if (state->get() == MekframeStates::Building && !mode->get().is_base())
    next_mode->set(BuildingPlacementMode::mekframe_base());
  else if (state->get() == MekframeStates::Deleting || !menus.is_empty())
    next_state->set(MekframeStates::Moving);
  else
    return;
  (*request)->handled = true;
}

}  // namespace tarn
