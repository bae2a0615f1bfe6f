// The overview camera on the ECS: spawn, input systems, the controller drive and the post-step clamp.
#include <vector>

#include "core_game/camera_bounds.hpp"
#include "core_game/event_manager/input_overrides/input_override_systems.hpp"
#include "core_game/global_camera.hpp"
#include "game_state.hpp"
#include "ui/plugin.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using tw::input::Gamepad;
using tw::transform::Transform;
namespace physics = tw::physics;
namespace character = tw::character;

namespace {

// Gives nullopt while the GameMode state doesn't exist. That never equals MainMenu, so the
// blocking tests then rest on the input overrides alone.
std::optional<GameMode> current(const std::optional<Res<State<GameMode>>>& mode) {
  if (!mode) return std::nullopt;
  return (*mode)->get();
}

}  // namespace

CameraControlSchemeConfig camera_control_scheme_config() {
  CameraControlSchemeConfig c;
  auto& w = c.walk;
  w.speed = 1.0f;
  w.float_height = 0.0f;
  w.cling_distance = 0.0f;
  // High enough that the requested velocity is reached practically at once: over a step of 1/60 s
  // it allows a change of about 1667 m/s.
  w.acceleration = 1.0e5f;
  w.air_acceleration = 1.0e5f;
  w.free_fall_extra_gravity = 0.0f;
  w.tilt_offset_angvel = 0.0f;
  w.tilt_offset_angacl = 0.0f;
  w.turning_angvel = 0.0f;
  return c;
}

Entity spawn_global_camera(Commands& cmd, tw::render::Id<tw::render::Image> skybox, const Transform& transform,
                           const GraphicsCamera& camera_settings) {
  EntityCommands e = cmd.spawn(transform);
  insert_camera_render_settings(e, skybox, true, camera_settings,
                                camera_settings.global_fov_degrees * kDegreesToRadians);
  GlobalCameraController ctl;
  // The clamp runs before the movement step and falls back to this position, so it must be valid
  // before the first movement step has recorded one.
  ctl.last_position = transform.translation;
  // Look input rebuilds the rotation wholly from yaw and pitch, so both have to match the spawn
  // rotation or the first look would make the view jump.
  look_from_rotation(ctl, transform.rotation);
  // The locked rotation leaves turning to the look system, whatever the sphere touches. Its radius
  // of 1.5 is less than the 2 m minimum height, which leaves 0.5 m above the ground directly
  // below.
  e.insert(GlobalCamera{}, ctl, CursorLockedFrames{}, physics::RigidBody::dynamic(), physics::Collider::sphere(1.5f),
           physics::CollisionLayers{kCameraLayer, kCameraCollidesWith}, physics::LockedAxes::rotation_locked(),
           physics::GravityScale{0.0f}, physics::LinearDamping{8.0f}, physics::LinearVelocity{},
           physics::AngularVelocity{});
  e.insert(character::Controller<CameraControlScheme>{},
           character::ControllerConfigRef<CameraControlScheme>{
               std::make_shared<const CameraControlSchemeConfig>(camera_control_scheme_config())},
           character::GroundSensor::sphere(1.4f), tw::ui::UiCamera{}, DespawnOnExit(GameState::Game));
  return e.id();
}

bool camera_movement_blocked(const InputOverrideState& o, std::optional<GameMode> mode) {
  return !input_open(o, InputCategory::Movement) || mode == GameMode::MainMenu;
}
bool camera_look_blocked(const InputOverrideState& o, std::optional<GameMode> mode) {
  return !input_open(o, InputCategory::Camera) || mode == GameMode::MainMenu;
}

void count_cursor_locked_frames(Query<const tw::window::Window&, With<tw::window::PrimaryWindow>> windows,
                                Query<CursorLockedFrames&, With<GlobalCamera>> cameras) {
  // Before any writer of this frame: the cursor as the window was last told. Without a window no free pointer
  // can pass for look.
  auto window = windows.single();
  const bool locked = !window || window->cursor_options.grab_mode == tw::window::CursorGrabMode::Locked;
  for (CursorLockedFrames& lock : cameras) {
    // After the cursor locks, the first frame gives 1 and the second gives 2, the count from which
    // mouse motion is accepted.
    const std::uint8_t frames = window ? next_locked_frames(lock.frames, locked) : kLockedFramesForLook;
    if (lock.frames != frames) lock.frames = frames;
  }
}

