#pragma once
// Floating character controller. The body hovers on a spring at a float height above the ground found by a
// ground sensor (a ray, or a swept sphere or box), is accelerated towards a desired velocity, turned towards a
// desired facing and kept upright, and may run one action, a jump. It writes the body's velocity components
// before each physics step (FixedUpdate, in ControllerSystems::Logic), so the body itself stays a normal dynamic
// body (rotation usually locked).
//
// Generic over a control scheme: `Scheme` is a tag type; each scheme gets its own component and configuration
// types and its own plug-in, so two schemes (say a walker and a camera) run side by side.
//
//   app.add_plugins(ControllerPlugin<WalkerScheme>{});
//   cmd.spawn(body..., Controller<WalkerScheme>{}, ControllerConfigRef<WalkerScheme>{config}, GroundSensor{...});
//   // each fixed step, in ControllerSystems::UserControls:
//   c.basis(Walk{desired_velocity, desired_forward});
//   if (held) c.action(Jump{});
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "physics/physics.hpp"

namespace tw::character {

// Walking basis tuning. Distances in metres, times in seconds, accelerations in m/s^2, angles in radians.
struct WalkConfig {
  float speed = 1.0f;              // multiplies the desired velocity
  float float_height = 1.0f;       // rest distance of the spring: how far the sensor travels down before the ground
  float cling_distance = 0.5f;     // beyond the float height, the ground still holds the body within this
  float spring_strength = 400.0f;  // per second squared: acceleration per metre of offset
  float spring_damping = 1.2f;     // damping ratio of the spring (1 = critical)
  float acceleration = 60.0f;      // towards the desired velocity on the ground
  float air_acceleration = 20.0f;  // and in the air
  float coyote_time = 0.15f;       // after leaving the ground, the basis still counts as on it for this long
  float free_fall_extra_gravity = 60.0f;  // added while falling without a jump
  float tilt_offset_angvel = 5.0f;        // angular speed that turns the body upright (0: no correction)
  float tilt_offset_angacl = 500.0f;      // and its angular acceleration limit
  float turning_angvel = 10.0f;           // angular speed towards the desired facing (0: no turning)
  float max_slope = 0.7853982f;           // steeper ground is not stood on
  std::optional<float> headroom;          // a ceiling closer than this above the body stops jumps
};

struct JumpConfig {
  float height = 1.0f;                              // peak height above the take-off when held throughout
  std::optional<float> cooldown;                    // after landing, no new jump for this long
  float input_buffer_time = 0.2f;                   // a press this long before landing jumps on landing
  float takeoff_extra_gravity = 30.0f;              // slows a take-off faster than the jump needs
  float takeoff_above_velocity = 2.0f;              // by this margin
  float upslope_extra_gravity = 30.0f;              // while rising with the jump held
  float fall_extra_gravity = 20.0f;                 // while falling after a jump
  float shorten_extra_gravity = 60.0f;              // while rising after the jump was released
  float peak_prevention_at_upward_velocity = 1.0f;  // below this upward speed near the top
  float peak_prevention_extra_gravity = 20.0f;      // this gravity is added
};

template <class Scheme>
struct ControlSchemeConfig {
  WalkConfig walk;
  std::optional<JumpConfig> jump;  // none: the scheme has no jump
};

// The per-entity configuration: shared and read-only, one per spawned controller if it wants its own.
template <class Scheme>
struct ControllerConfigRef {
  std::shared_ptr<const ControlSchemeConfig<Scheme>> config;
};

// The ground sensor: none (a ray from the body's origin), or a sphere or box swept down from it.
struct GroundSensor {
  std::optional<physics::ColliderShape> shape;
  static GroundSensor ray() { return {}; }
  static GroundSensor sphere(float r) { return {physics::SphereShape{r}}; }
  static GroundSensor cube(float half) { return {physics::BoxShape{glm::vec3(half)}}; }
};

struct Walk {
  glm::vec3 desired_velocity{0.0f};          // only the horizontal part is used; length = speed in m/s
  std::optional<glm::vec3> desired_forward;  // horizontal facing (the body's -Z); none keeps the yaw
};
struct Jump {};

// The controller's state and this step's input, scheme independent.
struct ControllerState {
  // Input, cleared after every step.
  std::optional<Walk> walk;
  bool jump_fed = false;

