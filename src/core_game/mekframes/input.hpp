#pragma once
// Piloting input: mouse and look stick turn the mekframe's heading (LocalYaw, shown at once by apply_local_yaw)
// and its camera's pitch; movement keys, movement stick and jump become one MekframeMovementInput per frame for
// the server, which alone moves the body. Moving or jumping also asks the server to stop hand mining.
#include <optional>

#include <glm/vec2.hpp>

#include "app/app.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "core_game/mekframes/messages.hpp"
#include "ecs/ecs.hpp"
#include "input/input.hpp"

namespace tarn {

// One frame of look input.
struct MekframeLookInput {
  glm::vec2 mouse{0.0f};  // summed mouse motion
  glm::vec2 stick{0.0f};  // the look stick, before its dead zone
  float speed_factor = 1.0f;
  float mouse_sensitivity = 1.0f;
  float stick_sensitivity = 1.0f;
  float dt = 0.0f;
};
struct YawPitch {
  float yaw = 0.0f;
  float pitch = 0.0f;
};
// The new heading and pitch (pitch clamped to a quarter turn); none when there was nothing to apply.
std::optional<YawPitch> apply_mekframe_look(YawPitch current, const MekframeLookInput& in);

// One frame of movement input.
struct MekframeMoveInput {
  bool up = false, down = false, left = false, right = false, jump = false;
  glm::vec2 stick{0.0f};  // the movement stick, y forward
  bool blocked = false;   // movement blocked or a pop-up shown
};
struct MekframeMoveMessages {
  MekframeMovementInput movement;
  bool stop_mining = false;
};
// What the pilot's copy sends this frame, at heading yaw with the controller's speed and the debug speed factor.
MekframeMoveMessages mekframe_move_messages(const MekframeMoveInput& in, float yaw, float speed, float speed_factor);

// The view's horizontal forward and right at a heading (the camera looks along the machine's +z).
glm::vec3 view_forward(float yaw);
glm::vec3 view_right(float yaw);

void collect_mekframe_input(tw::ecs::World& world);
void handle_mouse_look(tw::ecs::MessageReader<tw::input::MouseMotion> motion, tw::ecs::World& world);
void apply_local_yaw(tw::ecs::Query<const LocalYaw&, tw::transform::Transform&, tw::ecs::With<ActiveMekFrame>> active);

}  // namespace tarn
