#pragma once
// Scenes by asset handle: an entity with SceneRoot gets the glTF scene spawned below it once the file (and its
// images) have loaded. Files are converted once; every instance shares meshes and materials, so the renderer
// draws them instanced.
#include "asset/gltf.hpp"
#include "asset/server.hpp"
#include "scene/scene.hpp"

namespace tw::scene {

struct SceneRoot {
  asset::Handle<asset::GltfScene> scene;
};
// Added when the scene below a SceneRoot has been spawned.
struct SceneSpawned {};

// Renderer pixels of a decoded asset image (first mip level, every face).
std::optional<render::Image> to_render_image(const asset::Image& img);

// Spawns every SceneRoot whose file is loaded; a file that failed is logged once and its roots left empty.
void spawn_scene_roots(ecs::World& world);

}  // namespace tw::scene
