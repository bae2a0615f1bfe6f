#pragma once
// The binding of every game action and the control-guide glyphs of each, both rebuilt from `SettingsGlobal`.
//
// Every input-reading system reads `ActiveActionBindings`, never the settings, and tests an action through it:
//
//   void jump_system(Res<ActiveActionBindings> b, Res<ButtonInput<KeyCode>> keys,
//                    Res<ButtonInput<MouseButton>> mouse, Query<const Gamepad&> pads) {
//     const ActionInput in = action_input(*b, *keys, *mouse, pads);
//     if (in.just_pressed(b->jump)) ...;           // key, mouse button or pad button went down this frame
//     if (in.held(b->move_up)) ...;                // any part is down
//     glm::vec2 stick = in.stick(b->move_stick);   // per axis the largest deflection over the listed pads
//   }
//
// Only the pads listed in `gamepads` count (the input layer keeps the list as pads come and go). Several
// actions may share a key; the reading system's game state decides which one acts.
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>

#include "asset/image.hpp"
#include "ecs/ecs.hpp"
#include "input/input.hpp"
#include "settings/settings.hpp"
#include "splash_screen/controller_global/glyphs.hpp"
#include "splash_screen/fast_assets.hpp"

namespace tarn {

// An absent part never fires.
struct ActionBinding {
  std::optional<tw::input::KeyCode> key;
  std::optional<tw::input::MouseButton> mouse_button;
  std::optional<tw::input::GamepadButton> gamepad_button;
  friend bool operator==(const ActionBinding&, const ActionBinding&) = default;
};

// A stick: its horizontal and vertical axis.
struct AxisPairBinding {
  tw::input::GamepadAxis x;
  tw::input::GamepadAxis y;
  friend bool operator==(const AxisPairBinding&, const AxisPairBinding&) = default;
};

// The default value holds the settings' default bindings and no pads.
struct ActiveActionBindings {
  using Key = tw::input::KeyCode;
  using Pad = tw::input::GamepadButton;
  using Mouse = tw::input::MouseButton;
  std::vector<tw::ecs::Entity> gamepads;  // the pads that count, in the order the gamepad query gave them
  ActionBinding move_up{Key::KeyW, {}, {}};
  ActionBinding move_down{Key::KeyS, {}, {}};
  ActionBinding move_left{Key::KeyA, {}, {}};
  ActionBinding move_right{Key::KeyD, {}, {}};
  ActionBinding jump{Key::Space, {}, Pad{Pad::RightThumb}};
  ActionBinding nav_up{{}, {}, Pad{Pad::DPadUp}};
  ActionBinding nav_down{{}, {}, Pad{Pad::DPadDown}};
  ActionBinding nav_left{{}, {}, Pad{Pad::DPadLeft}};
  ActionBinding nav_right{{}, {}, Pad{Pad::DPadRight}};
  ActionBinding enter_mekframe_mode{Key::KeyE, {}, Pad{Pad::West}};
  ActionBinding exit_to_root_mode{Key::KeyQ, {}, Pad{Pad::Select}};
  ActionBinding toggle_menu{Key::Escape, {}, Pad{Pad::Start}};
  ActionBinding building_mode{Key::KeyE, {}, Pad{Pad::West}};
  ActionBinding movement_mode{Key::KeyV, {}, Pad{Pad::LeftTrigger2}};
  ActionBinding change_mekframe{Key::Tab, {}, Pad{Pad::DPadRight}};
  ActionBinding rotate_object{Key::KeyR, {}, Pad{Pad::DPadLeft}};
  ActionBinding delete_building{Key::KeyC, {}, Pad{Pad::DPadDown}};
  ActionBinding mirror_building{Key::KeyM, {}, Pad{Pad::DPadUp}};
  ActionBinding mekframe_information{Key::KeyZ, {}, Pad{Pad::North}};
  ActionBinding interact{{}, Mouse{Mouse::Left}, Pad{Pad::South}};
  ActionBinding step_back{{}, Mouse{Mouse::Right}, Pad{Pad::East}};
  ActionBinding skip_dialogue{Key::Enter, {}, Pad{Pad::LeftThumb}};
  ActionBinding cycle_global_view{Key::Tab, {}, Pad{Pad::RightTrigger2}};
  AxisPairBinding move_stick{{tw::input::GamepadAxis::LeftStickX}, {tw::input::GamepadAxis::LeftStickY}};
  AxisPairBinding look_stick{{tw::input::GamepadAxis::RightStickX}, {tw::input::GamepadAxis::RightStickY}};
  Pad zoom_in_button{Pad::RightTrigger};
  Pad zoom_out_button{Pad::LeftTrigger};
  friend bool operator==(const ActiveActionBindings&, const ActiveActionBindings&) = default;
};

// The bindings of the settings' three sections (toggle_fps_stats has no action here), with these pads.
ActiveActionBindings action_bindings_from_settings(const SettingsGlobal& s, std::vector<tw::ecs::Entity> gamepads = {});

// ---- Testing an action

// Held: the key, the mouse button or the pad button (on any of `pads`) is down.
bool action_held(const ActionBinding& b, const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                 const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                 std::span<const tw::input::Gamepad* const> pads);
// Just pressed: the key, the mouse button or the pad button (on any of `pads`) went down this frame.
bool action_just_pressed(const ActionBinding& b, const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                         const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                         std::span<const tw::input::Gamepad* const> pads);
// Per axis, the value of largest magnitude over the pads; (0, 0) without pads.
glm::vec2 read_axis_pair(const AxisPairBinding& b, std::span<const tw::input::Gamepad* const> pads);
// The pads of `gamepads` that the query still finds, in list order.
std::vector<const tw::input::Gamepad*> listed_gamepads(const ActiveActionBindings& b,
                                                       const tw::ecs::Query<const tw::input::Gamepad&>& pads);

// One frame's devices seen through the bindings.
struct ActionInput {
  const tw::input::ButtonInput<tw::input::KeyCode>& keys;
  const tw::input::ButtonInput<tw::input::MouseButton>& mouse;
  std::vector<const tw::input::Gamepad*> pads;

