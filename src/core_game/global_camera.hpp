#pragma once
// The free overview camera: look and flight computed from the frame's input, and the camera entity with its
// systems.
#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "app/app.hpp"
#include "character/controller.hpp"
#include "core_game/camera_settings.hpp"
#include "core_game/cameras.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/shell_resources.hpp"
#include "ecs/ecs.hpp"
#include "input/input.hpp"
#include "physics/physics.hpp"
#include "render/render.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "transform/transform.hpp"
#include "window/window.hpp"

namespace tarn {

// Control scheme tag of the overview camera's floating controller.
struct CameraControlScheme {};

inline constexpr float kCameraBaseSpeed = 25.0f;

// One frame of look input.
struct LookInput {
  glm::vec2 mouse_delta{0.0f};
  glm::vec2 stick{0.0f};
  float speed_multiplier = 1.0f;
  float mouse_sensitivity = 1.0f;
  float stick_sensitivity = 1.0f;
  float dt = 0.0f;
};
// Applies look to pitch and yaw; false when there was nothing to apply (the rotation stays as it is).
bool apply_camera_look(GlobalCameraController& c, const LookInput& in);
glm::quat camera_rotation(float yaw, float pitch);

// On the overview camera: how many frames in a row, up to 2, began with the cursor already locked. Mouse motion
// read in a frame was made during the frame before, so it is look only when both began locked; before that the
// motion moved a free pointer, its jumps to the window's middle included.
struct CursorLockedFrames {
  std::uint8_t frames = 0;
};
// Mouse motion is look from this many frames in a row begun with the cursor locked.
inline constexpr std::uint8_t kLockedFramesForLook = 2;
// The count after one more frame that began `locked`.
std::uint8_t next_locked_frames(std::uint8_t frames, bool locked);

// One frame of flight input.
struct MoveInput {
  bool left = false, right = false, up = false, down = false;
  glm::vec2 stick{0.0f};
  float wheel = 0.0f;         // sum of the frame's vertical scroll amounts
  float zoom_buttons = 0.0f;  // zoom-in minus zoom-out analog values over all pads
  float speed_multiplier = 1.0f;
  float stick_sensitivity = 1.0f;
};
// The velocity the controller is to fly at; exactly zero without input.
glm::vec3 camera_desired_velocity(const glm::quat& rotation, const MoveInput& in);

// Keeps the camera 2-20 m above the ground found `hit_distance` below (y + 0.5); no hit leaves y free.
float clamp_camera_height(float y, std::optional<float> hit_distance);

// ---- The camera entity and its systems ----

inline constexpr std::uint32_t kCameraLayer = 0x10;
inline constexpr std::uint32_t kCameraCollidesWith = 0x3;
inline constexpr float kGroundRayLength = 200.0f;

using CameraControlSchemeConfig = tw::character::ControlSchemeConfig<CameraControlScheme>;

// The camera's controller tuning: it flies at exactly the velocity it is given; the ground never holds it.
CameraControlSchemeConfig camera_control_scheme_config();

// Spawns the overview camera with its render set, physics body and controller; despawned when Game is left.
tw::ecs::Entity spawn_global_camera(tw::ecs::Commands& cmd, tw::render::Id<tw::render::Image> skybox,
                                    const tw::transform::Transform& transform, const GraphicsCamera& camera_settings);

// Movement and look are blocked by the story layer's flags and by the in-game menu.
bool camera_movement_blocked(const InputOverrideState& o, std::optional<GameMode> mode);
bool camera_look_blocked(const InputOverrideState& o, std::optional<GameMode> mode);

// Counts CursorLockedFrames from the cursor the window was last given (first thing in a frame).
void count_cursor_locked_frames(
    tw::ecs::Query<const tw::window::Window&, tw::ecs::With<tw::window::PrimaryWindow>> windows,
    tw::ecs::Query<CursorLockedFrames&, tw::ecs::With<GlobalCamera>> cameras);

void handle_global_camera_controls(
    tw::ecs::Res<InputOverrideState> overrides, std::optional<tw::ecs::Res<tw::app::State<GameMode>>> mode,
    tw::ecs::Query<GlobalCameraController&, tw::ecs::With<GlobalCamera>> cameras,
    tw::ecs::Query<tw::ecs::Mut<tw::window::Window>, tw::ecs::With<tw::window::PrimaryWindow>> windows);

void handle_global_camera_mouse_look(tw::ecs::MessageReader<tw::input::MouseMotion> motion,
                                     tw::ecs::Res<InputOverrideState> overrides,
                                     std::optional<tw::ecs::Res<tw::app::State<GameMode>>> mode,
                                     tw::ecs::Res<tw::app::Time<>> time, tw::ecs::Res<ActiveActionBindings> bindings,
                                     tw::ecs::Query<const tw::input::Gamepad&> pads,
                                     tw::ecs::Res<CameraSpeedState> speed, tw::ecs::Res<SettingsGlobal> settings,
                                     tw::ecs::Query<tw::transform::Transform&, GlobalCameraController&,
                                                    const CursorLockedFrames&, tw::ecs::With<GlobalCamera>>
                                         cameras);

void root_camera_movement(
    tw::ecs::Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
    tw::ecs::Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse, tw::ecs::Query<const tw::input::Gamepad&> pads,
    tw::ecs::Res<ActiveActionBindings> bindings, tw::ecs::MessageReader<tw::input::MouseWheel> wheel,
    tw::ecs::Res<InputOverrideState> overrides, std::optional<tw::ecs::Res<tw::app::State<GameMode>>> mode,
    tw::ecs::Res<CameraSpeedState> speed, tw::ecs::Res<SettingsGlobal> settings,
    tw::ecs::Query<const tw::transform::Transform&, GlobalCameraController&, tw::ecs::With<GlobalCamera>> cameras);

void drive_global_camera_tnua(
    tw::ecs::Query<const GlobalCameraController&, tw::character::Controller<CameraControlScheme>&,
                   tw::physics::LinearVelocity&, tw::ecs::With<GlobalCamera>>
        cameras);

void clamp_global_camera_post_controller(
    tw::ecs::Res<CameraBoundsGrid> bounds, tw::ecs::Res<tw::physics::PhysicsWorld> physics,
    tw::ecs::Query<tw::ecs::Entity, tw::transform::Transform&, GlobalCameraController&, tw::ecs::With<GlobalCamera>>
        cameras);

// The systems above with their schedules and conditions; needs the physics and camera-controller plug-ins.
struct GlobalCameraPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
