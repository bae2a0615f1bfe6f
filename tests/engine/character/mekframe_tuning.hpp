#pragma once
// The mekframe's controller tuning, for the controller tests: 1 cm float height over a swept sensor, stiff spring,
// 50 degree slope limit, a 3.5 m jump, a 30.15 s coyote time and no turning or tilt correction of its own.
#include <memory>

#include "character/controller.hpp"

namespace tw::character::test {

template <class Scheme>
std::shared_ptr<ControlSchemeConfig<Scheme>> mekframe_tuning() {
  auto c = std::make_shared<ControlSchemeConfig<Scheme>>();
  c->walk.speed = 1.0f;
  c->walk.float_height = 0.01f;
  c->walk.cling_distance = 0.15f;
  c->walk.spring_strength = 900.0f;
  c->walk.spring_damping = 1.5f;
  c->walk.acceleration = 90.0f;
  c->walk.air_acceleration = 30.0f;
  c->walk.coyote_time = 30.15f;
  c->walk.free_fall_extra_gravity = 0.0f;
  c->walk.tilt_offset_angvel = 0.0f;
  c->walk.tilt_offset_angacl = 0.0f;
  c->walk.turning_angvel = 0.0f;
  c->walk.max_slope = 0.87266463f;
  c->walk.headroom.reset();
  JumpConfig j;
  j.height = 3.5f;
  j.cooldown.reset();
  c->jump = j;
  return c;
}

}  // namespace tw::character::test
