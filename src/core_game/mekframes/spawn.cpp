// The mekframe entity: spawn, physics and children, the material fix of its model and the id counter.
#include <cmath>
#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/asset_handles/canonical_gltf.hpp"
#include "core_game/building_management/building_animation.hpp"
#include "core_game/global_view_modes/view_passes.hpp"
#include "core_game/mekframes/camera_shake.hpp"
#include "core_game/mekframes/mekframe.hpp"
#include "game_state.hpp"
#include "physics/components.hpp"
#include "replication/registry.hpp"
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"

namespace tarn {

using namespace tw::ecs;
using tw::transform::GlobalTransform;
using tw::transform::Transform;
namespace physics = tw::physics;

namespace {

// Pi / 180: a field of view of 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// The overview camera's sky, which the mekframe cameras share; none before the overview camera exists.
tw::render::Id<tw::render::Image> shared_skybox(World& world) {
  for (const tw::render::Skybox& sky : world.query<const tw::render::Skybox&, With<GlobalCamera>>()) return sky.image;
  return {};
}

// The view comes from MekframeCameraRenderer when that resource exists and has an insert function;
// otherwise a plain Camera3d is used, inactive from the start. The settings hold the field of view
// in degrees, while both paths take radians. Lens settings are added only when the preset yields
// an intensity.
void insert_camera_view(World& world, EntityCommands& camera, const GraphicsCamera& s) {
  const float fov = s.mekframe_fov_degrees * kDegreesToRadians;
  const auto* renderer = world.get_resource<MekframeCameraRenderer>();
  if (renderer && renderer->insert) {
    renderer->insert(camera, shared_skybox(world), false, s, fov);
  } else {
    tw::render::Camera3d cam;
    cam.is_active = false;
    cam.projection.fov = fov;
    camera.insert(cam);
  }
  const auto& lens = s.lens;
  if (auto intensity = lens_intensity(lens.mekframe_lens_chromatic_aberration_preset))
    camera.insert(MekframeLensSettings{*intensity, lens.mekframe_lens_chromatic_aberration_vignette_start,
                                       lens.mekframe_lens_chromatic_aberration_vignette_softness});
}

// Queues the model as a child of the mekframe. The observer is attached to the model even when no
// scene is loaded, and it hands the ready event on to on_mekframe_scene_ready.
void spawn_model_child(World& world, Commands& cmd, Entity mekframe) {
  EntityCommands model =
      cmd.spawn(Transform::from_translation(kMekframeModelOffset), GlobalTransform{}, ChildOf{mekframe});
  auto* canonical = world.get_resource_mut<CanonicalGltfRegistry>();
  const auto* server = world.get_resource<tw::asset::AssetServer>();
  // Headless worlds without the model files get the bare model entity.
  if (canonical && server)
    model.insert(tw::scene::SceneRoot{canonical_scene_handle(*canonical, kMekframeScenePath, *server)});
  model.observe([](On<tw::scene::SceneInstanceReady> ev, Commands c) {
    // Queued: the opaque pass walks the instanced hierarchy up to its mekframe and the material store.
    c.queue([e = ev.entity()](World& w) { on_mekframe_scene_ready(w, e); });
  });
}

void spawn_camera_child(World& world, Commands& cmd, Entity mekframe, float pitch) {
  // Default settings stand in when the world has no SettingsGlobal, so the camera always gets a
  // field of view.
  const SettingsGlobal fallback;
  const auto* s = world.get_resource<SettingsGlobal>();
  const Transform local{kMekframeCameraOffset, mekframe_camera_rotation(pitch), glm::vec3(1.0f)};
  // The shake state starts with the same local transform as the camera, and MekframeCamera keeps
  // the pitch that the rotation was built from.
  EntityCommands camera = cmd.spawn(local, GlobalTransform{}, MekframeCamera{pitch}, MekframeCameraShakeConfig{},
                                    MekframeCameraShakeState{local, 0.0f}, ChildOf{mekframe});
  insert_camera_view(world, camera, (s ? *s : fallback).graphics.camera);
}

}  // namespace

MekframeControlSchemeConfig mekframe_control_scheme_config() {
  MekframeControlSchemeConfig c;
  auto& w = c.walk;
  w.speed = 1.0f;
  w.float_height = 0.01f;
  w.cling_distance = 0.15f;
  w.spring_strength = 900.0f;
  w.spring_damping = 1.5f;
  w.acceleration = 90.0f;
  w.air_acceleration = 30.0f;
  w.coyote_time = 30.15f;
  w.free_fall_extra_gravity = 0.0f;
  w.tilt_offset_angvel = 0.0f;
  w.tilt_offset_angacl = 0.0f;
  w.turning_angvel = 0.0f;
  // Radians, equal to 50 degrees.
  w.max_slope = 0.87266463f;
  w.headroom = std::nullopt;
  tw::character::JumpConfig j;
  j.height = 3.5f;
  j.cooldown = std::nullopt;
  c.jump = j;
  return c;
}

// The rightmost factor acts first: a vector is turned about Z, then X, then Y. Changing the order
// changes the result whenever more than one angle is non-zero.
glm::quat euler_yxz(glm::vec3 a) {
  return glm::angleAxis(a.y, glm::vec3(0, 1, 0)) * glm::angleAxis(a.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(a.z, glm::vec3(0, 0, 1));
}

// Pitch acts first, then a half turn about Y, so the local -Z axis ends up pointing along the
// mekframe's +Z. With a pitch of 0.5, (0, 0, -1) becomes about (0, 0.48, 0.88): positive pitch
// raises the view.
glm::quat mekframe_camera_rotation(float pitch) {
  return glm::angleAxis(3.14159265f, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
}

Entity spawn_mekframe(World& world, const MekframeSpawn& s, MekframeAnnounce announce) {
  Commands cmd = world.commands();
  const Transform t{s.position, euler_yxz(s.rotation), glm::vec3(kMekframeScale)};
  const Entity e = cmd.spawn(t, GlobalTransform{}, Mekframe{s.id, s.name}, tw::replication::Replicated{},
                             tw::app::DespawnOnExit(GameState::Game), MekframeCharacterController{},
                             MekframeInventory::empty(), ControlledBy{})
                       .id();
  // The entity and its components must exist before attach_mekframe_physics reads and extends the
  // world around them.
  world.flush();
  attach_mekframe_physics(world, e, s.camera_pitch);
  // Announcing is left to the caller, so a mekframe can be spawned without a MekframeBuilt
  // message.
  if (announce == MekframeAnnounce::Yes) world.write_message(MekframeBuilt{kTier0MekframeKind});
  return e;
}

// Adds the body, the controller and the two children to an existing mekframe, then flushes, so
// everything is in place on return. With rotation about X and Z locked, the box cannot tip over
// and only yaw stays free.
void attach_mekframe_physics(World& world, Entity e, float camera_pitch) {
  Commands cmd = world.commands();
  cmd.entity(e).insert(physics::RigidBody::dynamic(), physics::Collider::box(glm::vec3(kMekframeHalfExtent)),
                       physics::CollisionLayers{kMekframeMembership, kMekframeFilters},
                       physics::LockedAxes{physics::LockedAxes::RotationX | physics::LockedAxes::RotationZ},
                       physics::LinearDamping{6.0f}, physics::AngularDamping{8.0f}, physics::LinearVelocity{},
                       physics::AngularVelocity{},
                       tw::character::ControllerConfigRef<MekframeControlScheme>{
                           std::make_shared<const MekframeControlSchemeConfig>(mekframe_control_scheme_config())},
                       tw::character::GroundSensor::cube(kMekframeHalfExtent));
  // MekframeController makes the mekframe claimable, and NeedsMaterialFix must be present by the
  // time the model's scene is ready, or on_mekframe_scene_ready finds nothing to do.
  cmd.entity(e).insert(MekframeController{}, MekframeAudioState{}, LocalYaw{}, NeedsMaterialFix{});
  spawn_model_child(world, cmd, e);
  spawn_camera_child(world, cmd, e, camera_pitch);
  world.flush();
}

// Climbs from the model through ChildOf to the nearest entity that is a mekframe still waiting for
// its material fix. Removing the marker afterwards makes the fix a one-time step: a second ready
// event climbs past the root and returns. The same happens when the model has no such ancestor.
void on_mekframe_scene_ready(World& world, Entity model) {
  std::optional<Entity> at = model;
  while (at && !(world.has<Mekframe>(*at) && world.has<NeedsMaterialFix>(*at))) {
    const auto* parent = world.get<ChildOf>(*at);
    at = parent ? std::optional<Entity>(parent->parent) : std::nullopt;
  }
  if (!at) return;
  make_materials_opaque(world, *at);
  world.commands().entity(*at).remove<NeedsMaterialFix>();
  world.flush();
}

// Queues a looping spatial sound as a child of the mekframe; its identity transform places it at
// the mekframe's origin, so it moves along. The components are there only once the caller's
// commands have been applied.
Entity spawn_mekframe_loop(Commands& cmd, const tw::asset::AssetServer& server, Entity mekframe, const char* name,
                           const tw::asset::Handle<tw::asset::AudioClip>& clip) {
  const auto settings =
      tw::audio::PlaybackSettings::loop().with_volume(1.0f).with_speed(1.0f).with_spatial(true).with_spatial_scale(
          glm::vec3(0.12f));
  return cmd
      .spawn(Name{name}, tw::audio::AudioPlayer{server.get_shared(clip)}, settings, AmbientAudio{}, Transform{},
             GlobalTransform{}, ChildOf{mekframe})
      .id();
}

// The counter starts at 0 with each spawn and is despawned when the game state is left, so ids do
// not carry over between games.
void spawn_next_mekframe_id_singleton(Commands cmd) {
  cmd.spawn(NextMekframeIdSingleton{}, NextMekframeId{0}, tw::replication::Replicated{},
            tw::app::DespawnOnExit(GameState::Game));
}

}  // namespace tarn
