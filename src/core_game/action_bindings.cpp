/*
 * Turns the settings' key, mouse and gamepad bindings into one ActiveActionBindings record, and
 * tests single bindings against the current input state. sync_action_bindings overwrites the whole
 * record from the settings. The query functions keep no state and take the binding as an argument,
 * so a changed binding counts from the first query made after the sync.
 */
#include "core_game/action_bindings.hpp"

#include <cmath>

namespace tarn::core_game {

using namespace tw::input;

ActiveActionBindings action_bindings_from_settings(const settings::SettingsGlobal& s) {
  ActiveActionBindings b;
  const auto& k = s.key_bindings;
  const auto& g = s.gamepad_bindings;
  // The braces run key, mouse, gamepad; an empty {} means that device cannot trigger the action.
  b.move_up = {k.move_up, {}, {}};
  b.move_down = {k.move_down, {}, {}};
  b.move_left = {k.move_left, {}, {}};
  b.move_right = {k.move_right, {}, {}};
  b.step_back = {{}, s.mouse_bindings.step_back, g.step_back};
  b.skip_dialogue = {k.skip_dialogue, {}, g.skip_dialogue};
  b.cycle_global_view = {k.cycle_global_view, {}, g.cycle_global_view};
  b.jump = {k.jump, {}, g.jump};
  b.enter_mekframe_mode = {k.enter_mekframe_mode, {}, g.enter_mekframe_mode};
  b.exit_to_root_mode = {k.exit_to_root_mode, {}, g.exit_to_root_mode};
  b.change_mekframe = {k.change_mekframe, {}, g.change_mekframe};
  b.interact = {{}, s.mouse_bindings.interact, g.interact};
  b.zoom_in_button = g.zoom_in_button;
  b.zoom_out_button = g.zoom_out_button;
  b.move_stick = {g.move_stick.horizontal, g.move_stick.vertical};
  b.look_stick = {g.look_stick.horizontal, g.look_stick.vertical};
  return b;
}

bool action_held(const ActionBinding& b, const ButtonInput<KeyCode>& keys, const ButtonInput<MouseButton>& mouse,
                 std::span<const Gamepad* const> pads) {
  if (b.key && keys.pressed(*b.key)) return true;
  if (b.mouse && mouse.pressed(*b.mouse)) return true;
  if (b.gamepad)
    for (const Gamepad* p : pads)
      if (p->pressed(*b.gamepad)) return true;
  return false;
}

// The devices are tested separately, so a fresh mouse click counts even while the bound key is
// already held down.
bool action_just_pressed(const ActionBinding& b, const ButtonInput<KeyCode>& keys, const ButtonInput<MouseButton>& mouse,
                         std::span<const Gamepad* const> pads) {
  if (b.key && keys.just_pressed(*b.key)) return true;
  if (b.mouse && mouse.just_pressed(*b.mouse)) return true;
  if (b.gamepad)
    for (const Gamepad* p : pads)
      if (p->just_pressed(*b.gamepad)) return true;
  return false;
}

// The axes are picked independently, so the result can mix pads: (0.2, -0.9) and (-0.5, 0.1) give
// (-0.5, -0.9). On equal magnitudes the strict > keeps the earlier pad's value.
glm::vec2 read_axis_pair(const AxisPairBinding& b, std::span<const Gamepad* const> pads) {
  glm::vec2 v(0.0f);
  for (const Gamepad* p : pads) {
    const float x = p->get(b.x), y = p->get(b.y);
    if (std::abs(x) > std::abs(v.x)) v.x = x;
    if (std::abs(y) > std::abs(v.y)) v.y = y;
  }
  return v;
}

void sync_action_bindings(tw::ecs::Res<settings::SettingsGlobal> s, tw::ecs::ResMut<ActiveActionBindings> b) {
  *b = action_bindings_from_settings(*s);
}

}  // namespace tarn::core_game
