/*
 * Computes the overview camera's look angles, flight velocity and permitted height from plain
 * values, with no access to the world. Yaw and pitch build up in the controller passed in, while
 * velocity and height are worked out afresh on each call.
 */
#include "core_game/global_camera.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarn {

namespace {
constexpr float kEpsilon = 1.1920929e-7f;
}

// Pitch turns about x first and yaw about the vertical axis second, so the view never rolls. With
// both at zero the camera looks along -z.
glm::quat camera_rotation(float yaw, float pitch) {
  return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
}

// Stopping at 2 keeps the byte from wrapping: locked frames count 0, 1, 2, 2, and one free frame
// returns to 0.
std::uint8_t next_locked_frames(std::uint8_t frames, bool locked) {
  return locked ? std::min<std::uint8_t>(frames + 1, kLockedFramesForLook) : 0;
}

bool apply_camera_look(GlobalCameraController& c, const LookInput& in) {
  glm::vec2 s = in.stick;
  if (s.x * s.x + s.y * s.y <= 0.04f) s = glm::vec2(0.0f);  // radial dead zone 0.2
  const glm::vec2 d = in.mouse_delta;
  if (d.x == 0 && d.y == 0 && s.x == 0 && s.y == 0) return false;
  const float k = in.speed_multiplier, m = in.mouse_sensitivity, g = in.stick_sensitivity;
  // Mouse deltas are already per frame; stick values are rates.
  c.yaw -= k * d.x * m + k * s.x * g * in.dt;
  c.pitch = std::clamp(c.pitch - (k * d.y * m - k * s.y * g * in.dt), -kPitchLimit, kPitchLimit);
  return true;
}

glm::vec3 camera_desired_velocity(const glm::quat& rotation, const MoveInput& in) {
  glm::vec3 right = rotation * glm::vec3(1, 0, 0);
  right = glm::length(right) > 0 ? glm::normalize(right) : glm::vec3(0);
  glm::vec3 fwd = rotation * glm::vec3(0, 0, -1);
  const glm::vec3 view = fwd;
  fwd.y = 0;
  float fl = std::sqrt(fwd.x * fwd.x + fwd.z * fwd.z);
  if (fl < 1e-4f) {
    // Looking (almost) straight up or down the view's horizontal part is rounding noise; the camera's up
    // vector then points along the yaw direction (away from it when looking up).
    glm::vec3 up = rotation * glm::vec3(0, 1, 0);
    up.y = 0;
    const float ul = std::sqrt(up.x * up.x + up.z * up.z);
    if (ul > 0) {
      fwd = up * (view.y < 0 ? 1.0f : -1.0f);
      fl = ul;
    }
  }
  fwd = fl > 0 ? fwd / fl : glm::vec3(0);

  glm::vec3 d(0.0f);
  if (in.left) d -= right;
  if (in.right) d += right;
  if (in.up) d += fwd;
  if (in.down) d -= fwd;
  const bool keys = in.left || in.right || in.up || in.down;
  bool stick = false;
  if (std::abs(in.stick.x) > 0.15f) {
    d += right * in.stick.x;
    stick = true;
  }
  if (std::abs(in.stick.y) > 0.15f) {
    d += fwd * in.stick.y;
    stick = true;
  }
  float z = 3.0f * in.wheel;
  if (std::abs(in.zoom_buttons) > 0.01f) z += 5.0f * in.zoom_buttons;
  // A NaN or negative multiplier counts as zero, so it can't spoil or reverse the velocity.
  const float s = std::isnan(in.speed_multiplier) ? 0.0f : std::max(in.speed_multiplier, 0.0f);

  glm::vec3 v(0.0f);
  if (glm::dot(d, d) > kEpsilon) {
    const float f = (stick && !keys) ? in.stick_sensitivity : 1.0f;
    // Only the direction of d survives: a stick at 0.2 flies as fast as one at 1.0, and two keys
    // held diagonally are no faster than one.
    v = glm::normalize(d) * kCameraBaseSpeed * s * f;
  }
  // Zoom follows the full view direction, height included, and isn't normalised: one wheel unit at
  // multiplier 1 adds 3 * 25 = 75.
  if (std::abs(z) > kEpsilon) v += view * z * kCameraBaseSpeed * s;
  return glm::dot(v, v) > kEpsilon ? v : glm::vec3(0.0f);
}

float clamp_camera_height(float y, std::optional<float> hit_distance) {
  if (!hit_distance) return y;
  // With y = 10 and a hit at 1.5, the ground is at 9 and the camera rises to 11; with a hit at 4.5
  // it is at 6 and y stays 10.
  const float ground = (y + 0.5f) - *hit_distance;
  return std::clamp(y, ground + 2.0f, ground + 20.0f);
}

}  // namespace tarn
