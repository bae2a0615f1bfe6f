#pragma once
// The terrain's part of starting and leaving a game: the overview camera and the ambient light on entering
// stage-two loading, the sun with the first tile window, and the reset of the streaming state when the game
// is left.
#include <glm/gtc/quaternion.hpp>

#include "ecs/ecs.hpp"
#include "render/render.hpp"
#include "settings/settings.hpp"
#include "transform/transform.hpp"

namespace tarn {

// The shell's spawn of the overview camera (skybox, transform, camera settings), which sits above the terrain;
// the shell inserts it, the terrain's start-up calls it.
struct GlobalCameraSpawner {
  using Spawn = tw::ecs::Entity (*)(tw::ecs::Commands&, tw::render::Id<tw::render::Image>,
                                    const tw::transform::Transform&, const GraphicsCamera&);
  Spawn spawn = nullptr;
};

// (265, 6, 249) looking along (-8, -4, 8).
tw::transform::Transform global_camera_spawn_transform();
// q(X, -45 deg) * q(Y, -60 deg): the sun shines along (0.866, -0.354, -0.354).
glm::quat sun_rotation();

// Spawns the overview camera with the terrain's skybox through GlobalCameraSpawner (its absence stops the
// program: the shell must provide it) and inserts the ambient light.
void setup_global_camera(tw::ecs::World& world);
// The sun: a shadow-casting directional light following the shadow settings.
tw::ecs::Entity spawn_sun(tw::ecs::World& world);

}  // namespace tarn
