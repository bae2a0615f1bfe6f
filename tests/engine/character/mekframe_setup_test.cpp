// The controller as the mekframe uses it: a 1.125 m cube body at three-quarter scale over a cube sensor of the same
// edge, damped, turning only about +Y, with the mekframe's tuning (a 30.15 s coyote time among it) and the game
// writing the yaw into the Transform every frame.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <string>

#include "character/controller.hpp"
#include "mekframe_tuning.hpp"

using namespace tw;
using namespace tw::character;
using namespace tw::physics;
using ecs::Entity;
using transform::Transform;

namespace {

struct Mek {};

// Where the game writes the yaw: during the frame's update, or after physics has interpolated the pose.
enum class YawWrite { None, Update, AfterInterpolation };

struct MekframeRig {
  app::App app;
  Entity body;
  glm::vec3 desired{0.0f};
  bool jump_held = false;
  float yaw = 0.0f;
  float yaw_rate = 0.0f;  // radians per second the game turns the machine
  std::chrono::microseconds frame{15625};
  std::shared_ptr<ControlSchemeConfig<Mek>> config = test::mekframe_tuning<Mek>();

  explicit MekframeRig(YawWrite where) {
    app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, PhysicsPlugin{}, ControllerPlugin<Mek>{});
    app.add_systems(app::FixedUpdate, app::systems([this](ecs::Query<Controller<Mek>&> q) {
                                        for (auto& c : q) {
                                          c.basis(Walk{desired, std::nullopt});
                                          if (jump_held) c.action(Jump{});
                                        }
                                      }).in_set(ControllerSystems::UserControls));
    auto write_yaw = [this](ecs::Res<app::Time<>> time, ecs::Query<Transform&, ecs::With<Controller<Mek>>> q) {
      yaw += yaw_rate * time->delta_secs();
      for (auto& t : q) t.rotation = glm::angleAxis(yaw, glm::vec3(0, 1, 0));
    };
    if (where == YawWrite::Update) app.add_systems(app::Update, app::systems(write_yaw));
    if (where == YawWrite::AfterInterpolation)
      app.add_systems(
          app::PostUpdate,
          app::systems(write_yaw).after(PhysicsSystems::Interpolate).before(transform::TransformSystems::Propagate));
    app.update(frame);
    // Ground: top at y = 0, layer 1 as the terrain.
    w().spawn(Transform::from_xyz(0, -0.5f, 0), RigidBody::fixed(), Collider::box({200, 0.5f, 200}),
              CollisionLayers{1, 0x1F});
  }
  ecs::World& w() { return app.world(); }
  void spawn(glm::vec3 at) {
    LockedAxes locked{LockedAxes::RotationX | LockedAxes::RotationZ};
    body = w().spawn(Transform::from_translation(at).with_scale(glm::vec3(0.75f)), RigidBody::dynamic(),
                     Collider::cuboid(1.125f, 1.125f, 1.125f), CollisionLayers{8, 15}, locked, LinearDamping{6.0f},
                     AngularDamping{8.0f}, Controller<Mek>{}, ControllerConfigRef<Mek>{config},
                     GroundSensor::cube(0.5625f))
               .id();
  }
  void run(double secs) {
    const double f = std::chrono::duration<double>(frame).count();
    for (int i = 0, n = int(std::lround(secs / f)); i < n; ++i) app.update(frame);
  }
  glm::vec3 pos() { return w().get<Transform>(body)->translation; }
  const Controller<Mek>& ctl() { return *w().get<Controller<Mek>>(body); }
};

// Resting height of the body's origin: the sensor cube's bottom floats 1 cm over the ground.
constexpr float kRestY = 0.5625f + 0.01f;

// Horizontal speed over two seconds of steady walking at 4 m/s along +X.
float walking_speed(YawWrite where, double hz, std::vector<float>* frame_x = nullptr) {
  MekframeRig rig(where);
  rig.frame = std::chrono::microseconds(std::lround(1e6 / hz));
  rig.spawn({0, kRestY, 0});
  rig.run(0.5);
  rig.desired = {4.0f, 0.0f, 0.0f};
  rig.yaw_rate = 1.5f;
  rig.run(0.5);
  const glm::vec3 p0 = rig.pos();
  const int frames = int(std::lround(2.0 * hz));
  for (int i = 0; i < frames; ++i) {
    rig.app.update(rig.frame);
    if (frame_x) frame_x->push_back(rig.pos().x);
  }
  // The yaw the game wrote last is the body's rotation: physics did not turn it back.
  if (where != YawWrite::None) {
    const glm::quat want = glm::angleAxis(rig.yaw, glm::vec3(0, 1, 0));
    EXPECT_GT(std::abs(glm::dot(rig.w().get<Transform>(rig.body)->rotation, want)), 0.9999f);
  }
  const glm::vec3 d = rig.pos() - p0;
  EXPECT_NEAR(rig.pos().y, kRestY, 0.02f);
  const double secs = frames / hz;
  return float(glm::length(glm::vec2(d.x, d.z)) / secs);
}

struct YawCase {
  const char* name;
  YawWrite where;
  double hz;
};

class YawWriteTest : public ::testing::TestWithParam<YawCase> {};

