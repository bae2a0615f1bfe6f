/*
 * Turns the active pilot's actions, sticks and mouse motion into movement messages and a view
 * direction. The arithmetic sits in functions that take plain values and return results, while the
 * systems gather the input and store or send what comes back. LocalYaw is the shared state: mouse
 * look writes it, movement reads it to turn keys into world directions, and apply_local_yaw copies
 * it into the mekframe's rotation. Pitch goes to the child camera alone, so looking up or down
 * does not tilt the body.
 */
#include "core_game/mekframes/input.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core_game/mekframes/input_actions.hpp"
#include "core_game/shell_resources.hpp"
#include "settings/settings.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::transform::Transform;

namespace {

constexpr float kMoveStickDeadZone = 0.15f;
// Compared with a squared length, so the stick must be pushed beyond 0.2.
constexpr float kLookStickDeadZoneSq = 0.04f;

// Cuts without rescaling: 0.15 gives 0, while 0.16 stays 0.16.
float dead_zoned(float v) { return std::abs(v) <= kMoveStickDeadZone ? 0.0f : v; }

float speed_factor(const std::optional<Res<CameraSpeedState>>& s) { return s ? (*s)->speed_multiplier : 1.0f; }

// Without an override state every category counts as open.
bool category_open(const std::optional<Res<InputOverrideState>>& o, InputCategory c) {
  return !o || input_open(**o, c);
}

}  // namespace

// Yaw 0 looks along +z with -x to the right; a yaw of 90 degrees looks along +x with +z to the
// right.
glm::vec3 view_forward(float yaw) { return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::vec3(0, 0, 1); }
glm::vec3 view_right(float yaw) { return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::vec3(-1, 0, 0); }

std::optional<YawPitch> apply_mekframe_look(YawPitch c, const MekframeLookInput& in) {
  // The dead zone is round, not per axis: (0.15, 0.15) has a squared length of 0.045 and passes.
  const glm::vec2 stick = glm::dot(in.stick, in.stick) > kLookStickDeadZoneSq ? in.stick : glm::vec2(0.0f);
  if (in.mouse == glm::vec2(0.0f) && stick == glm::vec2(0.0f)) return std::nullopt;
  const float k = in.speed_factor, m = in.mouse_sensitivity, g = in.stick_sensitivity, t = in.dt;
  // Mouse motion is already a distance, so only the stick, which acts as a turning rate, is
  // multiplied by the frame time.
  c.yaw -= k * in.mouse.x * m + k * stick.x * g * t;
  // The signs differ on purpose of direction: positive mouse y lowers the pitch, positive stick y
  // raises it.
  c.pitch -= k * in.mouse.y * m - k * stick.y * g * t;
  c.pitch = std::clamp(c.pitch, -kMaxPitch, kMaxPitch);
  return c;
}

MekframeMoveMessages mekframe_move_messages(const MekframeMoveInput& in, float yaw, float speed, float factor) {
  MekframeMoveMessages out;
  out.movement.yaw = yaw;
  // Blocked input still reports the yaw, but no direction, jump or mining stop.
  if (in.blocked) return out;
  const glm::vec3 forward = view_forward(yaw), right = view_right(yaw);
  glm::vec3 keys(0.0f);
  if (in.up) keys += forward;
  if (in.down) keys -= forward;
  if (in.left) keys -= right;
  if (in.right) keys += right;
  const glm::vec2 stick{dead_zoned(in.stick.x), dead_zoned(in.stick.y)};
  const glm::vec3 direction = keys + forward * stick.y + right * stick.x;
  out.movement.jump = in.jump;
  const bool any_key = glm::length(keys) > 0.0f;
  const float stick_magnitude = std::min(glm::length(stick), 1.0f);
  // Any key that is not cancelled by its opposite gives full speed; the stick alone scales it. A
  // stick at (0, 0.5) with speed 10 and factor 1 moves at 5.
  const float move_factor = any_key ? 1.0f : stick_magnitude;
  // Also keeps a zero vector, such as a key against an equal stick push, away from normalize,
  // which would divide by zero.
  if (glm::length(direction) == 0.0f || (!any_key && move_factor <= kMoveStickDeadZone)) {
    // A jump on the spot stops mining; standing still does not.
    out.stop_mining = in.jump;
    return out;
  }
  const glm::vec3 movement = glm::normalize(direction) * std::max(move_factor, 0.0f) * speed * factor;
  out.movement.direction = {movement.x, 0.0f, movement.z};
  out.stop_mining = true;
  return out;
}