  // Walking basis.
  bool touching_ground = false;   // the sensor found standable ground within reach this step
  float airborne_time = 1e9f;     // since the basis last stood on ground
  float ground_distance = -1.0f;  // what the sensor measured, -1 if nothing
  glm::vec3 ground_normal{0, 1, 0};

  // Jump action.
  enum class JumpPhase : std::uint8_t { None, Rising, Shortened, Falling };
  JumpPhase jump_phase = JumpPhase::None;
  float jump_start_y = 0.0f;
  float jump_peak_y = 0.0f;
  float last_commanded_vy = 0.0f;
  bool jump_fed_last = false;
  float since_press = 1e9f;
  float since_landing = 1e9f;

  bool action_running() const { return jump_phase != JumpPhase::None; }
  // Standing on ground, or left it less than the coyote time ago.
  bool ground_contact(const WalkConfig& c) const { return touching_ground || airborne_time < c.coyote_time; }
};

template <class Scheme>
struct Controller {
  ControllerState state;
  // This step's desired motion and facing.
  void basis(Walk w) { state.walk = w; }
  // Feeds the jump for this step; feed it every step while the input is held.
  void action(Jump) { state.jump_fed = true; }
  bool action_running() const { return state.action_running(); }
  bool is_airborne(const ControlSchemeConfig<Scheme>& c) const { return !state.ground_contact(c.walk); }
  bool ground_contact(const ControlSchemeConfig<Scheme>& c) const { return state.ground_contact(c.walk); }
  bool touching_ground() const { return state.touching_ground; }
};

enum class ControllerSystems { UserControls, Logic };

struct BodyView {
  ecs::Entity entity;
  glm::vec3 position{0.0f};
  glm::quat rotation{1, 0, 0, 0};
  glm::vec3* linear_velocity = nullptr;
  glm::vec3* angular_velocity = nullptr;
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};  // the world's gravity times the body's scale
  std::uint32_t filters = physics::kAllLayers;
  const GroundSensor* sensor = nullptr;
  float linear_damping = 0.0f;  // the body's; the step takes v / (1 + damping * dt) off what is written
};

// One controller step: reads the ground, updates the state, writes the body's velocities.
void step_controller(ControllerState& s, const WalkConfig& walk, const JumpConfig* jump, const BodyView& body,
                     const physics::PhysicsWorld& world, float dt);

template <class Scheme>
void run_controllers(ecs::Query<ecs::Entity, Controller<Scheme>&, const ControllerConfigRef<Scheme>&,
                                const transform::Transform&, physics::LinearVelocity&, physics::AngularVelocity&,
                                ecs::Opt<const GroundSensor>, ecs::Opt<const physics::CollisionLayers>,
                                ecs::Opt<const physics::GravityScale>, ecs::Opt<const physics::LinearDamping>>
                         q,
                     ecs::Res<physics::PhysicsWorld> world, ecs::Res<app::Time<>> time) {
  const float dt = time->delta_secs();
  for (auto [e, c, cfg, t, lv, av, sensor, layers, gs, damping] : q) {
    if (!cfg.config) continue;
    BodyView b;
    b.entity = e;
    b.position = t.translation;
    b.rotation = t.rotation;
    b.linear_velocity = &lv.value;
    b.angular_velocity = &av.value;
    b.gravity = world->gravity() * (gs ? gs->value : 1.0f);
    b.filters = layers ? layers->filters : physics::kAllLayers;
    b.sensor = sensor;
    b.linear_damping = damping ? damping->value : 0.0f;
    step_controller(c.state, cfg.config->walk, cfg.config->jump ? &*cfg.config->jump : nullptr, b, *world, dt);
  }
}

template <class Scheme>
struct ControllerPlugin {
  void build(app::App& app) {
    app.configure_sets(app::FixedUpdate, app::sets(ControllerSystems::UserControls, ControllerSystems::Logic).chain());
    app.add_systems(app::FixedUpdate, app::systems(run_controllers<Scheme>).in_set(ControllerSystems::Logic));
  }
};

}  // namespace tw::character
