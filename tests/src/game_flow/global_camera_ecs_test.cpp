// The overview camera as a body in a headless app: a fixed clock (one fixed step per frame) over a Bullet
// ground plane, input written straight into the input resources and messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "character/controller.hpp"
#include "core_game/camera_bounds.hpp"
#include "core_game/global_camera.hpp"
#include "game_state.hpp"
#include "physics/physics.hpp"
#include "src/splash_screen/input_layer_ready.hpp"
#include "transform/transform.hpp"
#include "ui/plugin.hpp"

using namespace tarn;
using tw::input::ButtonInput;
using tw::input::KeyCode;
using tw::transform::Transform;
namespace physics = tw::physics;

namespace {

constexpr auto kStep = std::chrono::microseconds(15625);  // exactly one fixed step of 1/64 s

class CameraApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.add_plugins(tw::app::MinimalPlugins{}, tw::transform::TransformPlugin{}, physics::PhysicsPlugin{},
                     tw::character::ControllerPlugin<CameraControlScheme>{});
    app_.insert_state(GameState::Game);
    app_.add_sub_state<GameMode>(GameState::Game);
    app_.init_resource<ButtonInput<KeyCode>>().init_resource<ButtonInput<tw::input::MouseButton>>();
    app_.add_message<tw::input::MouseMotion>().add_message<tw::input::MouseWheel>();
    app_.init_resource<SettingsGlobal>().init_resource<CameraBoundsGrid>();
    tarn::testing::add_ready_input_layer(app_);
    app_.add_plugins(GlobalCameraPlugin{}, CameraBoundsPlugin{});
    // Ground: the top face at y = 0 over [-100, 100] in x and z.
    world().spawn(Transform::from_xyz(0, -1, 0), physics::RigidBody::fixed(), physics::Collider::box({100, 1, 100}),
                  physics::CollisionLayers{0x1, physics::kAllLayers});
    app_.update(kStep);
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Global);
    app_.update(kStep);
  }

  tw::ecs::World& world() { return app_.world(); }
  tw::ecs::Entity spawn_camera(glm::vec3 at) { return spawn_camera(Transform::from_translation(at)); }
  tw::ecs::Entity spawn_camera(const Transform& t) {
    tw::ecs::Commands cmd = world().commands();
    const tw::ecs::Entity e = spawn_global_camera(cmd, {}, t, SettingsGlobal{}.graphics.camera);
    world().flush();
    return e;
  }
  const GlobalCameraController& ctl(tw::ecs::Entity e) { return *world().get<GlobalCameraController>(e); }
  glm::vec3 pos(tw::ecs::Entity e) { return world().get<Transform>(e)->translation; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) app_.update(kStep);
  }
  void press(KeyCode k) { world().resource_mut<ButtonInput<KeyCode>>().press(k); }
  void release(KeyCode k) { world().resource_mut<ButtonInput<KeyCode>>().release(k); }

  tw::app::App app_;
};