void collect_mekframe_input(ActivePilot active, MekframeActions actions,
                            std::optional<Res<InputOverrideState>> overrides,
                            std::optional<Res<CameraSpeedState>> speed, MessageWriter<StopMiningRequest> stop,
                            MessageWriter<MekframeMovementInput> movement) {
  const auto one = active.single();
  if (!one) return;
  const auto [entity, yaw, controller, kids] = *one;
  if (!yaw || !controller) return;
  MekframeMoveInput in;
  in.blocked = !category_open(overrides, InputCategory::Movement);
  in.up = actions.held(MekframeAction::MoveUp);
  in.down = actions.held(MekframeAction::MoveDown);
  in.left = actions.held(MekframeAction::MoveLeft);
  in.right = actions.held(MekframeAction::MoveRight);
  in.jump = actions.held(MekframeAction::Jump);
  in.stick = actions.move_stick();
  const MekframeMoveMessages m = mekframe_move_messages(in, yaw->value, controller->speed, speed_factor(speed));
  if (m.stop_mining) stop.write(StopMiningRequest{});
  // Sent even when idle or blocked, so the yaw keeps arriving.
  movement.write(m.movement);
}

void handle_mouse_look(MessageReader<tw::input::MouseMotion> motion, ActivePilot active, Query<Mut<LocalYaw>> yaws,
                       PilotCameras cameras, MekframeActions actions, std::optional<Res<InputOverrideState>> overrides,
                       std::optional<Res<CameraSpeedState>> speed, std::optional<Res<SettingsGlobal>> settings,
                       Res<tw::app::Time<>> time) {
  if (!category_open(overrides, InputCategory::Camera)) {
    // Drops motion gathered while the camera is blocked, so the view does not jump once it opens
    // again.
    motion.clear();
    return;
  }
  glm::vec2 delta(0.0f);
  for (const auto& m : motion.read()) delta += m.delta;
  const auto one = active.single();
  if (!one) return;
  const auto [entity, yaw, controller, kids] = *one;
  if (!yaw) return;
  std::optional<Entity> camera;
  if (kids)
    for (Entity c : *kids)
      if (cameras.contains(c)) {
        camera = c;
        break;
      }
  const SettingsGlobal fallback;
  const SettingsGlobal& s = settings ? **settings : fallback;
  MekframeLookInput in;
  in.mouse = delta;
  in.stick = actions.look_stick();
  in.speed_factor = speed_factor(speed);
  in.mouse_sensitivity = s.input_sensitivity.mouse_look;
  in.stick_sensitivity = s.input_sensitivity.look_stick;
  in.dt = time->delta_secs();
  auto cam = cameras.get(camera.value_or(Entity{}));
  // Without a camera child the pitch counts as 0 and only the yaw is stored.
  const float pitch = cam ? std::get<0>(*cam).get().pitch : 0.0f;
  const auto next = apply_mekframe_look({yaw->value, pitch}, in);
  if (!next) return;
  (*yaws.get(entity))->value = next->yaw;
  if (!cam) return;
  auto [c, t] = *cam;
  c->pitch = next->pitch;
  t->rotation = mekframe_camera_rotation(next->pitch);
}

void apply_local_yaw(Query<const LocalYaw&, Transform&, With<ActiveMekFrame>> active) {
  auto one = active.single();
  if (!one) return;
  auto [yaw, t] = *one;
  const glm::quat want = glm::angleAxis(yaw.value, glm::vec3(0, 1, 0));
  // Skips the write when the rotation already matches.
  if (t.rotation != want) t.rotation = want;
}

}  // namespace tarn