  bool held(const ActionBinding& b) const { return action_held(b, keys, mouse, pads); }
  bool just_pressed(const ActionBinding& b) const { return action_just_pressed(b, keys, mouse, pads); }
  glm::vec2 stick(const AxisPairBinding& b) const { return read_axis_pair(b, pads); }
  // The analogue value of a pad button (0..1), the largest over the pads.
  float button_value(tw::input::GamepadButton b) const;
};
ActionInput action_input(const ActiveActionBindings& b, const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                         const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                         const tw::ecs::Query<const tw::input::Gamepad&>& pads);

// ---- Control-guide glyphs

// The glyphs of one control-guide entry.
struct ActionGlyphs {
  std::vector<tw::asset::Handle<tw::asset::Image>> keyboard_glyphs;  // side by side; only `move` has them
  std::vector<GlyphId> gamepad_glyphs;                               // ids into GamepadIcons, no duplicates
  tw::asset::Handle<tw::asset::Image> keyboard_glyph;                // shown when keyboard_glyphs is empty;
                                                                     // empty for a key without a cap
  std::optional<glm::vec2> keyboard_glyph_size;                      // pixels; none: the guide's default
  std::optional<glm::vec2> gamepad_glyph_size;
};

// The 23 entries the control guide can show, in the guide's order.
struct ActionMapResource {
  ActionGlyphs move_up, move_down, move_left, move_right, jump, enter_mekframe_mode, exit_to_root_mode, toggle_menu,
      building_mode, movement_mode, change_mekframe, rotate_object, delete_building, mirror_building,
      mekframe_information, interact, step_back, skip_dialogue, navigate, move, look, zoom, cycle_global_view;
};

ActionMapResource build_action_map(const KeyBindings& keys, const MouseBindings& mouse, const GamepadBindings& pad,
                                   const KeyboardMouseAssets& kbm);

// The held stick direction of menu and panel navigation: 0 up, 2 right, 4 down, 6 left, 8 none.
struct UiNavRepeatState {
  double next_repeat_at = 0.0;  // elapsed seconds at which a held direction repeats next
  std::uint8_t direction = 8;
};

// ---- Systems (registered by ControllerGlobalPlugin)

// Once the fast asset set is in: the action map and the bindings from the settings, with every pad present.
void setup_action_map(tw::ecs::Commands cmd, tw::ecs::Res<SettingsGlobal> settings,
                      tw::ecs::Res<KeyboardMouseAssets> kbm,
                      tw::ecs::Query<tw::ecs::Entity, tw::ecs::With<tw::input::Gamepad>> pads);

}  // namespace tarn
