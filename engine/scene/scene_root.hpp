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

// Renderer image of a decoded asset image, every level and face, sharing the asset's pixels; none when the asset
// keeps no pixels in main memory.
std::optional<render::Image> to_render_image(const std::shared_ptr<const asset::Image>& img);

// A labelled part of a glTF file as the engine's id, without spawning a scene: the file is converted once, and
// its scenes spawned later share the same ids. Loading until the file is there; Missing when the file failed or
// the label names nothing in it.
template <class T>
struct SubAsset {
  enum class State : std::uint8_t { Loading, Ready, Missing };
  State state = State::Loading;
  render::Id<T> id;
  bool ready() const { return state == State::Ready; }
};
// "dir/Model.glb#Animation3"
SubAsset<AnimationClip> gltf_animation(ecs::World& world, const std::string& path);
// "dir/Model.glb#Mesh0/Primitive0"
SubAsset<render::Mesh> gltf_mesh(ecs::World& world, const std::string& path);
// "dir/Model.glb#Material0"
SubAsset<render::Material> gltf_material(ecs::World& world, const std::string& path);

// Spawns every SceneRoot whose file is loaded; a file that failed is logged once and its roots left empty.
void spawn_scene_roots(ecs::World& world);

}  // namespace tw::scene
