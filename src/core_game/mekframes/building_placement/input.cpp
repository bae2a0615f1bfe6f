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

namespace {

bool building_input_paused(World& world) {
  const auto* o = world.get_resource<InputOverrideState>();
  return o && (o->building_disabled || o->popup_open);
}

}  // namespace

std::string debug_string(const BuildingPlacementMode& m) {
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
  std::vector<Entity> ghosts;
  for (Entity e : world.query<Entity, With<BuildingGhost>>()) ghosts.push_back(e);
  for (Entity e : ghosts)
    if (world.contains(e)) world.despawn(e);
}

void change_build_mode(World& world) {
  if (building_input_paused(world)) return;
  const MekframeActions in = MekframeActions::of(world);
  const MekframeStates state = world.resource<State<MekframeStates>>().get();
  const bool base = world.resource<State<BuildingPlacementMode>>().get().is_base();
  if (in.just_pressed(MekframeAction::BuildingMode)) {
    despawn_building_ghosts(world);
    if (state != MekframeStates::Building || base)
      world.resource_mut<NextState<MekframeStates>>().set(MekframeStates::Building);
    world.resource_mut<NextState<BuildingPlacementMode>>().set(BuildingPlacementMode::mekframe_base());
  } else if (in.just_pressed(MekframeAction::MovementMode)) {
    despawn_building_ghosts(world);
    world.resource_mut<NextState<MekframeStates>>().set(MekframeStates::Moving);
  }
}

void handle_mekframe_base_mode(World& world) {
  world.resource_mut<BuildingRotationState>().mirrored = false;
  cleanup_building_ghost(world);  // a drag cut short here would grow again from its old start
  if (!world.query<Entity, With<BuildMenu>>().is_empty()) return;
  // Entering Building opens the menu from its own enter step; that one wins when both run in one frame.
  if (world.resource<State<MekframeStates>>().get() != MekframeStates::Building) return;
  open_build_menu(world);
}

void handle_mekframe_step_back_request(World& world) {
  auto* found = world.get_resource_mut<StepBackRequest>();
  if (!found || !found->active || found->handled) return;
  auto& request = *found;
  const MekframeStates state = world.resource<State<MekframeStates>>().get();
  if (state == MekframeStates::Moving) return;  // left to the generic resolution
  if (state == MekframeStates::Deleting) {
    world.resource_mut<NextState<MekframeStates>>().set(MekframeStates::Moving);
    request.handled = true;
    return;
  }
  if (!world.resource<State<BuildingPlacementMode>>().get().is_base()) {
    world.resource_mut<NextState<BuildingPlacementMode>>().set(BuildingPlacementMode::mekframe_base());
    request.handled = true;
    return;
  }
  if (world.query<Entity, With<BuildMenu>>().is_empty()) return;
  world.resource_mut<NextState<MekframeStates>>().set(MekframeStates::Moving);
  request.handled = true;
}

}  // namespace tarn
