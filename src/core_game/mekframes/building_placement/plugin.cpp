// Build mode as a table: its two messages, three resources and two states; the ghost, drag, placing and menu
// systems behind "piloting" (GameMode Mekframe) and "building" (MekframeStates Building); the enter and exit
// steps that open and close the menu; the placement sounds.
#include "core_game/mekframes/building_placement/plugin.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "core_game/mekframes/building_placement/ghost.hpp"
#include "core_game/mekframes/building_placement/input.hpp"
#include "core_game/mekframes/building_placement/menu.hpp"
#include "core_game/mekframes/building_placement/placing.hpp"
#include "core_game/mekframes/building_placement/states.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/step_back.hpp"
#include "localization/runtime/runtime.hpp"
#include "reflect/type_info.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "ui/plugin.hpp"

namespace tarn {

TW_REFLECT_REGISTER(GhostMaterial)

using namespace tw::app;
using namespace tw::ecs;

void MekframeBuildingPlacement::build(App& app) const {
  // The ghost's turns, answered by the rotate sound.
  app.add_message<BuildingGhostRotated>().add_message<BuildingGhostMirrorToggled>();
  // Placing sends these; the building replication and the camera shake register them too, for their readers.
  app.add_message<PlaceBuildingMessage>().add_message<MekframePlacementShakeRequested>();
  // The menu is a pop-up; the story layer's input overrides read the same message.
  if (!app.world().get_resource<Messages<InputRestrictionEvent>>()) app.add_message<InputRestrictionEvent>();
  add_per_game_resource<MekframeBuildMenuResource>(app);
  add_per_game_resource<BuildingRotationState>(app);
  add_per_game_resource<BeltDragState>(app);
  app.init_resource<PlacementPress>();
  if (!app.world().get_resource<PlacementVisualizationState>()) app.init_resource<PlacementVisualizationState>();
  if (!app.world().get_resource<tw::ui::InputFocus>()) app.init_resource<tw::ui::InputFocus>();
  if (!app.world().get_resource<tw::ui::DirectionalNavigationMap>())
    app.init_resource<tw::ui::DirectionalNavigationMap>();
  app.init_resource<UiNavRepeatState>();  // the held stick's repeat in the menu's focus step
  app.init_state<MekframeBuildMenuState>();
  app.init_state<BuildingPlacementMode>();

  const Condition piloting = in_state(GameMode::Mekframe);
  const Condition building = in_state(MekframeStates::Building);
  app.add_systems(Startup, setup_ghost_io_marker_assets);
  app.add_systems(Update, systems(change_build_mode).run_if(piloting && input_category_open(InputCategory::Building)));
  app.add_systems(Update, systems(sync_placement_visualization)
                              .run_if(piloting && building && resource_changed<State<BuildingPlacementMode>>()));
  app.add_systems(Update, systems(handle_mekframe_step_back_request).in_set(StepBackRow::Pilot).run_if(piloting));
  // The ghost follows this frame's drag path.
  app.add_systems(Update, systems(update_belt_drag, update_building_ghost).chain().run_if(piloting && building));
  app.add_systems(
      Update,
      systems(apply_ghost_materials_on_change, place_building, handle_ghost_mirror).run_if(piloting && building));
  app.add_systems(
      Update,
      systems(handle_ghost_rotation).run_if(piloting && building && !in_state(BuildingPlacementMode::mekframe_base())));

  app.add_systems(OnEnter(GameMode::Mekframe), cleanup_building_ghost);
  app.add_systems(OnEnter(MekframeStates::Building), setup_build_menu_system);
  app.add_systems(OnEnter(BuildingPlacementMode::mekframe_base()), systems(handle_mekframe_base_mode).run_if(piloting));
  // Leaving mekframe mode ends the forced power view in the view modes' own exit step. The ghost systems stop with
  // the state, so every way out (the delete toggle too) takes the ghosts and a drag in progress along.
  app.add_systems(OnExit(MekframeStates::Building),
                  systems(cleanup_build_menu, reset_placement_visualization, cleanup_building_ghost));

  // The menu group, while a menu exists and the bindings are known.
  const Condition menu_open = any_with_component<BuildMenu>() && resource_exists<ActiveActionBindings>();
  app.add_systems(Update, systems(update_build_menu_scroll, handle_build_menu_close, build_menu_directional_navigation,
                                  handle_category_buttons, build_menu_focus_activation, handle_building_buttons,
                                  update_right_column_content, update_category_buttons, update_build_menu_cost_preview,
                                  fit_build_menu_labels)
                              .run_if(piloting && building && menu_open));
  app.add_systems(Update, systems(sync_category_focus_navigation, update_building_button_focus_visuals,
                                  sync_build_menu_focus_scroll)
                              .run_if(piloting && building && menu_open && resource_changed<tw::ui::InputFocus>()));
  app.add_systems(Update, systems(update_build_menu_localized_labels)
                              .run_if(piloting && building && any_with_component<BuildMenu>() &&
                                      resource_changed<LoadedLocalization>()));

  app.add_plugins(BuildingPlacementAudioPlugin{});
  // Last, as the game's other state logs, so every transition of the frame has happened.
  app.add_systems(Last, log_build_mode_transitions);
}

}  // namespace tarn