// Sets both halves of the look permission, the controller's look_enabled and the window's cursor.
// It runs in PostUpdate, so the mouse look reads the new look_enabled in the next frame's Update.
// It isn't limited to GameMode::Global, so the cursor is also managed in the other modes of a
// game.
void handle_global_camera_controls(Res<InputOverrideState> overrides, std::optional<Res<State<GameMode>>> mode,
                                   Query<GlobalCameraController&, With<GlobalCamera>> cameras,
                                   Query<Mut<tw::window::Window>, With<tw::window::PrimaryWindow>> windows) {
  const bool blocked = camera_look_blocked(*overrides, current(mode));
  bool any_camera = false;
  for (GlobalCameraController& c : cameras) {
    // Written before the window is looked up, so the permission stays current even without a
    // window.
    c.look_enabled = !blocked;
    any_camera = true;
  }
  auto window = windows.single();
  if (!window) return;
  tw::window::CursorOptions want;
  if (blocked) {
    want = {true, tw::window::CursorGrabMode::None};
  } else {
    if (!any_camera) return;  // nothing to look with: the cursor keeps its state
    want = {false, tw::window::CursorGrabMode::Locked};
  }
  auto w = *window;
  // Compares first, so a cursor already in the wanted state isn't written again every frame.
  if (!(w.get().cursor_options == want)) w->cursor_options = want;
}

void handle_global_camera_mouse_look(
    MessageReader<tw::input::MouseMotion> motion, Res<InputOverrideState> overrides,
    std::optional<Res<State<GameMode>>> mode, Res<Time<>> time, Res<ActiveActionBindings> bindings,
    Query<const Gamepad&> pads, Res<CameraSpeedState> speed, Res<SettingsGlobal> settings,
    Query<Transform&, GlobalCameraController&, const CursorLockedFrames&, With<GlobalCamera>> cameras) {
  if (camera_look_blocked(*overrides, current(mode))) {
    // Drops motion made while look is blocked; otherwise it could arrive as one jump when look
    // opens again.
    motion.clear();
    return;
  }
  glm::vec2 delta(0.0f);
  // Read before the exits below, so motion is used up even when no camera can take it.
  for (const auto& m : motion.read()) delta += m.delta;
  auto cam = cameras.single();
  if (!cam) return;
  auto [t, c, lock] = *cam;
  // This holds the answer from the end of the last frame, while the test above asks again for this
  // frame; look needs both to allow it.
  if (!c.look_enabled) return;
  const auto list = listed_gamepads(*bindings, pads);
  LookInput in;
  // Motion made before the lock held moved a free pointer: it is dropped, the stick still looks.
  in.mouse_delta = lock.frames >= kLockedFramesForLook ? delta : glm::vec2(0.0f);
  in.stick = read_axis_pair(bindings->look_stick, list);
  in.speed_multiplier = speed->speed_multiplier;
  in.mouse_sensitivity = settings->input_sensitivity.mouse_look;
  in.stick_sensitivity = settings->input_sensitivity.look_stick;
  in.dt = time->delta_secs();
  // The angles are the source of the rotation: whatever else turned the transform is overwritten
  // by the next look that has input. Without input the rotation is left alone.
  if (apply_camera_look(c, in)) t.rotation = camera_rotation(c.yaw, c.pitch);
}

void root_camera_movement(Res<tw::input::ButtonInput<tw::input::KeyCode>> keys,
                          Res<tw::input::ButtonInput<tw::input::MouseButton>> mouse, Query<const Gamepad&> pads,
                          Res<ActiveActionBindings> bindings, MessageReader<tw::input::MouseWheel> wheel,
                          Res<InputOverrideState> overrides, std::optional<Res<State<GameMode>>> mode,
                          Res<CameraSpeedState> speed, Res<SettingsGlobal> settings,
                          Query<const Transform&, GlobalCameraController&, With<GlobalCamera>> cameras) {
  float scroll = 0.0f;
  // Drained ahead of the exits, so scrolling done in a menu doesn't zoom the camera once movement
  // opens again.
  for (const auto& w : wheel.read()) scroll += w.y;
  auto cam = cameras.single();
  if (!cam) return;
  auto [t, c] = *cam;
  // Recorded before the blocking test, so the next clamp has a current starting point even while
  // input is closed.
  c.last_position = t.translation;
  if (camera_movement_blocked(*overrides, current(mode))) {
    // The fixed-step drive keeps applying the stored velocity, so it must be zeroed here;
    // returning alone would let the camera fly on.
    c.desired_velocity = glm::vec3(0.0f);
    return;
  }
  const auto list = listed_gamepads(*bindings, pads);
  const ActiveActionBindings& b = *bindings;
  MoveInput in;
  in.left = action_held(b.move_left, *keys, *mouse, list);
  in.right = action_held(b.move_right, *keys, *mouse, list);
  in.up = action_held(b.move_up, *keys, *mouse, list);
  in.down = action_held(b.move_down, *keys, *mouse, list);
  in.stick = read_axis_pair(b.move_stick, list);
  in.wheel = scroll;
  // Sums over the listed pads: zoom-in at 1.0 on one and zoom-out at 0.25 on another give 0.75.
  for (const Gamepad* p : list) in.zoom_buttons += p->get(b.zoom_in_button) - p->get(b.zoom_out_button);
  in.speed_multiplier = speed->speed_multiplier;
  in.stick_sensitivity = settings->input_sensitivity.move_stick;
  c.desired_velocity = camera_desired_velocity(t.rotation, in);
}

