#pragma once
// The markers of the game's two kinds of 3D camera: the free overview camera and a mekframe's first-person
// camera. Systems that look for "the camera" filter by these. The overview camera's controller state is here
// too, so that the features that save or restore it need not see the camera's systems.
#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tarn {

struct GlobalCamera {};
// On a mekframe's first-person camera: its pitch in radians, within a quarter turn up or down.
struct MekframeCamera {
  float pitch = 0.0f;
};

struct GlobalCameraController {
  float pitch = 0.0f;
  float yaw = 0.0f;
  glm::vec3 last_position{0.0f};
  glm::vec3 desired_velocity{0.0f};
  bool look_enabled = true;
};

inline constexpr float kPitchLimit = 1.5707964f;

// Sets the controller's yaw and pitch to those of `rotation` (a rotation without roll, as the look makes), so
// that the first look turns on from the view shown instead of from yaw 0 and pitch 0. For a spawn and a load.
inline void look_from_rotation(GlobalCameraController& c, const glm::quat& rotation) {
  const glm::vec3 f = rotation * glm::vec3(0, 0, -1), right = rotation * glm::vec3(1, 0, 0);
  // The right vector holds the yaw whatever the pitch, also looking straight up or down.
  c.yaw = std::atan2(-right.z, right.x);
  c.pitch = std::clamp(std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z)), -kPitchLimit, kPitchLimit);
}

}  // namespace tarn
