#pragma once
// The one place mekframe code reads the player's actions: by name, through the shell's action bindings and the
// frame's keyboard, mouse and gamepad state. A system takes it as a parameter:
//
//   void enter(MekframeActions in, MessageWriter<ClaimMekframeRequest> claims) {
//     if (in.just_pressed(MekframeAction::EnterMekframeMode)) claims.write({true});
//   }
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "ecs/ecs.hpp"
#include "input/input.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"

namespace tarn {

enum class MekframeAction {
  MoveUp,
  MoveDown,
  MoveLeft,
  MoveRight,
  Jump,
  EnterMekframeMode,
  ExitToRootMode,
  ChangeMekframe,
  Interact,
  BuildingMode,
  MovementMode,
  RotateObject,
  MirrorBuilding,
  DeleteBuilding
};

class MekframeActions {
 public:
  // As a system parameter: the bindings, keyboard, mouse and gamepads of this frame; missing input resources
  // read as nothing pressed.
  static MekframeActions from_params(std::optional<tw::ecs::Res<ActiveActionBindings>> bindings,
                                     std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>>> keys,
                                     std::optional<tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>>> mouse,
                                     tw::ecs::Query<const tw::input::Gamepad&> pads);

  bool held(MekframeAction a) const;
  bool just_pressed(MekframeAction a) const;
  bool just_released(MekframeAction a) const;
  bool just_pressed(const ActionBinding& b) const;
  // The action's mouse button, when it has one, went down this frame.
  bool mouse_just_pressed(MekframeAction a) const;
  bool shift_held() const;
  glm::vec2 move_stick() const;  // y positive forward
  glm::vec2 look_stick() const;
  // The same devices for the shared helpers that take them whole (menu focus steps).
  ActionInput action_input() const { return {*keys_, *mouse_, pads_}; }

 private:
  const ActiveActionBindings* bindings_ = nullptr;
  const tw::input::ButtonInput<tw::input::KeyCode>* keys_ = nullptr;
  const tw::input::ButtonInput<tw::input::MouseButton>* mouse_ = nullptr;
  std::vector<const tw::input::Gamepad*> pads_;
};

}  // namespace tarn
