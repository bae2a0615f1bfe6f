#include "character/controller.hpp"

#include <algorithm>
#include <cmath>

namespace tw::character {

namespace {

glm::vec3 horizontal(glm::vec3 v) { return {v.x, 0.0f, v.z}; }

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

glm::vec3 move_towards(glm::vec3 from, glm::vec3 to, float max_delta) {
  const glm::vec3 d = to - from;
  const float len = glm::length(d);
  if (len <= max_delta || len < 1e-9f) return to;
  return from + d * (max_delta / len);
}

// Upward speed of the jump's profile at height h above take-off: a segment of gravity g1 down to the
// peak-prevention speed, then one of g2 up to the peak.
struct JumpProfile {
  float v0 = 0, vp = 0, g1 = 1, g2 = 1, height = 0, hp = 0;  // hp: height where the second segment starts
  JumpProfile(const JumpConfig& j, float g) {
    height = std::max(j.height, 0.0f);
    g1 = g + std::max(j.upslope_extra_gravity, 0.0f);
    g2 = g + std::max(j.peak_prevention_extra_gravity, 0.0f);
    vp = std::max(j.peak_prevention_at_upward_velocity, 0.0f);
    const float top = vp * vp / (2.0f * g2);  // height gained in the second segment
    if (height <= top) {
      vp = std::sqrt(2.0f * g2 * height);
      v0 = vp;
      hp = 0.0f;
    } else {
      v0 = std::sqrt(vp * vp + 2.0f * g1 * (height - top));
      hp = height - top;
    }
  }
  float speed_at(float h) const {
    if (h >= height) return 0.0f;
    if (h < hp) return std::sqrt(std::max(v0 * v0 - 2.0f * g1 * h, 0.0f));
    return std::sqrt(std::max(2.0f * g2 * (height - h), 0.0f));
  }
};

}  // namespace

void step_controller(ControllerState& s, const WalkConfig& walk, const JumpConfig* jump, const BodyView& body,
                     const physics::PhysicsWorld& world, float dt) {
  glm::vec3& lv = *body.linear_velocity;
  glm::vec3& av = *body.angular_velocity;
  if (!(dt > 0.0f) || !finite(body.position)) return;
  if (!finite(lv)) lv = glm::vec3(0.0f);
  if (!finite(av)) av = glm::vec3(0.0f);

  const glm::vec3 gvec = finite(body.gravity) ? body.gravity : glm::vec3(0.0f);
  const float g = std::max(-gvec.y, 0.0f);  // downward strength; the controller assumes gravity along -Y

  // Ground sensor.
  physics::QueryFilter filter{body.filters, {body.entity}};
  const float reach = std::max(walk.float_height, 0.0f) + std::max(walk.cling_distance, 0.0f);
  std::optional<float> dist;
  glm::vec3 normal{0, 1, 0};
  if (body.sensor != nullptr && body.sensor->shape) {
    if (auto hit = world.cast_shape(*body.sensor->shape, body.position, body.rotation, {0, -1, 0}, reach, filter)) {
      dist = hit->distance;
      normal = hit->normal;
    }
  } else if (auto hit = world.cast_ray(body.position, {0, -1, 0}, reach, true, filter)) {
    dist = hit->distance;
    normal = glm::dot(hit->normal, hit->normal) > 0.0f ? hit->normal : glm::vec3(0, 1, 0);
  }
  const float slope = std::acos(std::clamp(normal.y, -1.0f, 1.0f));
  const bool standable = dist.has_value() && slope <= walk.max_slope;
  s.ground_distance = dist.value_or(-1.0f);
  s.ground_normal = normal;

  // Jump: input edges and the buffer.
  const bool fed = s.jump_fed;
  if (fed && !s.jump_fed_last)
    s.since_press = 0.0f;
  else
    s.since_press += dt;
  s.since_landing += dt;

  const bool rising =
      s.jump_phase == ControllerState::JumpPhase::Rising || s.jump_phase == ControllerState::JumpPhase::Shortened;
  // A falling jump ends when the body reaches its float height again.
  if (s.jump_phase == ControllerState::JumpPhase::Falling && standable && *dist <= walk.float_height + 0.05f) {
    s.jump_phase = ControllerState::JumpPhase::None;
    s.since_landing = 0.0f;
  }
  s.touching_ground = standable && !rising && s.jump_phase == ControllerState::JumpPhase::None;
  if (s.touching_ground)
    s.airborne_time = 0.0f;
  else
    s.airborne_time += dt;

  if (jump != nullptr && fed && s.jump_phase == ControllerState::JumpPhase::None &&
      s.since_press <= std::max(jump->input_buffer_time, dt) && s.ground_contact(walk) &&
      (!jump->cooldown || s.since_landing >= *jump->cooldown)) {
    bool room = true;
    if (walk.headroom) {
      room = !world.cast_ray(body.position, {0, 1, 0}, *walk.headroom, true, filter).has_value();
    }
    if (room) {
      s.jump_phase = ControllerState::JumpPhase::Rising;
      s.jump_start_y = body.position.y;
      s.jump_peak_y = body.position.y;
      s.last_commanded_vy = 1e9f;
      s.touching_ground = false;
      s.airborne_time = std::max(walk.coyote_time, 0.0f);  // no coyote jump out of a jump
      s.since_press = 1e9f;                                // one press, one jump
    }
  }

  // Horizontal motion towards the desired velocity.
  glm::vec3 desired(0.0f);
  if (s.walk && finite(s.walk->desired_velocity)) desired = horizontal(s.walk->desired_velocity) * walk.speed;
  if (dist.has_value() && !standable) {
    // Too steep: do not push into the slope.
    glm::vec3 away = horizontal(normal);
    const float len = glm::length(away);
    if (len > 1e-6f) {
      away /= len;
      const float into = glm::dot(desired, away);
      if (into < 0.0f) desired -= away * into;
    }
  }
  const float accel = s.touching_ground ? walk.acceleration : walk.air_acceleration;
  const glm::vec3 h = move_towards(horizontal(lv), desired, std::max(accel, 0.0f) * dt);
  // The step's damping would take its share of what is written: the body moves at h, so it walks at the
  // desired speed, not 1 / (1 + damping * dt) of it.
  const float undamped = 1.0f + std::max(body.linear_damping, 0.0f) * dt;
  lv.x = h.x * undamped;
  lv.z = h.z * undamped;

  // Vertical motion. The physics step adds gravity * dt afterwards; `vy` is what the body should move at.
  float vy = lv.y;
  switch (s.jump_phase) {
    case ControllerState::JumpPhase::None:
      if (s.touching_ground) {
        // Implicit spring-damper around the float height (stable at any step length).
        const float k = std::max(walk.spring_strength, 0.0f);
        const float c = 2.0f * std::max(walk.spring_damping, 0.0f) * std::sqrt(k);
        const float offset = walk.float_height - *dist;
        vy = (vy + dt * k * offset) / (1.0f + dt * c + dt * dt * k);
        vy += g * dt;  // cancel this step's gravity
      } else if (vy < 0.0f) {
        vy -= std::max(walk.free_fall_extra_gravity, 0.0f) * dt;
      }
      break;
    case ControllerState::JumpPhase::Rising: {
      const JumpProfile prof(*jump, g);
      const float height = body.position.y - s.jump_start_y;
      // Stopped by a ceiling, or released, or at the top.
      const bool blocked = s.last_commanded_vy < 1e8f && vy < 0.5f * s.last_commanded_vy - 0.5f;
      if (!fed) {
        s.jump_phase = ControllerState::JumpPhase::Shortened;
      } else if (blocked || height >= prof.height - 1e-3f) {
        s.jump_phase = ControllerState::JumpPhase::Falling;
      } else {
        float want = prof.speed_at(std::max(height, 0.0f));
        if (vy > want + std::max(jump->takeoff_above_velocity, 0.0f)) {
          want = std::max(want, vy - (g + std::max(jump->takeoff_extra_gravity, 0.0f)) * dt);
        }
        // Do not overshoot the peak within this step.
        want = std::min(want, (prof.height - height) / dt);
        vy = want + g * dt;
        s.last_commanded_vy = want;
        break;
      }
      [[fallthrough]];
    }
    case ControllerState::JumpPhase::Shortened:
      if (s.jump_phase == ControllerState::JumpPhase::Shortened) {
        if (vy > 0.0f)
          vy -= std::max(jump->shorten_extra_gravity, 0.0f) * dt;
        else
          s.jump_phase = ControllerState::JumpPhase::Falling;
      }
      if (s.jump_phase != ControllerState::JumpPhase::Falling) break;
      [[fallthrough]];
    case ControllerState::JumpPhase::Falling:
      if (vy < 0.0f) vy -= std::max(jump ? jump->fall_extra_gravity : 0.0f, 0.0f) * dt;
      break;
  }
  if (s.jump_phase != ControllerState::JumpPhase::None) s.jump_peak_y = std::max(s.jump_peak_y, body.position.y);
  lv.y = vy;

  // Facing: turn about Y towards the desired forward.
  if (walk.turning_angvel > 0.0f) {
    float yaw_rate = 0.0f;
    if (s.walk && s.walk->desired_forward && finite(*s.walk->desired_forward)) {
      const glm::vec3 want = horizontal(*s.walk->desired_forward);
      const glm::vec3 have = horizontal(body.rotation * glm::vec3(0, 0, -1));
      if (glm::length(want) > 1e-6f && glm::length(have) > 1e-6f) {
        const glm::vec3 a = glm::normalize(have), b = glm::normalize(want);
        const float angle = std::atan2(a.z * b.x - a.x * b.z, glm::dot(a, b));  // about +Y
        yaw_rate = std::clamp(angle / dt, -walk.turning_angvel, walk.turning_angvel);
      }
    }
    av.y = yaw_rate;
  }
  // Tilt: rotate the body's up back to +Y.
  if (walk.tilt_offset_angvel > 0.0f) {
    const glm::vec3 up = body.rotation * glm::vec3(0, 1, 0);
    const glm::vec3 axis = glm::cross(up, glm::vec3(0, 1, 0));
    const float sin_a = glm::length(axis);
    glm::vec3 want(0.0f);
    if (sin_a > 1e-6f) {
      const float angle = std::atan2(sin_a, up.y);
      want = axis / sin_a * std::min(angle / dt, walk.tilt_offset_angvel);
    }
    const glm::vec3 cur(av.x, 0.0f, av.z);
    const glm::vec3 next = move_towards(cur, want, std::max(walk.tilt_offset_angacl, 0.0f) * dt);
    av.x = next.x;
    av.z = next.z;
  }

  s.jump_fed_last = fed;
  s.jump_fed = false;
  s.walk.reset();
}

}  // namespace tw::character
