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
constexpr float kLookStickDeadZoneSq = 0.04f;

float dead_zoned(float v) { return std::abs(v) <= kMoveStickDeadZone ? 0.0f : v; }

const InputOverrideState& overrides(World& world) {
  static const InputOverrideState none;
  const auto* o = world.get_resource<InputOverrideState>();
  return o ? *o : none;
}

float speed_factor(World& world) {
  const auto* s = world.get_resource<CameraSpeedState>();
  return s ? s->speed_multiplier : 1.0f;
}

// The one active mekframe; none when there are none or several.
std::optional<Entity> single_active(World& world) {
  std::optional<Entity> found;
  std::size_t n = 0;
  for (Entity e : world.query<Entity, With<ActiveMekFrame>, With<Mekframe>>()) {
    found = e;
    ++n;
  }
  return n == 1 ? found : std::nullopt;
}

}  // namespace

glm::vec3 view_forward(float yaw) { return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::vec3(0, 0, 1); }
glm::vec3 view_right(float yaw) { return glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::vec3(-1, 0, 0); }

std::optional<YawPitch> apply_mekframe_look(YawPitch c, const MekframeLookInput& in) {
  const glm::vec2 stick = glm::dot(in.stick, in.stick) > kLookStickDeadZoneSq ? in.stick : glm::vec2(0.0f);
  if (in.mouse == glm::vec2(0.0f) && stick == glm::vec2(0.0f)) return std::nullopt;
  const float k = in.speed_factor, m = in.mouse_sensitivity, g = in.stick_sensitivity, t = in.dt;
  c.yaw -= k * in.mouse.x * m + k * stick.x * g * t;
  c.pitch -= k * in.mouse.y * m - k * stick.y * g * t;
  c.pitch = std::clamp(c.pitch, -kMaxPitch, kMaxPitch);
  return c;
}

MekframeMoveMessages mekframe_move_messages(const MekframeMoveInput& in, float yaw, float speed, float factor) {
  MekframeMoveMessages out;
  out.movement.yaw = yaw;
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
  const float move_factor = any_key ? 1.0f : stick_magnitude;
  if (glm::length(direction) == 0.0f || (!any_key && move_factor <= kMoveStickDeadZone)) {
    out.stop_mining = in.jump;
    return out;
  }
  const glm::vec3 movement = glm::normalize(direction) * std::max(move_factor, 0.0f) * speed * factor;
  out.movement.direction = {movement.x, 0.0f, movement.z};
  out.stop_mining = true;
  return out;
}

void collect_mekframe_input(World& world) {
  const auto active = single_active(world);
  if (!active) return;
  const auto* yaw = world.get<LocalYaw>(*active);
  const auto* controller = world.get<MekframeController>(*active);
  if (!yaw || !controller) return;
  const auto& o = overrides(world);
  const auto actions = MekframeActions::of(world);
  MekframeMoveInput in;
  in.blocked = o.movement_disabled || o.popup_open;
  in.up = actions.held(MekframeAction::MoveUp);
  in.down = actions.held(MekframeAction::MoveDown);
  in.left = actions.held(MekframeAction::MoveLeft);
  in.right = actions.held(MekframeAction::MoveRight);
  in.jump = actions.held(MekframeAction::Jump);
  in.stick = actions.move_stick();
  const MekframeMoveMessages m = mekframe_move_messages(in, yaw->value, controller->speed, speed_factor(world));
  if (m.stop_mining) world.write_message(StopMiningRequest{});
  world.write_message(m.movement);
}

void handle_mouse_look(MessageReader<tw::input::MouseMotion> motion, World& world) {
  const auto& o = overrides(world);
  if (o.popup_open || o.camera_disabled) {
    motion.clear();
    return;
  }
  glm::vec2 delta(0.0f);
  for (const auto& m : motion.read()) delta += m.delta;
  const auto active = single_active(world);
  if (!active || !world.has<LocalYaw>(*active)) return;
  std::optional<Entity> camera;
  if (const auto* kids = world.get<Children>(*active))
    for (Entity c : *kids)
      if (world.has<MekframeCamera>(c) && !world.has<Mekframe>(c)) {
        camera = c;
        break;
      }
  const SettingsGlobal fallback;
  const auto* s = world.get_resource<SettingsGlobal>();
  MekframeLookInput in;
  in.mouse = delta;
  in.stick = MekframeActions::of(world).look_stick();
  in.speed_factor = speed_factor(world);
  in.mouse_sensitivity = (s ? *s : fallback).input_sensitivity.mouse_look;
  in.stick_sensitivity = (s ? *s : fallback).input_sensitivity.look_stick;
  in.dt = world.resource<tw::app::Time<>>().delta_secs();
  const float pitch = camera ? world.get<MekframeCamera>(*camera)->pitch : 0.0f;
  const auto next = apply_mekframe_look({world.get<LocalYaw>(*active)->value, pitch}, in);
  if (!next) return;
  world.get_mut<LocalYaw>(*active)->value = next->yaw;
  if (!camera) return;
  world.get_mut<MekframeCamera>(*camera)->pitch = next->pitch;
  world.get_mut<Transform>(*camera)->rotation = mekframe_camera_rotation(next->pitch);
}

void apply_local_yaw(Query<const LocalYaw&, Transform&, With<ActiveMekFrame>> active) {
  auto one = active.single();
  if (!one) return;
  auto [yaw, t] = *one;
  const glm::quat want = glm::angleAxis(yaw.value, glm::vec3(0, 1, 0));
  if (t.rotation != want) t.rotation = want;
}

}  // namespace tarn
