// The overview camera's look and flight from one frame of input.
#include <gtest/gtest.h>

#include "core_game/global_camera.hpp"

using namespace tarn;

namespace {
// The tolerance is absolute and per component. A NaN in `a` fails too, because EXPECT_NEAR passes
// just when the difference is at most the tolerance; the NaN multiplier case leans on that.
void expect_vec(glm::vec3 a, glm::vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}
}  // namespace

// Each row runs one frame of input through camera_desired_velocity with a level camera, which
// looks along -z. The result is a velocity in m/s, so no frame time enters the expected numbers.
TEST(GlobalCamera, FlightSpeeds) {
  const glm::quat level = camera_rotation(0, 0);
  struct Case {
    const char* name;
    MoveInput in;
    glm::vec3 v;
  };
  MoveInput none;
  MoveInput up;
  up.up = true;
  MoveInput diag;
  diag.up = diag.left = true;
  MoveInput slow = up;
  slow.speed_multiplier = 0.2f;
  MoveInput stick;
  // The deflection sets the direction but not the speed: 0.16 gives 25 × 0.5 = 12.5, not 0.16 of
  // that.
  stick.stick = {0.16f, 0};
  stick.stick_sensitivity = 0.5f;
  MoveInput stick_dead;
  stick_dead.stick = {0.15f, -0.1f};
  // Copied from stick, so the deflection and the 0.5 sensitivity are still there when the key
  // joins in; the row expects 25, neither halved to 12.5 nor summed to 37.5.
  MoveInput stick_and_key = stick;
  stick_and_key.right = true;
  MoveInput wheel;
  wheel.wheel = 1.0f;
  MoveInput nan_speed = up;
  nan_speed.speed_multiplier = std::nanf("");
  const float h = 25.0f / std::sqrt(2.0f);
  const Case cases[] = {
      {"no input: exactly zero", none, {0, 0, 0}},
      {"forward", up, {0, 0, -25}},
      {"diagonal not faster", diag, {-h, 0, -h}},
      {"slow mode", slow, {0, 0, -5}},
      {"stick just past its dead zone: full speed times sensitivity", stick, {12.5f, 0, 0}},
      {"stick inside its dead zone", stick_dead, {0, 0, 0}},
      {"key held: stick sensitivity ignored", stick_and_key, {25, 0, 0}},
      {"wheel along the view ray", wheel, {0, 0, -75}},
      {"NaN multiplier stops", nan_speed, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_vec(camera_desired_velocity(level, c.in), c.v);
  }
}

TEST(GlobalCamera, LookingStraightDownStillFliesHorizontally) {
  GlobalCameraController c;
  LookInput look;
  look.mouse_delta = {0, 1e6f};
  ASSERT_TRUE(apply_camera_look(c, look));
  EXPECT_FLOAT_EQ(c.pitch, -kPitchLimit) << "pitch stays clamped however far the mouse moves";
  const glm::quat down = camera_rotation(c.yaw, c.pitch);
  MoveInput up;
  up.up = true;
  // At this pitch the view's horizontal part has almost no length, so a heading taken from it
  // could drown in rounding. The yaw is still 0 because the mouse moved in y alone, hence -z. The
  // length check would pass for any level heading; the z check pins it.
  glm::vec3 v = camera_desired_velocity(down, up);
  EXPECT_NEAR(v.y, 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(v), 25.0f, 1e-3f);
  EXPECT_NEAR(v.z, -25.0f, 1e-2f) << "forward in the yaw direction, not rounding noise";
  // Looking straight up, too.
  const glm::vec3 up_v = camera_desired_velocity(camera_rotation(0.0f, kPitchLimit), up);
  EXPECT_NEAR(up_v.z, -25.0f, 1e-2f);
  MoveInput wheel;
  wheel.wheel = 1.0f;
  glm::vec3 w = camera_desired_velocity(down, wheel);
  EXPECT_LT(w.y, -74.0f) << "the wheel moves almost straight down";
}

TEST(GlobalCamera, LookDeadZoneAndSlowMode) {
  GlobalCameraController c;
  LookInput in;
  in.stick = {0.19f, 0.0f};
  in.dt = 0.1f;
  EXPECT_FALSE(apply_camera_look(c, in)) << "inside the radial dead zone";
  in.stick = {0.0f, 0.0f};
  in.mouse_delta = {10.0f, 0.0f};
  in.mouse_sensitivity = 0.01f;
  // The mouse turn is not scaled by dt, which is still 0.1 here: 10 × 0.01 = 0.1 rad, negative
  // because a move to the right turns the view clockwise seen from above.
  ASSERT_TRUE(apply_camera_look(c, in));
  EXPECT_FLOAT_EQ(c.yaw, -0.1f);
  GlobalCameraController slow;
  in.speed_multiplier = 0.2f;
  apply_camera_look(slow, in);
  EXPECT_FLOAT_EQ(slow.yaw, -0.02f);
}

// The view forward of a rotation.
glm::vec3 forward(const glm::quat& r) { return r * glm::vec3(0, 0, -1); }

// The yaw and pitch read back from a rotation give that rotation again, at any heading and up to straight up
// or down, so the first look turns on from the view shown.
TEST(GlobalCamera, LookStartsFromTheRotationItIsGiven) {
  struct Case {
    const char* name;
    float yaw, pitch;
  };
  // The spawn row is the view from (265, 6, 249) to (257, 2, 257) used further down: the offset
  // (-8, -4, 8) has yaw 3π/4 ≈ 2.356 and pitch atan(-4 / 11.31) ≈ -0.3398.
  const Case cases[] = {
      {"level, north", 0.0f, 0.0f},          {"the game's spawn: south-west and down", 2.3561945f, -0.3398369f},
      {"behind and up", -3.0f, 0.8f},        {"half a turn", 3.1415925f, 0.0f},
      {"straight down", 1.0f, -kPitchLimit}, {"straight up", -2.0f, kPitchLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glm::quat r = camera_rotation(c.yaw, c.pitch);
    GlobalCameraController ctl;
    look_from_rotation(ctl, r);
    // A quaternion and its negation are the same rotation, so the dot product may be 1 or -1.
    EXPECT_NEAR(std::abs(glm::dot(camera_rotation(ctl.yaw, ctl.pitch), r)), 1.0f, 1e-5f);
    EXPECT_NEAR(ctl.pitch, c.pitch, 1e-4f);
    // Half a turn may be read back as -π instead of π; the remainder takes the difference of about
    // 2π to zero.
    EXPECT_NEAR(std::remainder(ctl.yaw - c.yaw, 2.0f * 3.14159265f), 0.0f, 1e-4f);
  }
}

// A camera made to look at a point (as the game's spawn is) turns by the look alone: the first small motion
// moves the view a little, and mouse down (a positive y count, as the input layer reports it) looks down.
TEST(GlobalCamera, FirstLookTurnsFromALookAtViewAndMouseDownLooksDown) {
  tw::transform::Transform t = tw::transform::Transform::from_xyz(265, 6, 249);
  t.look_at(glm::vec3(257, 2, 257), glm::vec3(0, 1, 0));
  GlobalCameraController c;
  look_from_rotation(c, t.rotation);
  LookInput in;
  // Each axis turns 10 × 0.002 = 0.02 rad, so the view moves at most 0.02 × √2 ≈ 0.028, just under
  // the 0.03 allowed below.
  in.mouse_delta = {10.0f, 10.0f};
  in.mouse_sensitivity = 0.002f;
  ASSERT_TRUE(apply_camera_look(c, in));
  const glm::vec3 before = forward(t.rotation), after = forward(camera_rotation(c.yaw, c.pitch));
  EXPECT_LT(std::acos(std::min(glm::dot(before, after), 1.0f)), 0.03f) << "the view stays where it was shown";
  EXPECT_LT(after.y, before.y) << "mouse down looks down";
}

// Mouse motion counts as look from the second frame in a row begun with the cursor locked.
TEST(GlobalCamera, MotionIsLookOnceTheLockHasHeldForTwoFrameStarts) {
  struct Step {
    bool locked_at_start;
    bool look;
  };
  // An unlocked start ends the run, so the last step counts as the first locked frame again and
  // its motion is no look.
  const Step steps[] = {{false, false}, {true, false}, {true, true}, {true, true}, {false, false}, {true, false}};
  std::uint8_t frames = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    frames = next_locked_frames(frames, steps[i].locked_at_start);
    EXPECT_EQ(frames >= kLockedFramesForLook, steps[i].look) << "frame " << i;
  }
}

TEST(GlobalCamera, HeightStaysTwoToTwentyMetresOverTheGround) {
  // Ground at y = 0: a ray from y + 0.5 hits after y + 0.5.
  EXPECT_FLOAT_EQ(clamp_camera_height(1.0f, 1.5f), 2.0f);
  // The ground height is y + 0.5 minus the distance: 10 + 0.5 - 10.5 = 0, and 10 lies between 2
  // and 20, so it is kept.
  EXPECT_FLOAT_EQ(clamp_camera_height(10.0f, 10.5f), 10.0f);
  EXPECT_FLOAT_EQ(clamp_camera_height(50.0f, 50.5f), 20.0f);
  EXPECT_FLOAT_EQ(clamp_camera_height(500.0f, std::nullopt), 500.0f) << "no ground within reach: free";
}

#include "app/app.hpp"
#include "core_game/camera_settings.hpp"
#include "game_state.hpp"

TEST(CameraSettings, FovFollowsTheSettingsWhenTheyChange) {
  tw::app::App app;
  app.add_plugins(tw::app::MinimalPlugins{});
  app.init_state<tarn::GameState>();
  app.insert_resource(tarn::SettingsGlobal{});
  app.add_systems(tw::app::Update, tw::app::systems(sync_camera_fov_from_settings)
                                       .run_if(tw::app::in_state(tarn::GameState::Game) &&
                                               tw::app::resource_changed<tarn::SettingsGlobal>()));
  auto& w = app.world();
  tw::ecs::Entity global = w.spawn(GlobalCamera{}, tw::render::Camera3d{}).id();
  tw::ecs::Entity mek = w.spawn(MekframeCamera{}, tw::render::Camera3d{}).id();
  // Carries neither camera marker, so the sync has to leave its field of view at the default.
  tw::ecs::Entity other = w.spawn(tw::render::Camera3d{}).id();
  w.resource_mut<tw::app::NextState<tarn::GameState>>().set(tarn::GameState::Game);
  app.update(std::chrono::milliseconds(16));
  // Mutable access marks the settings as changed, which lets the run condition pass in the next
  // update. Two different angles would show a mix-up of the cameras.
  auto& s = w.resource_mut<tarn::SettingsGlobal>();
  s.graphics.camera.global_fov_degrees = 70.0f;
  s.graphics.camera.mekframe_fov_degrees = 90.0f;
  app.update(std::chrono::milliseconds(16));
  EXPECT_FLOAT_EQ(w.get<tw::render::Camera3d>(global)->projection.fov, 70.0f * kDegreesToRadians);
  EXPECT_FLOAT_EQ(w.get<tw::render::Camera3d>(mek)->projection.fov, 90.0f * kDegreesToRadians);
  EXPECT_FLOAT_EQ(w.get<tw::render::Camera3d>(other)->projection.fov, tw::render::PerspectiveProjection{}.fov);
}
