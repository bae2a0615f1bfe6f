#pragma once
// How the factory is drawn in the overview: normally, in the power view or in the productivity view; saved and
// reset around mekframe mode.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "core_game/shell_resources.hpp"
#include "input/input.hpp"
#include "settings/settings.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

enum class GlobalViewMode : std::uint8_t { Normal = 0, Power = 1, Productivity = 2 };

std::string_view view_mode_name(GlobalViewMode m);
// Normal -> Power -> Productivity -> Normal.
GlobalViewMode next_view_mode(GlobalViewMode m);

struct GlobalViewModeState {
  GlobalViewMode current = GlobalViewMode::Normal;
  std::optional<GlobalViewMode> saved;  // the mode active when mekframe mode was entered
};

struct PlacementVisualizationState {
  bool active = false;  // build mode shows the power view for a power-network building
};

// Input of one frame for the cycle action, as decided by the input layer.
struct ViewCycleInput {
  bool fired = false;    // key, mouse button or any gamepad's button of the binding pressed this frame
  bool blocked = false;  // a story popup is showing or camera movement is blocked
};

// Steps the mode once when the action fires and nothing blocks it; returns whether it changed.
bool cycle_view_mode(GlobalViewModeState& state, ViewCycleInput input);

// On entering mekframe mode: remember a non-normal mode and show the normal view.
void save_and_reset_view_mode(tw::ecs::ResMut<GlobalViewModeState> state);
// On entering the overview: bring back the saved mode. Always counts as a change, so the view systems run once.
void restore_view_mode(tw::ecs::ResMut<GlobalViewModeState> state);
void reset_placement_visualization(tw::ecs::ResMut<PlacementVisualizationState> state);

bool should_show_power_view(const GlobalViewModeState& mode, const PlacementVisualizationState& placement);

// The per-frame cycle system of the overview: the cycle_global_view action of the active bindings (the
// defaults when there are none) steps the mode, unless a story popup shows or camera movement is blocked.
void cycle_view_mode_system(tw::ecs::ResMut<GlobalViewModeState> state,
                            std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                            std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                            tw::ecs::Query<const tw::input::Gamepad&> gamepads,
                            std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                            std::optional<tw::ecs::Res<InputOverrideState>> overrides);

// The view-mode resources, the cycle in Global mode, the save and restore around mekframe mode, and the end of
// the placement visualisation when mekframe mode is left.
struct GlobalViewModesPlugin {
  void build(tw::app::App& app);
};

// Run conditions.
tw::app::Condition should_show_power_view_condition();
tw::app::Condition power_view_state_changed();
tw::app::Condition power_view_restore_state_changed();
tw::app::Condition is_productivity_view_active();

}  // namespace tarn