TEST_P(YawWriteTest, AYawWrittenEveryFrameKeepsTheWalkingSpeed) {
  const YawCase& c = GetParam();
  const float baseline = walking_speed(YawWrite::None, c.hz);
  ASSERT_GT(baseline, 3.0f);  // the damped 4 m/s walk
  std::vector<float> xs;
  const float turned = walking_speed(c.where, c.hz, &xs);
  EXPECT_NEAR(turned, baseline, 0.03f * baseline) << c.name;
  // Interpolation still runs: every frame shows the body further along, by about one frame's travel, also at
  // 144 Hz where most frames fall between two physics steps.
  const float per_frame = baseline / float(c.hz);
  int stalled = 0;
  for (std::size_t i = 1; i < xs.size(); ++i) {
    const float step = xs[i] - xs[i - 1];
    if (step < 0.25f * per_frame) ++stalled;
    EXPECT_LT(step, 3.0f * per_frame) << c.name << " frame " << i;
  }
  EXPECT_EQ(stalled, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Rates, YawWriteTest,
                         ::testing::Values(YawCase{"update 60 Hz", YawWrite::Update, 60.0},
                                           YawCase{"update 64 Hz", YawWrite::Update, 64.0},
                                           YawCase{"update 144 Hz", YawWrite::Update, 144.0},
                                           YawCase{"post-update 60 Hz", YawWrite::AfterInterpolation, 60.0},
                                           YawCase{"post-update 64 Hz", YawWrite::AfterInterpolation, 64.0},
                                           YawCase{"post-update 144 Hz", YawWrite::AfterInterpolation, 144.0}),
                         [](const auto& p) {
                           std::string n = p.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(MekframeSetup, HoversOnItsSensorAndJumpsItsHeight) {
  MekframeRig rig(YawWrite::AfterInterpolation);
  rig.spawn({0, 2.0f, 0});
  rig.run(2.0);
  EXPECT_NEAR(rig.pos().y, kRestY, 0.01f);
  EXPECT_TRUE(rig.ctl().touching_ground());
  rig.jump_held = true;
  float peak = rig.pos().y;
  for (int i = 0; i < 64 * 3; ++i) {
    rig.app.update(rig.frame);
    peak = std::max(peak, rig.pos().y);
  }
  EXPECT_NEAR(peak - kRestY, 3.5f, 0.1f);
  EXPECT_NEAR(rig.pos().y, kRestY, 0.02f);
}

TEST(MekframeSetup, TheLongCoyoteTimeStillJumpsSecondsAfterLeavingALedge) {
  MekframeRig rig(YawWrite::AfterInterpolation);
  // A high plateau ending at x = 0, with nothing below it for a long fall.
  rig.w().spawn(Transform::from_xyz(-20, 499.5f, 0), RigidBody::fixed(), Collider::box({20, 0.5f, 20}));
  rig.spawn({-3, 500.0f + kRestY, 0});
  rig.run(0.5);
  ASSERT_TRUE(rig.ctl().touching_ground());
  rig.desired = {4.0f, 0.0f, 0.0f};
  int guard = 0;
  while (rig.ctl().touching_ground() && guard++ < 400) rig.app.update(rig.frame);
  ASSERT_FALSE(rig.ctl().touching_ground());
  rig.desired = {};
  rig.run(3.0);  // well past the usual fraction of a second
  EXPECT_TRUE(rig.ctl().ground_contact(*rig.config));
  // Falling (slowly: the damping holds it near g / 6), far below the plateau.
  ASSERT_LT(rig.w().get<LinearVelocity>(rig.body)->value.y, -1.0f);
  ASSERT_LT(rig.pos().y, 500.0f - 3.0f);
  rig.jump_held = true;
  rig.app.update(rig.frame);
  rig.app.update(rig.frame);
  EXPECT_TRUE(rig.ctl().action_running());
  EXPECT_GT(rig.w().get<LinearVelocity>(rig.body)->value.y, 1.0f);
}

struct SlopeCase {
  float degrees;
  bool climbs;
};

class MekframeSlopeTest : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(MekframeSlopeTest, ClimbsUpToFiftyDegrees) {
  MekframeRig rig(YawWrite::AfterInterpolation);
  const float a = GetParam().degrees * 3.14159265f / 180.0f;
  const glm::vec3 n(-std::sin(a), std::cos(a), 0.0f);
  const glm::vec3 along(std::cos(a), std::sin(a), 0.0f);
  const glm::vec3 centre = glm::vec3(3, 0, 0) + along * 10.0f - n * 0.5f;
  rig.w().spawn(Transform::from_translation(centre).with_rotation(glm::angleAxis(a, glm::vec3(0, 0, 1))),
                RigidBody::fixed(), Collider::box({10, 0.5f, 5}));
  rig.spawn({0, kRestY, 0});
  rig.run(0.3);
  rig.desired = {4.0f, 0.0f, 0.0f};
  rig.yaw_rate = 0.5f;
  rig.run(5.0);
  if (GetParam().climbs)
    EXPECT_GT(rig.pos().y, 3.0f) << GetParam().degrees;
  else
    EXPECT_LT(rig.pos().y, 1.5f) << GetParam().degrees;
}

INSTANTIATE_TEST_SUITE_P(Slopes, MekframeSlopeTest,
                         ::testing::Values(SlopeCase{30.0f, true}, SlopeCase{45.0f, true}, SlopeCase{60.0f, false}));

}  // namespace
