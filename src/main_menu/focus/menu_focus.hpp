#pragma once
// What every menu and panel shares for keyboard, gamepad and stick use, and the menus' UI sounds.
//
//   app.add_systems(Update, systems(navigate_menu_focus).run_if(in_state(MenuState::Main) && input_layer_ready()));
//   if (interact_by_key_or_pad(bindings, input)) activate(focused);   // a mouse press acts on the button itself
//   play_menu_sound(cmd, server, assets->mouse_over_sound);
//
// The focus pattern of a screen: its set-up clears the map, the focus and its focus state, links its buttons
// and focuses the first; a visuals system restyles on a focus change; leaving clears all three again.
#include <optional>

#include "app/app.hpp"
#include "asset/audio.hpp"
#include "asset/server.hpp"
#include "render/render.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "ui/focus.hpp"
#include "ui/plugin.hpp"

namespace tarn {

// The stick counts as deflected outside this radius.
inline constexpr float kNavStickDeadZone = 0.35f;
// A held stick repeats its direction after the first delay, then at the repeat interval.
inline constexpr double kNavFirstRepeatSecs = 0.35;
inline constexpr double kNavRepeatSecs = 0.12;

// The direction of one frame: a just-pressed move/nav binding (up, down, left, right in that order of
// precedence), else the move stick with auto-repeat. Updates the stick's repeat state in either case.
std::optional<tw::ui::CompassOctant> move_focus_in_direction(const ActionInput& in, const ActiveActionBindings& b,
                                                             double now, UiNavRepeatState& repeat);

// The `interact` action fired by its key or pad button this frame, and not by its mouse button.
bool interact_by_key_or_pad(const ActionInput& in, const ActiveActionBindings& b);

// The directional step of a screen: moves the focus along the map (no neighbour or no focus: nothing).
void navigate_menu_focus(tw::ecs::Res<ActiveActionBindings> bindings,
                         tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                         tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse,
                         tw::ecs::Query<const tw::input::Gamepad&> pads, tw::ecs::Res<tw::app::Time<>> time,
                         tw::ecs::ResMut<UiNavRepeatState> repeat, tw::ecs::ResMut<tw::ui::InputFocus> focus,
                         tw::ecs::Res<tw::ui::DirectionalNavigationMap> map);

// The interact test of an activation system, from the world's devices; false without the input layer.
bool interact_pressed(const std::optional<tw::ecs::Res<ActiveActionBindings>>& bindings,
                      const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                      const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                      const tw::ecs::Query<const tw::input::Gamepad&>& pads);

// A UI sound at volume 1.0 on the menu channel; its entity despawns when playback ends.
void play_menu_sound(tw::ecs::Commands& cmd, const tw::asset::AssetServer& server,
                     const tw::asset::Handle<tw::asset::AudioClip>& clip);

// Clears the navigation map and the UI focus (a screen's set-up and its exit).
void clear_menu_focus(tw::ui::DirectionalNavigationMap& map, tw::ui::InputFocus& focus);

// The menus shown over a running game (pause menu, multiplayer submenu, settings) stack in front of the
// game's own interface: its HUD, panels and the subtitle window.
inline constexpr std::int32_t kMenuOverGameGlobalZ = 10;

// On a label that must stay on one line inside its parent: its size when it fits, the parent's room besides its
// width (padding, borders, margins) and the row of buttons it stands in (none: its button's parent). The fit
// shrinks a longer label from `size`, so a long word never breaks inside nor runs past its button; the parents'
// widths come from the last layout. A label is hidden from its spawn until its box has been laid out and the
// label fitted to it, so no frame shows it running past its button at the size it was spawned with.
struct FittedMenuLabel {
  explicit FittedMenuLabel(float spawn_size = 14, float room_insets = 0,
                           std::optional<tw::ecs::Entity> in_row = std::nullopt)
      : size(spawn_size), insets(room_insets), row(in_row) {}
  float size;
  float insets;
  std::optional<tw::ecs::Entity> row;
  static void on_add(tw::ecs::World& world, tw::ecs::Entity label);
};
using FittedLabels = tw::ecs::Query<tw::ecs::Entity, const FittedMenuLabel&, const tw::ecs::ChildOf&,
                                    tw::ecs::Mut<tw::ui::TextFont>, const tw::ui::Text&>;
using FittedLabelShown = tw::ecs::Query<tw::ecs::Mut<tw::render::Visibility>, tw::ecs::With<FittedMenuLabel>>;
using FittedLabelBoxes = tw::ecs::Query<const tw::ui::ComputedNode&, tw::ecs::Opt<const tw::ecs::ChildOf>>;
// Labels of one style (size and font) in one row of buttons shrink together, to the size the longest of them
// needs, so a row of buttons keeps one size.
void fit_menu_labels(std::optional<tw::ecs::Res<tw::ui::UiScale>> scale,
                     std::optional<tw::ecs::ResMut<tw::ui::UiFonts>> fonts,
                     std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, FittedLabels labels,
                     FittedLabelBoxes boxes, FittedLabelShown shown);
// The same, except that labels of one style shrink together wherever they stand, so a panel's labels of one
// style keep one size.
void fit_menu_labels_by_style(std::optional<tw::ecs::Res<tw::ui::UiScale>> scale,
                              std::optional<tw::ecs::ResMut<tw::ui::UiFonts>> fonts,
                              std::optional<tw::ecs::Res<tw::asset::AssetServer>> server, FittedLabels labels,
                              FittedLabelBoxes boxes, FittedLabelShown shown);

// Inserted by the settings screens' plug-in; until then no menu offers a way into them.
struct SettingsScreensPresent {};

// Run condition of the directional systems: the input layer is set up.
tw::app::Condition input_layer_ready();

}  // namespace tarn
