/*
 * Runs the character controller in a windowless app, one 1/64 s update at a time, and checks how a
 * sphere body moves. The fixture's system hands desired, facing and jump_held to the Walker
 * controllers on each fixed step, so a test steers by setting those fields and then advancing
 * time. Tests usually spawn the body, let it settle, change the input and compare position,
 * velocity or controller state. The parameterised suites probe both sides of a time or angle
 * limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "character/controller.hpp"
#include "mekframe_tuning.hpp"

using namespace tw;
using namespace tw::character;
using namespace tw::physics;
using ecs::Entity;
using transform::Transform;

namespace {

// Empty tags that select a control scheme: Controller, its config and its plugin are separate
// types for each tag.
struct Walker {};
struct Camera {};

// Exactly 1/64 s, which is why run multiplies seconds by 64.
constexpr auto kStep = std::chrono::microseconds(15625);

// The mekframe's tuning with a short coyote time, so the coyote cases run in a fraction of a second.
std::shared_ptr<ControlSchemeConfig<Walker>> mekframe_like() {
  auto c = test::mekframe_tuning<Walker>();
  c->walk.coyote_time = 0.15f;
  return c;
}

struct ControllerApp : ::testing::Test {
  app::App app;
  Entity body;
  glm::vec3 desired{0.0f};
  std::optional<glm::vec3> facing;
  bool jump_held = false;
  // spawn_walker hands this pointer to the body, so a test that replaces config must do so before
  // spawning.
  std::shared_ptr<ControlSchemeConfig<Walker>> config = mekframe_like();

  void SetUp() override {
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, PhysicsPlugin{}, ControllerPlugin<Walker>{},
                    ControllerPlugin<Camera>{});
    // Input is repeated on each fixed step. Holding jump means issuing the action every time, and
    // releasing it means leaving the action out.
    app.add_systems(app::FixedUpdate, app::systems([this](ecs::Query<Controller<Walker>&> q) {
                                        for (auto& c : q) {
                                          c.basis(Walk{desired, facing});
                                          if (jump_held) c.action(Jump{});
                                        }
                                      }).in_set(ControllerSystems::UserControls));
    app.update(kStep);
    // Floor: top at y = 0.
    w().spawn(Transform::from_xyz(0, -0.5f, 0), RigidBody::fixed(), Collider::box({50, 0.5f, 50}));
  }
  ecs::World& w() { return app.world(); }
  // A sphere body of radius 0.4 with a 0.45 sensor sphere: rests with its centre 0.46 m above the ground.
  void spawn_walker(glm::vec3 at) {
    // Overwrites body, so pos, vel and ctl refer to the walker spawned last.
    body = w().spawn(Transform::from_translation(at), RigidBody::dynamic(), Collider::sphere(0.4f),
                     LockedAxes::rotation_locked(), Controller<Walker>{}, ControllerConfigRef<Walker>{config},
                     GroundSensor::sphere(0.45f), NoTransformInterpolation{})
               .id();
  }
  void run(double secs) {
    // Time is rounded to whole updates: run(0.1) makes 6 of them and run(0.05) makes 3.
    for (int i = 0, n = int(std::lround(secs * 64)); i < n; ++i) app.update(kStep);
  }
  glm::vec3 pos() { return w().get<Transform>(body)->translation; }
  glm::vec3 vel() { return w().get<LinearVelocity>(body)->value; }
  const Controller<Walker>& ctl() { return *w().get<Controller<Walker>>(body); }
};

TEST_F(ControllerApp, HoldsTheFloatHeightAndReportsGround) {
  spawn_walker({0, 2, 0});
  run(0.1);
  EXPECT_FALSE(ctl().ground_contact(*config));  // still falling
  run(2.0);
  // The sensor radius of 0.45 plus a gap of 0.01 under it.
  EXPECT_NEAR(pos().y, 0.45f + 0.01f, 0.01f);
  EXPECT_NEAR(vel().y, 0.0f, 0.02f);
  EXPECT_TRUE(ctl().ground_contact(*config));
  EXPECT_TRUE(ctl().touching_ground());
  EXPECT_FALSE(ctl().action_running());
}

// A damped body walks at the desired speed all the same: the step's damping is not left to eat into it.
TEST_F(ControllerApp, ADampedBodyStillWalksAtItsSetSpeed) {
  spawn_walker({0, 0.46f, 0});
  run(0.5);
  for (float damping : {0.0f, 6.0f, 8.0f}) {
    SCOPED_TRACE(damping);
    w().insert(body, LinearDamping{damping});
    desired = {4.0f, 0.0f, 0.0f};
    // Lets the body reach a steady speed before p0 is taken, so the next second measures walking
    // without the start-up. The stop at the end of each pass gives the next damping value a
    // standing start.
    run(0.5);
    const glm::vec3 p0 = pos();
    run(1.0);
    EXPECT_NEAR(pos().x - p0.x, 4.0f, 0.05f);
    EXPECT_NEAR(glm::length(glm::vec2(vel().x, vel().z)), 4.0f, 0.02f);
    desired = {};
    run(0.5);
    EXPECT_NEAR(glm::length(vel()), 0.0f, 0.02f) << "and stops";
  }
}

TEST_F(ControllerApp, WalksAtItsSetSpeed) {
  spawn_walker({0, 0.46f, 0});
  run(0.5);
  desired = {3.0f, 0.0f, -4.0f};  // 5 m/s
  run(0.1);                       // 90 m/s^2 reaches 5 m/s within 0.06 s
  const glm::vec3 p0 = pos();
  run(1.0);
  const glm::vec3 d = pos() - p0;
  EXPECT_NEAR(d.x, 3.0f, 0.05f);
  EXPECT_NEAR(d.z, -4.0f, 0.05f);
  EXPECT_NEAR(pos().y, 0.46f, 0.01f);
  EXPECT_NEAR(glm::length(glm::vec2(vel().x, vel().z)), 5.0f, 0.02f);
  // The speed factor of the tuning multiplies the desired velocity.
  auto half = std::make_shared<ControlSchemeConfig<Walker>>(*config);
  // Changes a copy and swaps the component, leaving the fixture's config as it was. The 5 m/s
  // request times 0.5 gives 2.5 m/s.
  half->walk.speed = 0.5f;
  w().insert(body, ControllerConfigRef<Walker>{half});
  run(0.5);
  EXPECT_NEAR(glm::length(glm::vec2(vel().x, vel().z)), 2.5f, 0.02f);
  desired = {};
  run(0.5);
  EXPECT_NEAR(glm::length(vel()), 0.0f, 0.02f);
}

TEST_F(ControllerApp, JumpsToTheSetHeightOncePerPress) {
  spawn_walker({0, 0.46f, 0});
  run(0.5);
  const float rest = pos().y;
  jump_held = true;
  float peak = rest;
  bool ran = false;
  // 192 updates cover the whole flight and the time after landing. The action ends before the loop
  // does, so it has to be sampled on every pass.
  for (int i = 0; i < 64 * 3; ++i) {
    app.update(kStep);
    peak = std::max(peak, pos().y);
    ran = ran || ctl().action_running();
  }
  EXPECT_TRUE(ran);
  EXPECT_NEAR(peak - rest, 3.5f, 0.1f);
  // Still held after landing: no second jump.
  EXPECT_FALSE(ctl().action_running());
  EXPECT_NEAR(pos().y, rest, 0.01f);
  // A short press gives a lower jump.
  jump_held = false;
  // The release lets the next press count as a new one.
  run(0.2);
  jump_held = true;
  // Three updates of holding, then a release while the body is still rising, which should cut the
  // jump well short of 3.5 m.
  run(0.05);
  jump_held = false;
  peak = rest;
  for (int i = 0; i < 64 * 3; ++i) {
    app.update(kStep);
    peak = std::max(peak, pos().y);
  }
  EXPECT_GT(peak - rest, 0.1f);
  EXPECT_LT(peak - rest, 3.0f);
}

struct CoyoteCase {
  const char* name;
  // Judged against the 0.15 s coyote time set in mekframe_like. 0.08 s becomes 5 updates (0.078
  // s), inside the limit, and 0.3 s becomes 19 (0.297 s), outside it.
  float wait_after_leaving;  // seconds between leaving the ledge and pressing jump
  bool jumps;
};

class CoyoteTest : public ControllerApp, public ::testing::WithParamInterface<CoyoteCase> {};

TEST_P(CoyoteTest, JumpsShortlyAfterLeavingTheGroundOnly) {
  // A ledge 2 m high ending at x = 0.
  w().spawn(Transform::from_xyz(-10, 1, 0), RigidBody::fixed(), Collider::box({10, 1, 5}));
  spawn_walker({-2, 2.46f, 0});
  run(0.3);
  desired = {3, 0, 0};
  // Caps the walk at 200 updates, just over 3 s. At 3 m/s that is about 9 m, ample for the 2 m to
  // the edge, and a body that never leaves the ledge fails the assertion instead of hanging.
  int guard = 0;
  while (ctl().touching_ground() && guard++ < 200) app.update(kStep);
  ASSERT_FALSE(ctl().touching_ground());
  run(GetParam().wait_after_leaving);
  jump_held = true;
  app.update(kStep);
  app.update(kStep);
  EXPECT_EQ(ctl().action_running(), GetParam().jumps) << GetParam().name;
  // The upward speed shows that the jump really moves the body, beyond the controller reporting an
  // action.
  EXPECT_EQ(vel().y > 1.0f, GetParam().jumps) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Coyote, CoyoteTest,
                         ::testing::Values(CoyoteCase{"at once", 0.0f, true}, CoyoteCase{"within 0.15 s", 0.08f, true},
                                           CoyoteCase{"too late", 0.3f, false}));

struct BufferCase {
  const char* name;
  float press_after;  // seconds after the drop; the ground is reached about 0.41 s after it
  bool jumps;
};

class JumpBufferTest : public ControllerApp, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(JumpBufferTest, APressJustBeforeLandingJumpsOnLanding) {
  // One metre above the rest height of 0.46 m.
  spawn_walker({0, 1.46f, 0});
  run(GetParam().press_after);
  jump_held = true;
  // Counts only heights after landing, so the drop height of 1.46 m cannot pass for a jump.
  float peak_after_landing = 0.0f;
  bool landed = false;
  for (int i = 0; i < 64 * 2; ++i) {
    app.update(kStep);
    if (pos().y < 0.7f) landed = true;
    if (landed) peak_after_landing = std::max(peak_after_landing, pos().y);
  }
  EXPECT_TRUE(landed);
  EXPECT_EQ(peak_after_landing > 2.0f, GetParam().jumps) << GetParam().name << " peak " << peak_after_landing;
}

// Jump stays held through the landing in both cases, so the second shows that a press made too
// early expires even if the button is still down.
INSTANTIATE_TEST_SUITE_P(Buffer, JumpBufferTest,
                         ::testing::Values(BufferCase{"0.1 s before", 0.3f, true},
                                           BufferCase{"0.4 s before", 0.0f, false}));

TEST_F(ControllerApp, TurnsTowardsTheDesiredFacingAndStandsUpright) {
  auto cfg = std::make_shared<ControlSchemeConfig<Walker>>(*config);
  cfg->walk.turning_angvel = 10.0f;
  cfg->walk.tilt_offset_angvel = 5.0f;
  cfg->walk.tilt_offset_angacl = 500.0f;
  config = cfg;
  spawn_walker({0, 0.46f, 0});
  // With rotation unlocked, the controller itself has to remove the tilt of 0.5 rad (about 29
  // degrees) set below.
  w().remove<LockedAxes>(body);
  w().get_mut<Transform>(body)->rotation = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
  facing = glm::vec3(1, 0, 0);
  run(1.5);
  const glm::quat r = w().get<Transform>(body)->rotation;
  EXPECT_GT((r * glm::vec3(0, 1, 0)).y, 0.999f);
  // The body's forward axis is local -Z, and 0.999 allows it to be about 2.6 degrees off +X.
  EXPECT_GT(glm::dot(r * glm::vec3(0, 0, -1), glm::vec3(1, 0, 0)), 0.999f);
  EXPECT_LT(glm::length(w().get<AngularVelocity>(body)->value), 0.05f);
}

struct SlopeCase {
  float degrees;
  bool climbs;
};

class SlopeTest : public ControllerApp, public ::testing::WithParamInterface<SlopeCase> {};

TEST_P(SlopeTest, WalksUpWalkableSlopesAndStopsAtSteepOnes) {
  // A ramp rising along +X from x = 3.
  const float a = GetParam().degrees * 3.14159265f / 180.0f;
  const glm::vec3 n(-std::sin(a), std::cos(a), 0.0f);
  const glm::vec3 along(std::cos(a), std::sin(a), 0.0f);
  // From the foot of the ramp, goes half its length uphill and half its thickness below the
  // surface, so the top face starts at x = 3, y = 0.
  const glm::vec3 centre = glm::vec3(3, 0, 0) + along * 10.0f - n * 0.5f;
  w().spawn(Transform::from_translation(centre).with_rotation(glm::angleAxis(a, glm::vec3(0, 0, 1))),
            RigidBody::fixed(), Collider::box({10, 0.5f, 5}));
  spawn_walker({0, 0.46f, 0});
  run(0.3);
  desired = {3.0f, 0.0f, 0.0f};
  // About 12 m of walking: 3 m to the foot and 9 m on the ramp. At 20 degrees that climbs at least
  // 3.1 m, which with the rest height clears the 3 m bound.
  run(4.0);
  if (GetParam().climbs) {
    EXPECT_GT(pos().y, 3.0f);
  } else {
    EXPECT_LT(pos().y, 1.0f);
    EXPECT_LT(pos().x, 4.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Slopes, SlopeTest,
                         ::testing::Values(SlopeCase{20.0f, true}, SlopeCase{40.0f, true}, SlopeCase{60.0f, false},
                                           SlopeCase{75.0f, false}));

TEST_F(ControllerApp, TwoSchemesRunSideBySide) {
  // A weightless camera-like body under the second scheme flies at the velocity it is given.
  auto cam_cfg = std::make_shared<ControlSchemeConfig<Camera>>();
  cam_cfg->walk.float_height = 2.0f;
  // High enough to reach 4 m/s in 0.0004 s, well inside one step, so the distance flown is close
  // to speed times time.
  cam_cfg->walk.acceleration = cam_cfg->walk.air_acceleration = 1e4f;
  app.add_systems(app::FixedUpdate, app::systems([](ecs::Query<Controller<Camera>&> q) {
                                      for (auto& c : q) c.basis(Walk{{0, 0, -4}, std::nullopt});
                                    }).in_set(ControllerSystems::UserControls));
  Entity cam = w().spawn(Transform::from_xyz(0, 10, 0), RigidBody::dynamic(), Collider::sphere(1.5f),
                         LockedAxes::rotation_locked(), GravityScale{0.0f}, Controller<Camera>{},
                         ControllerConfigRef<Camera>{cam_cfg}, GroundSensor::sphere(1.4f), NoTransformInterpolation{})
                   .id();
  spawn_walker({5, 0.46f, 0});
  run(1.0);
  EXPECT_NEAR(w().get<Transform>(cam)->translation.z, -4.0f, 0.1f);
  EXPECT_NEAR(w().get<Transform>(cam)->translation.y, 10.0f, 1e-3f);
  // The walker has no desired velocity, so it should stay at x = 5 while the camera body moves 4
  // m.
  EXPECT_NEAR(pos().x, 5.0f, 0.01f);
}

}  // namespace
