/*
 * Turns a named action into its binding and tests that binding against the frame's keyboard, mouse
 * and gamepads. from_params gathers pointers to the bindings and devices, and the queries then
 * read through them. Held and just-pressed checks go to the shared action helpers, while releases
 * and mouse-only presses are tested here device by device.
 */
#include "core_game/mekframes/input_actions.hpp"

namespace tarn {

using namespace tw::input;

namespace {

const ActionBinding& binding_of(const ActiveActionBindings& b, MekframeAction a) {
  switch (a) {
    case MekframeAction::MoveUp:
      return b.move_up;
    case MekframeAction::MoveDown:
      return b.move_down;
    case MekframeAction::MoveLeft:
      return b.move_left;
    case MekframeAction::MoveRight:
      return b.move_right;
    case MekframeAction::Jump:
      return b.jump;
    case MekframeAction::EnterMekframeMode:
      return b.enter_mekframe_mode;
    case MekframeAction::ExitToRootMode:
      return b.exit_to_root_mode;
    case MekframeAction::ChangeMekframe:
      return b.change_mekframe;
    case MekframeAction::Interact:
      return b.interact;
    case MekframeAction::BuildingMode:
      return b.building_mode;
    case MekframeAction::MovementMode:
      return b.movement_mode;
    case MekframeAction::RotateObject:
      return b.rotate_object;
    case MekframeAction::MirrorBuilding:
      return b.mirror_building;
    case MekframeAction::DeleteBuilding:
      return b.delete_building;
  }
  // Each enumerator returns above, so only a value outside the enum gets here. With no default
  // case, compilers can warn when a new action lacks its binding.
  return b.move_up;
}

// Static, because from_params keeps the address after this call returns.
const ButtonInput<KeyCode>& no_keys() {
  static const ButtonInput<KeyCode> none;
  return none;
}
const ButtonInput<MouseButton>& no_buttons() {
  static const ButtonInput<MouseButton> none;
  return none;
}

}  // namespace

MekframeActions MekframeActions::from_params(std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                                             std::optional<tw::ecs::Res<ButtonInput<KeyCode>>> keys,
                                             std::optional<tw::ecs::Res<ButtonInput<MouseButton>>> mouse,
                                             tw::ecs::Query<const Gamepad&> pads) {
  // The result holds pointers into resources and Gamepad components, not copies, so use it within
  // the system call and don't store it.
  MekframeActions a;
  static const ActiveActionBindings defaults;
  // Without a bindings resource, the default-constructed bindings apply, so bindings_ is never
  // null here.
  a.bindings_ = bindings ? &bindings->get() : &defaults;
  a.keys_ = keys ? &keys->get() : &no_keys();
  a.mouse_ = mouse ? &mouse->get() : &no_buttons();
  for (const Gamepad& p : pads) a.pads_.push_back(&p);
  return a;
}

bool MekframeActions::held(MekframeAction a) const {
  return action_held(binding_of(*bindings_, a), *keys_, *mouse_, pads_);
}
bool MekframeActions::just_pressed(MekframeAction a) const {
  return action_just_pressed(binding_of(*bindings_, a), *keys_, *mouse_, pads_);
}
bool MekframeActions::just_pressed(const ActionBinding& b) const {
  return action_just_pressed(b, *keys_, *mouse_, pads_);
}
// One device's release is enough, even if another still holds the action: letting go of the key
// returns true while the bound pad button stays down. Devices without a binding are skipped.
bool MekframeActions::just_released(MekframeAction a) const {
  const ActionBinding& b = binding_of(*bindings_, a);
  if (b.key && keys_->just_released(*b.key)) return true;
  if (b.mouse_button && mouse_->just_released(*b.mouse_button)) return true;
  if (b.gamepad_button)
    for (const Gamepad* p : pads_)
      if (p->just_released(*b.gamepad_button)) return true;
  return false;
}
// False when the action has no mouse button, or when only its key or pad button was pressed.
bool MekframeActions::mouse_just_pressed(MekframeAction a) const {
  const ActionBinding& b = binding_of(*bindings_, a);
  return b.mouse_button && mouse_->just_pressed(*b.mouse_button);
}
bool MekframeActions::shift_held() const {
  return keys_->pressed(KeyCode::ShiftLeft) || keys_->pressed(KeyCode::ShiftRight);
}
glm::vec2 MekframeActions::move_stick() const { return read_axis_pair(bindings_->move_stick, pads_); }
glm::vec2 MekframeActions::look_stick() const { return read_axis_pair(bindings_->look_stick, pads_); }

}  // namespace tarn
