#pragma once
// Spawning a glTF scene into an entity hierarchy: node transforms, names and extras, meshes and materials for the
// renderer, the meshes' triangle data (asset::MeshData, for colliders), skins, animation clips with a player on the
// root, and a ready event on the root.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "asset/mesh_data.hpp"
#include "render/render.hpp"
#include "scene/animation.hpp"

namespace tinygltf {
class Model;
}

namespace tw::scene {

// A node's `extras` as JSON text (games read components from it).
struct GltfExtras {
  std::string json;
};
// Triggered on the scene root once every entity of the scene exists.
struct SceneInstanceReady {
  ecs::Entity root;
};

// Everything converted from one glTF model, shared by every spawn of it.
struct GltfAssets {
  std::vector<std::vector<render::Id<render::Mesh>>> meshes;  // [mesh][primitive]
  std::vector<std::vector<render::Id<render::Material>>> primitive_materials;
  std::vector<std::vector<std::shared_ptr<const asset::MeshGeometry>>> geometry;  // [mesh][primitive], for colliders
  std::vector<render::Id<render::Material>> materials;                            // by glTF material index
  std::vector<render::Id<render::Image>> textures;                                // by glTF texture index
  std::vector<render::Id<AnimationClip>> animations;                              // by glTF animation index
  std::vector<std::string> animation_names;
  render::Id<render::Material> default_material;
};

// Resolves a glTF image to renderer pixels; the default takes tinygltf's decoded `image` vector (RGBA8).
using ImageResolver = std::function<std::optional<render::Image>(const tinygltf::Model&, int image_index, bool srgb)>;

// Converts meshes, materials, textures and animations into the world's stores. Bad accessors are reported and
// the affected primitive is left out; nothing outside the buffers is read.
GltfAssets load_gltf_assets(ecs::World& world, const tinygltf::Model& model, const ImageResolver& images = {});

// Spawns scene `scene_index` (-1: the model's default scene, else 0) under a new root entity (named after the
// scene) and returns the root. Triggers SceneInstanceReady on the root.
// With `into` set, that existing entity becomes the root (its own components are kept).
ecs::Entity spawn_gltf_scene(ecs::World& world, const tinygltf::Model& model, const GltfAssets& assets,
                             int scene_index = -1, transform::Transform root_transform = {}, ecs::Entity into = {});

struct ScenePlugin {
  void build(app::App& app);
};

}  // namespace tw::scene
