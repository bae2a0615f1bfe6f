/*
 * Sets up what the terrain needs besides its tiles: the overview camera with its skybox, the
 * ambient light and the sun. The camera is spawned through a function taken from a world resource,
 * so this code does not depend on how the camera is built. try_spawn_initial_tiles calls spawn_sun
 * once the first tiles stand.
 */
#include "core_game/terrain_v3/setup.hpp"

#include "core_game/panic.hpp"
#include "core_game/terrain_v3/load_library.hpp"
#include "core_game/terrain_v3/terrain_assets.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "game_state.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"

namespace tarn {

using tw::ecs::World;

tw::transform::Transform global_camera_spawn_transform() {
  const glm::vec3 at(265.0f, 6.0f, 249.0f);
  tw::transform::Transform t = tw::transform::Transform::from_translation(at);
  // look_at wants a point, so the viewing direction is added to the position; its length of 12 has
  // no effect.
  t.look_at(at + glm::vec3(-8.0f, -4.0f, 8.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  return t;
}

// The right factor acts first: -Z turned by -60 degrees about Y becomes (0.866, 0, -0.5), and -45
// degrees about X then tips it to (0.866, -0.354, -0.354). Swapping the factors would give another
// direction.
glm::quat sun_rotation() {
  return glm::angleAxis(glm::radians(-45.0f), glm::vec3(1, 0, 0)) *
         glm::angleAxis(glm::radians(-60.0f), glm::vec3(0, 1, 0));
}

void setup_global_camera(World& world) {
  const auto* spawner = world.get_resource<GlobalCameraSpawner>();
  if (spawner == nullptr || spawner->spawn == nullptr) panic("setup_global_camera: no overview camera spawn provided");
  // The function pointer is copied out, as are the sky handle and camera settings, because
  // terrain_render_image may add resources to the world.
  const GlobalCameraSpawner::Spawn spawn = spawner->spawn;
  const tw::asset::Handle<tw::asset::Image> sky = world.resource<TerrainAssets>().skybox;
  const tw::render::Id<tw::render::Image> skybox = terrain_render_image(world, sky, "skybox");
  const GraphicsCamera camera = world.resource<SettingsGlobal>().graphics.camera;
  tw::ecs::Commands cmd = world.commands();
  spawn(cmd, skybox, global_camera_spawn_transform(), camera);
  world.insert_resource(tw::render::AmbientLight{glm::vec3(1.0f), 10000.0f});
  // Applies the queued camera spawn before the function returns.
  world.flush();
}

tw::ecs::Entity spawn_sun(World& world) {
  // Read once, when the sun is spawned; nothing here carries later changes of the settings over to
  // the light.
  const GraphicsShadows s = world.resource<SettingsGlobal>().graphics.shadows;
  tw::render::DirectionalLight light;
  light.color = glm::vec3(1.0f);
  light.illuminance = 130000.0f;
  light.shadows_enabled = s.enabled;
  light.shadow_depth_bias = 0.02f;
  light.shadow_normal_bias = 1.8f;
  tw::render::CascadeShadowConfig cascades;
  cascades.num_cascades = s.num_cascades;
  cascades.minimum_distance = 0.0f;
  cascades.maximum_distance = s.max_distance;
  cascades.first_cascade_far_bound = 0.0001f;
  cascades.overlap_proportion = 0.2f;
  tw::transform::Transform t = tw::transform::Transform::from_xyz(0.0f, 2.0f, 0.0f);
  t.rotation = sun_rotation();
  // The global transform is computed from the local one at once, so the direction is right before
  // any transform update. The sun leaves with the game state, and the next game spawns its own.
  return world
      .spawn(light, tw::render::VolumetricLight{}, t, tw::transform::GlobalTransform::from(t), cascades,
             tw::app::DespawnOnExit(GameState::Game))
      .id();
}

}  // namespace tarn
