#pragma once
// The free overview camera: look and flight computed from the frame's input.
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ecs/ecs.hpp"

namespace tarn::core_game {

// Control scheme tag of the overview camera's floating controller.
struct CameraControlScheme {};

struct GlobalCameraController {
  float pitch = 0.0f;
  float yaw = 0.0f;
  glm::vec3 last_position{0.0f};
  glm::vec3 desired_velocity{0.0f};
  bool look_enabled = true;
};

inline constexpr float kCameraBaseSpeed = 25.0f;
inline constexpr float kPitchLimit = 1.5707964f;

// One frame of look input.
struct LookInput {
  glm::vec2 mouse_delta{0.0f};
  glm::vec2 stick{0.0f};
  float speed_multiplier = 1.0f;
  float mouse_sensitivity = 1.0f;
  float stick_sensitivity = 1.0f;
  float dt = 0.0f;
};
// Applies look to pitch and yaw; false when there was nothing to apply (the rotation stays as it is).
bool apply_camera_look(GlobalCameraController& c, const LookInput& in);
glm::quat camera_rotation(float yaw, float pitch);

// One frame of flight input.
struct MoveInput {
  bool left = false, right = false, up = false, down = false;
  glm::vec2 stick{0.0f};
  float wheel = 0.0f;         // sum of the frame's vertical scroll amounts
  float zoom_buttons = 0.0f;  // zoom-in minus zoom-out analog values over all pads
  float speed_multiplier = 1.0f;
  float stick_sensitivity = 1.0f;
};
// The velocity the controller is to fly at; exactly zero without input.
glm::vec3 camera_desired_velocity(const glm::quat& rotation, const MoveInput& in);

// Keeps the camera 2-20 m above the ground found `hit_distance` below (y + 0.5); no hit leaves y free.
float clamp_camera_height(float y, std::optional<float> hit_distance);

}  // namespace tarn::core_game
