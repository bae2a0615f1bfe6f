/*
 * Holds the state machine that decides which view is shown. cycle_view_mode_system turns input
 * into a step of GlobalViewModeState, while save_and_reset_view_mode and restore_view_mode park
 * the mode in `saved` for the time spent in mekframe mode. PlacementVisualizationState is a
 * second, independent reason to show the power view. Change marks on both resources drive the run
 * conditions, so the systems take care not to write when nothing changes.
 */
#include "core_game/global_view_modes/view_modes.hpp"

#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/game_modes.hpp"
#include "game_state.hpp"
#include "log/log.hpp"

namespace tarn {

using tw::ecs::Res;
using tw::ecs::ResMut;

std::string_view view_mode_name(GlobalViewMode m) {
  switch (m) {
    case GlobalViewMode::Normal:
      return "Normal";
    case GlobalViewMode::Power:
      return "Power";
    case GlobalViewMode::Productivity:
      return "Productivity";
  }
  // Reached only by a value outside the enumerators.
  return "Normal";
}

GlobalViewMode next_view_mode(GlobalViewMode m) {
  switch (m) {
    case GlobalViewMode::Normal:
      return GlobalViewMode::Power;
    case GlobalViewMode::Power:
      return GlobalViewMode::Productivity;
    case GlobalViewMode::Productivity:
      return GlobalViewMode::Normal;
  }
  return GlobalViewMode::Normal;
}

// Checks both flags itself, so a caller may pass input that is blocked or has not fired. From
// Productivity a step wraps round to Normal.
bool cycle_view_mode(GlobalViewModeState& state, ViewCycleInput input) {
  if (input.blocked || !input.fired) return false;
  const GlobalViewMode old = state.current;
  state.current = next_view_mode(old);
  tw::log::target("global_view_modes")
      ->info("Global view mode changed: {} -> {}", view_mode_name(old), view_mode_name(state.current));
  return true;
}

void save_and_reset_view_mode(ResMut<GlobalViewModeState> state) {
  if (state.get().current == GlobalViewMode::Normal) return;  // untouched, not marked changed
  tw::log::target("global_view_modes")
      ->info("Entering Mekframe mode - saving {} and resetting to Normal", view_mode_name(state.get().current));
  // The mode must be saved before the next line overwrites it. When Normal was active, the early
  // return leaves `saved` as it was.
  state->saved = state.get().current;
  state->current = GlobalViewMode::Normal;
}

void restore_view_mode(ResMut<GlobalViewModeState> state) {
  // Copied before the reset, which makes a saved mode good for one return only. Without one,
  // `current` keeps its value.
  const std::optional<GlobalViewMode> saved = state->saved;
  state->saved.reset();
  if (!saved) return;
  tw::log::target("global_view_modes")
      ->info("Returning to Global mode - restoring view mode to {}", view_mode_name(*saved));
  state->current = *saved;
}

void reset_placement_visualization(ResMut<PlacementVisualizationState> state) {
  // Read through get() first, so an inactive state is not marked as changed and does not set off
  // the view systems.
  if (!state.get().active) return;
  state->active = false;
  tw::log::target("global_view_modes")->info("Disabling power view visualization");
}

// A placement shows the power view without touching the mode, so the mode needs no repair when the
// placement ends.
bool should_show_power_view(const GlobalViewModeState& mode, const PlacementVisualizationState& placement) {
  return mode.current == GlobalViewMode::Power || placement.active;
}

tw::app::Condition should_show_power_view_condition() {
  return tw::app::Condition(
      [](Res<GlobalViewModeState> m, Res<PlacementVisualizationState> p) { return should_show_power_view(*m, *p); });
}

// Reports that something was written, not which view is now due; the systems run under it test the
// state themselves.
tw::app::Condition power_view_state_changed() {
  return tw::app::Condition(
      [](Res<GlobalViewModeState> m, Res<PlacementVisualizationState> p) { return m.is_changed() || p.is_changed(); });
}

tw::app::Condition power_view_restore_state_changed() { return power_view_state_changed(); }

tw::app::Condition is_productivity_view_active() {
  return tw::app::Condition([](Res<GlobalViewModeState> m) { return m->current == GlobalViewMode::Productivity; });
}

void cycle_view_mode_system(ResMut<GlobalViewModeState> state,
                            std::optional<Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                            std::optional<Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                            tw::ecs::Query<const tw::input::Gamepad&> gamepads,
                            std::optional<Res<ActiveActionBindings>> bindings,
                            std::optional<Res<InputOverrideState>> overrides) {
  ViewCycleInput input;
  input.blocked = overrides && !input_open(**overrides, InputCategory::Camera);
  if (input.blocked) return;
  // Empty inputs for a missing keyboard or mouse resource, so that a gamepad can still fire the
  // action. Being static, they are built once and not on each frame.
  static const tw::input::ButtonInput<tw::input::KeyCode> kNoKeys;
  static const tw::input::ButtonInput<tw::input::MouseButton> kNoButtons;
  const ActionBinding binding = bindings ? (*bindings)->cycle_global_view : ActiveActionBindings{}.cycle_global_view;
  std::vector<const tw::input::Gamepad*> pads;
  for (const tw::input::Gamepad& g : gamepads) pads.push_back(&g);
  input.fired = action_just_pressed(binding, keys ? **keys : kNoKeys, mouse ? **mouse : kNoButtons, pads);
  if (!input.fired) return;  // the resource is left unmarked
  // Dereferenced mutably only here, after a real press, because this access marks the resource as
  // changed.
  cycle_view_mode(*state, input);
}

void GlobalViewModesPlugin::build(tw::app::App& app) {
  add_per_game_resource<GlobalViewModeState>(app);
  add_per_game_resource<PlacementVisualizationState>(app);
  // Both states are required, so the binding does nothing in mekframe mode or outside a running
  // game.
  app.add_systems(tw::app::Update,
                  tw::app::systems(cycle_view_mode_system)
                      .run_if(tw::app::in_state(GameMode::Global) && tw::app::in_state(GameState::Game)));
  app.add_systems(tw::app::OnEnter(GameMode::Mekframe), save_and_reset_view_mode);
  app.add_systems(tw::app::OnEnter(GameMode::Global), restore_view_mode);
  // Build mode lives in mekframe mode; leaving it ends the power view shown for a power-network placement.
  app.add_systems(tw::app::OnExit(GameMode::Mekframe), reset_placement_visualization);
}

}  // namespace tarn
