#pragma once
// The actions the overview camera and the step-back detector read, resolved from the settings' bindings.
// Stands in for the input layer's binding table until that subsystem lands.
#include <optional>
#include <span>

#include <glm/vec2.hpp>

#include "app/app.hpp"
#include "input/input.hpp"
#include "settings/settings.hpp"

namespace tarn::core_game {

struct ActionBinding {
  std::optional<tw::input::KeyCode> key;
  std::optional<tw::input::MouseButton> mouse;
  std::optional<tw::input::GamepadButton> gamepad;
};

struct AxisPairBinding {
  tw::input::GamepadAxis x;
  tw::input::GamepadAxis y;
};

struct ActiveActionBindings {
  ActionBinding move_up{tw::input::KeyCode::KeyW, {}, {}};
  ActionBinding move_down{tw::input::KeyCode::KeyS, {}, {}};
  ActionBinding move_left{tw::input::KeyCode::KeyA, {}, {}};
  ActionBinding move_right{tw::input::KeyCode::KeyD, {}, {}};
  ActionBinding step_back{{}, tw::input::MouseButton{tw::input::MouseButton::Right},
                          tw::input::GamepadButton{tw::input::GamepadButton::East}};
  ActionBinding skip_dialogue{tw::input::KeyCode::Enter, {}, tw::input::GamepadButton{tw::input::GamepadButton::LeftThumb}};
  ActionBinding cycle_global_view{tw::input::KeyCode::Tab, {},
                                  tw::input::GamepadButton{tw::input::GamepadButton::RightTrigger2}};
  ActionBinding jump{tw::input::KeyCode::Space, {}, tw::input::GamepadButton{tw::input::GamepadButton::RightThumb}};
  ActionBinding enter_mekframe_mode{tw::input::KeyCode::KeyE, {}, tw::input::GamepadButton{tw::input::GamepadButton::West}};
  ActionBinding exit_to_root_mode{tw::input::KeyCode::KeyQ, {}, tw::input::GamepadButton{tw::input::GamepadButton::Select}};
  ActionBinding change_mekframe{tw::input::KeyCode::Tab, {}, tw::input::GamepadButton{tw::input::GamepadButton::DPadRight}};
  ActionBinding interact{{}, tw::input::MouseButton{tw::input::MouseButton::Left},
                         tw::input::GamepadButton{tw::input::GamepadButton::South}};
  tw::input::GamepadButton zoom_in_button{tw::input::GamepadButton::RightTrigger};
  tw::input::GamepadButton zoom_out_button{tw::input::GamepadButton::LeftTrigger};
  AxisPairBinding move_stick{{tw::input::GamepadAxis::LeftStickX}, {tw::input::GamepadAxis::LeftStickY}};
  AxisPairBinding look_stick{{tw::input::GamepadAxis::RightStickX}, {tw::input::GamepadAxis::RightStickY}};
};

ActiveActionBindings action_bindings_from_settings(const settings::SettingsGlobal& s);

// Held: the key, the mouse button or the pad button (on any pad) is down.
bool action_held(const ActionBinding& b, const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                 const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                 std::span<const tw::input::Gamepad* const> pads);
// Just pressed: the key, else the mouse button, else the pad button (on any pad) went down this frame.
bool action_just_pressed(const ActionBinding& b, const tw::input::ButtonInput<tw::input::KeyCode>& keys,
                         const tw::input::ButtonInput<tw::input::MouseButton>& mouse,
                         std::span<const tw::input::Gamepad* const> pads);
// Per axis, the value of largest magnitude over the pads; (0, 0) without pads.
glm::vec2 read_axis_pair(const AxisPairBinding& b, std::span<const tw::input::Gamepad* const> pads);

// Keeps ActiveActionBindings in line with the settings record.
void sync_action_bindings(tw::ecs::Res<settings::SettingsGlobal> s, tw::ecs::ResMut<ActiveActionBindings> b);

}  // namespace tarn::core_game