void drive_global_camera_tnua(Query<const GlobalCameraController&, character::Controller<CameraControlScheme>&,
                                    physics::LinearVelocity&, With<GlobalCamera>>
                                  cameras) {
  for (auto [c, ctl, v] : cameras) {
    ctl.basis(character::Walk{c.desired_velocity, std::nullopt});
    // Sets the body's velocity directly besides giving it to the controller, so the damping of 8
    // can't build up from step to step and slow the flight.
    v.value = c.desired_velocity;
  }
}

// Corrects the position after physics has moved the body: first x and z against the bounds, then
// the height over the ground at the corrected point. The order matters, since a ray cast from the
// uncorrected point would measure the wrong ground.
void clamp_global_camera_post_controller(
    Res<CameraBoundsGrid> bounds, Res<physics::PhysicsWorld> world,
    Query<Entity, Transform&, GlobalCameraController&, With<GlobalCamera>> cameras) {
  auto cam = cameras.single();
  if (!cam) return;
  auto [e, t, c] = *cam;
  glm::vec3 p = t.translation;
  // Works on the horizontal plane, so the y of the result is the world's z.
  if (auto ok = clamp_camera_to_bounds(*bounds, {c.last_position.x, c.last_position.z}, {p.x, p.z})) {
    p.x = ok->x;
    p.z = ok->y;
  } else {
    // With no permitted point the whole move is undone, height included.
    p = c.last_position;
  }
  std::optional<float> hit;
  // The ray starts half a metre above the centre, inside the camera's own sphere, so that body is
  // excluded. Ground more than 200 m below gives no hit and leaves the height free.
  if (auto h = world->cast_ray({p.x, p.y + 0.5f, p.z}, {0, -1, 0}, kGroundRayLength, true,
                               physics::QueryFilter::from_mask(kCameraCollidesWith).exclude(e)))
    hit = h->distance;
  p.y = clamp_camera_height(p.y, hit);
  if (t.translation != p) t.translation = p;
  // Stores the corrected point, so the next refused move returns to a place that has already
  // passed the clamp.
  c.last_position = p;
}

void GlobalCameraPlugin::build(App& app) const {
  // ActiveActionBindings comes from the input layer (ControllerGlobalPlugin), which follows the settings.
  app.init_resource<InputOverrideState>().init_resource<CameraSpeedState>();
  // Bindings that are already present are kept; default ones are made only when there are none.
  if (!app.world().contains_resource<ActiveActionBindings>()) app.init_resource<ActiveActionBindings>();
  app.add_systems(PreUpdate, systems(count_cursor_locked_frames).run_if(in_state(GameState::Game)));
  // After the frame's restrictions are applied: a pop-up or menu shown this frame frees the cursor before it is
  // drawn, so that its buttons take the first press made on them.
  app.add_systems(
      PostUpdate,
      systems(handle_global_camera_controls).after(InputOverrideSystems::Apply).run_if(in_state(GameState::Game)));
  // The clamp comes first: the physics step has moved the camera since the last frame's movement step recorded
  // `last_position`, so the clamp sees that move; the movement step then records the clamped position.
  app.add_systems(Update,
                  systems(handle_global_camera_mouse_look, clamp_global_camera_post_controller, root_camera_movement)
                      .chain()
                      .run_if(in_state(GameMode::Global))
                      .run_if(in_state(GameState::Game)));
  // The velocity chosen in Update is held for however many fixed steps run before the next Update,
  // so flight speed doesn't depend on the frame rate.
  app.add_systems(FixedUpdate, systems(drive_global_camera_tnua)
                                   .in_set(character::ControllerSystems::UserControls)
                                   .run_if(in_state(GameState::Game) && in_state(GameMode::Global)));
}

}  // namespace tarn