void expect_vec(glm::vec3 a, glm::vec3 b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(CameraApp, SpawnedBodyAndController) {
  const auto e = spawn_camera({10, 6, 10});
  EXPECT_TRUE(world().has<GlobalCamera>(e));
  EXPECT_TRUE(world().has<tw::ui::UiCamera>(e));
  const auto* layers = world().get<physics::CollisionLayers>(e);
  ASSERT_NE(layers, nullptr);
  EXPECT_EQ(layers->memberships, 0x10u);
  EXPECT_EQ(layers->filters, 0x3u);
  EXPECT_EQ(world().get<physics::GravityScale>(e)->value, 0.0f);
  EXPECT_EQ(world().get<physics::LinearDamping>(e)->value, 8.0f);
  ASSERT_NE(world().get<tw::character::ControllerConfigRef<CameraControlScheme>>(e), nullptr);
  const auto& c = ctl(e);
  EXPECT_EQ(c.pitch, 0.0f);
  EXPECT_EQ(c.yaw, 0.0f);
  EXPECT_TRUE(c.look_enabled);
  expect_vec(c.last_position, {10, 6, 10});
  EXPECT_TRUE(world().get<tw::render::Camera3d>(e)->is_active);
}

TEST_F(CameraApp, FliesForwardAtBaseSpeedAndStopsWithoutInput) {
  const auto e = spawn_camera({0, 6, 0});
  frames(2);
  const glm::vec3 start = pos(e);
  press(KeyCode::KeyW);
  frames(64);  // one second
  expect_vec(ctl(e).desired_velocity, {0, 0, -25});
  const glm::vec3 moved = pos(e) - start;
  // Bullet's damping takes a little off each step; a wrong speed (none, doubled, slow mode) falls outside.
  EXPECT_LT(moved.z, -20.0f);
  EXPECT_GT(moved.z, -25.5f);
  EXPECT_NEAR(moved.x, 0.0f, 1e-3f);
  EXPECT_NEAR(moved.y, 0.0f, 1e-3f);

  release(KeyCode::KeyW);
  frames(1);
  EXPECT_EQ(ctl(e).desired_velocity, glm::vec3(0.0f));
  frames(1);
  EXPECT_EQ(world().get<physics::LinearVelocity>(e)->value, glm::vec3(0.0f));
}

TEST_F(CameraApp, SlowModeFliesAtAFifth) {
  const auto e = spawn_camera({0, 6, 0});
  world().resource_mut<CameraSpeedState>() = {0.2f, true};
  press(KeyCode::KeyD);
  frames(1);
  expect_vec(ctl(e).desired_velocity, {5, 0, 0});
}

TEST_F(CameraApp, RebindingAMovementKeyTakesEffect) {
  const auto e = spawn_camera({0, 6, 0});
  world().resource_mut<SettingsGlobal>().key_bindings.move_up = KeyCode::KeyI;
  press(KeyCode::KeyW);
  frames(1);
  EXPECT_EQ(ctl(e).desired_velocity, glm::vec3(0.0f));
  press(KeyCode::KeyI);
  frames(1);
  expect_vec(ctl(e).desired_velocity, {0, 0, -25});
}

TEST_F(CameraApp, MouseLookClampsPitchAndWheelFliesAlongTheViewRay) {
  const auto e = spawn_camera({0, 10, 0});
  // A huge downward motion: pitch stops at the limit, yaw turns by dx × 0.002.
  world().write_message(tw::input::MouseMotion{{100.0f, 1.0e6f}});
  frames(1);
  EXPECT_FLOAT_EQ(ctl(e).pitch, -kPitchLimit);
  EXPECT_NEAR(ctl(e).yaw, -0.2f, 1e-5f);
  const glm::quat r = world().get<Transform>(e)->rotation;
  const glm::quat want = camera_rotation(-0.2f, -kPitchLimit);
  EXPECT_NEAR(std::abs(glm::dot(r, want)), 1.0f, 1e-5f);

  // Looking straight down, one wheel line flies down at 3 × 25 m/s.
  world().write_message(tw::input::MouseWheel{tw::input::MouseScrollUnit::Line, 0.0f, 1.0f});
  frames(1);
  expect_vec(ctl(e).desired_velocity, {0, -75, 0}, 1e-2f);
  // ... while W still flies level, in the yaw direction.
  press(KeyCode::KeyW);
  frames(1);
  const glm::vec3 v = ctl(e).desired_velocity;
  EXPECT_NEAR(v.y, 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(v), 25.0f, 1e-3f);
  EXPECT_NEAR(v.x, 25.0f * std::sin(0.2f), 1e-2f);
}

TEST_F(CameraApp, PopupStopsTheCameraButRefreshesLastPosition) {
  const auto e = spawn_camera({0, 6, 0});
  press(KeyCode::KeyW);
  frames(8);
  ASSERT_NE(ctl(e).desired_velocity, glm::vec3(0.0f));
  world().resource_mut<InputOverrideState>().popup_open = true;
  world().write_message(tw::input::MouseMotion{{50.0f, 0.0f}});
  frames(1);
  EXPECT_EQ(ctl(e).desired_velocity, glm::vec3(0.0f));
  EXPECT_EQ(ctl(e).yaw, 0.0f);  // the motion was discarded
  EXPECT_FALSE(ctl(e).look_enabled);
  const glm::vec3 before = pos(e);
  frames(2);
  // Once the body has stopped, the position it holds is the one recorded.
  expect_vec(ctl(e).last_position, pos(e));
  EXPECT_LT(glm::length(pos(e) - before), 0.5f);
}

TEST_F(CameraApp, HeightStaysBetweenTwoAndTwentyMetresAboveTheGround) {
  struct Case {
    const char* name;
    glm::vec3 spawn;
    float min_y, max_y;
  };
  // The low case starts inside the ground, so Bullet's push-out may leave it a hair above the floor.
  const Case cases[] = {
      {"too high: down to 20 m", {0, 50, 0}, 19.999f, 20.001f},
      {"too low: up to 2 m (the ray ignores the camera's own sphere)", {5, 0.5f, 5}, 1.999f, 2.01f},
      {"inside the band: kept", {-5, 7, -5}, 6.999f, 7.001f},
      {"no ground below within 200 m: free", {150, 50, 0}, 49.999f, 50.001f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = spawn_camera(c.spawn);
    frames(2);
    EXPECT_GE(pos(e).y, c.min_y);
    EXPECT_LE(pos(e).y, c.max_y);
    EXPECT_FLOAT_EQ(ctl(e).last_position.y, pos(e).y);
    world().despawn(e);
  }
}

TEST_F(CameraApp, StickDeadZonesAndZoomButtons) {
  const auto e = spawn_camera({0, 10, 0});
  const auto pad = tarn::testing::connect_pad(app_);
  auto set_axis = [&](tw::input::GamepadAxis::Kind k, float v) {
    world().get_mut<tw::input::Gamepad>(pad)->axes[tw::input::GamepadAxis{k}] = v;
  };
  // Move stick inside its per-axis dead zone: no motion.
  set_axis(tw::input::GamepadAxis::LeftStickX, 0.14f);
  frames(1);
  EXPECT_EQ(ctl(e).desired_velocity, glm::vec3(0.0f));
  // Just past it: full speed × move_stick (1.0 by default).
  set_axis(tw::input::GamepadAxis::LeftStickX, 0.16f);
  frames(1);
  expect_vec(ctl(e).desired_velocity, {25, 0, 0});
  set_axis(tw::input::GamepadAxis::LeftStickX, 0.0f);

  // Look stick inside the radial dead zone of 0.2 leaves the camera alone.
  set_axis(tw::input::GamepadAxis::RightStickX, 0.14f);
  set_axis(tw::input::GamepadAxis::RightStickY, 0.14f);
  frames(1);
  EXPECT_EQ(ctl(e).yaw, 0.0f);
  // Outside: 2.5 rad/s at full deflection, scaled by the frame time.
  set_axis(tw::input::GamepadAxis::RightStickX, 1.0f);
  set_axis(tw::input::GamepadAxis::RightStickY, 0.0f);
  frames(1);
  EXPECT_NEAR(ctl(e).yaw, -2.5f / 64.0f, 1e-5f);
  set_axis(tw::input::GamepadAxis::RightStickX, 0.0f);

  // The zoom-in button at full press flies 5 × 25 m/s along the view.
  auto& gp = *world().get_mut<tw::input::Gamepad>(pad);
  gp.analog[tw::input::GamepadButton{tw::input::GamepadButton::RightTrigger}] = 1.0f;
  frames(1);
  const glm::vec3 view = world().get<Transform>(e)->rotation * glm::vec3(0, 0, -1);
  expect_vec(ctl(e).desired_velocity, view * 125.0f, 1e-2f);
}

TEST_F(CameraApp, CursorIsLockedWhileLookingAndFreedWhenBlocked) {
  const auto win = world().spawn(tw::window::Window{}, tw::window::PrimaryWindow{}).id();
  auto cursor = [&] { return world().get<tw::window::Window>(win)->cursor_options; };
  frames(1);
  EXPECT_TRUE(cursor().visible) << "without a camera the cursor keeps its state";
  spawn_camera({0, 6, 0});
  frames(1);
  EXPECT_FALSE(cursor().visible);
  EXPECT_EQ(cursor().grab_mode, tw::window::CursorGrabMode::Locked);
  world().resource_mut<InputOverrideState>().camera_disabled = true;
  frames(1);
  EXPECT_TRUE(cursor().visible);
  EXPECT_EQ(cursor().grab_mode, tw::window::CursorGrabMode::None);
}

// Spawned looking at a point, the camera's first look turns on from that view.
TEST_F(CameraApp, TheFirstLookTurnsFromTheSpawnView) {
  Transform t = Transform::from_xyz(0, 6, 0);
  t.look_at(glm::vec3(-8, 2, 8), glm::vec3(0, 1, 0));
  const auto e = spawn_camera(t);
  const glm::vec3 shown = t.rotation * glm::vec3(0, 0, -1);
  world().write_message(tw::input::MouseMotion{{10.0f, 10.0f}});
  frames(1);
  const glm::vec3 now = world().get<Transform>(e)->rotation * glm::vec3(0, 0, -1);
  EXPECT_LT(std::acos(std::min(glm::dot(shown, now), 1.0f)), 0.03f);
  EXPECT_LT(now.y, shown.y) << "mouse down looks down";
}

// Motion polled in the frames around the lock moved the free pointer (its jump to the window's middle
// included): the look takes motion from the second frame that begins with the cursor locked.
TEST_F(CameraApp, MotionMadeBeforeTheCursorLockedIsNoLook) {
  const auto win = world().spawn(tw::window::Window{}, tw::window::PrimaryWindow{}).id();
  const auto e = spawn_camera({0, 6, 0});
  world().resource_mut<InputOverrideState>().popup_open = true;
  frames(2);
  ASSERT_EQ(world().get<tw::window::Window>(win)->cursor_options.grab_mode, tw::window::CursorGrabMode::None);
  world().resource_mut<InputOverrideState>().popup_open = false;
  const float want_yaw[] = {0.0f, 0.0f, -0.1f, -0.2f};
  for (std::size_t i = 0; i < std::size(want_yaw); ++i) {
    world().write_message(tw::input::MouseMotion{{50.0f, 0.0f}});
    frames(1);
    EXPECT_NEAR(ctl(e).yaw, want_yaw[i], 1e-5f) << "frame " << i << " after the pop-up";
  }
}

TEST_F(CameraApp, BoundsStopTheCameraAtTheirEdge) {
  // One footprint over [0, 4] with an allowance of 10 m: the allowed area ends short of its rectangle's edge (14).
  tw::ecs::Commands cmd = world().commands();
  cmd.spawn(grid_cells_under_rect(0, 0, 4, 4, 10));
  world().flush();
  const auto e = spawn_camera({2, 6, 2});
  press(KeyCode::KeyD);
  frames(96);
  const auto& grid = world().resource<CameraBoundsGrid>();
  const auto inside = camera_bounds_contains(grid, pos(e).x, pos(e).z);
  ASSERT_TRUE(inside);
  EXPECT_GE(*inside, 0.0f) << "rests at x = " << pos(e).x;
  EXPECT_GT(pos(e).x, 12.5f);
}

TEST_F(CameraApp, AJumpOutOfTheBoundsStopsWhereTheBoundsSay) {
  tw::ecs::Commands cmd = world().commands();
  cmd.spawn(grid_cells_under_rect(0, 0, 4, 4, 10));
  world().flush();
  const auto e = spawn_camera({2, 6, 2});
  frames(2);
  world().get_mut<Transform>(e)->translation.x = 40.0f;
  frames(1);
  const auto expected = clamp_camera_to_bounds(world().resource<CameraBoundsGrid>(), {2, 2}, {40, 2});
  ASSERT_TRUE(expected);
  EXPECT_FLOAT_EQ(pos(e).x, expected->x);
  EXPECT_FLOAT_EQ(pos(e).z, 2.0f);
  EXPECT_FLOAT_EQ(ctl(e).last_position.x, expected->x);
}

TEST_F(CameraApp, OutsideGlobalTheCameraKeepsStill) {
  const auto e = spawn_camera({0, 6, 0});
  frames(1);
  world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::Mekframe);
  frames(1);
  const glm::vec3 before = pos(e);
  press(KeyCode::KeyW);
  frames(16);
  EXPECT_EQ(ctl(e).desired_velocity, glm::vec3(0.0f));
  expect_vec(pos(e), before);
}

}  // namespace
