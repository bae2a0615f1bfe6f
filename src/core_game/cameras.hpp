#pragma once
// The markers of the game's two kinds of 3D camera: the free overview camera and a mekframe's first-person
// camera. Systems that look for "the camera" filter by these. The overview camera's controller state is here
// too, so that the features that save or restore it need not see the camera's systems.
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

}  // namespace tarn
