#pragma once
// Rotations as Euler angles in the Y, X, Z order (yaw about Y, then pitch about X, then roll about Z, in
// radians), the form records use to store an upright body's orientation.
//
//   glm::vec3 a = to_euler_yxz(t.rotation);     // (yaw, pitch, roll)
//   t.rotation = from_euler_yxz(a.x, a.y, a.z);
#ifndef GLM_ENABLE_EXPERIMENTAL
#define GLM_ENABLE_EXPERIMENTAL
#endif
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <glm/vec3.hpp>

namespace tw::transform {

inline glm::quat from_euler_yxz(float yaw, float pitch, float roll) {
  return glm::quat_cast(glm::eulerAngleYXZ(yaw, pitch, roll));
}

inline glm::vec3 to_euler_yxz(const glm::quat& q) {
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
  glm::extractEulerAngleYXZ(glm::mat4_cast(glm::normalize(q)), yaw, pitch, roll);
  return {yaw, pitch, roll};
}

}  // namespace tw::transform
