#pragma once
// glTF 2.0 models in the GLB container, parsed by tinygltf. A document exposes its scenes, meshes (with their
// primitives), materials, animations and images as handles of labelled parts, in file order:
// "Scene0", "Mesh0", "Mesh0/Primitive0", "Material0", "Animation0", "Texture0".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asset/image.hpp"
#include "asset/loader.hpp"

namespace tinygltf {
class Model;
}

namespace tw::asset {

using GltfModel = std::shared_ptr<const tinygltf::Model>;

struct GltfScene {
  GltfModel model;
  int index = 0;
  std::string name;
  std::vector<int> root_nodes;
};

struct GltfPrimitive {
  GltfModel model;
  int mesh = 0;
  int primitive = 0;
  int material = -1;  // -1: none
};

struct GltfMesh {
  GltfModel model;
  int index = 0;
  std::string name;
  std::vector<Handle<GltfPrimitive>> primitives;
};

struct GltfMaterial {
  GltfModel model;
  int index = 0;
  std::string name;
};

struct GltfAnimation {
  GltfModel model;
  int index = 0;
  std::string name;
};

// A node's name and its `extras` as JSON text ("" when it has none), in file order.
struct GltfNode {
  std::string name;
  std::string extras_json;
  int mesh = -1;
  std::vector<int> children;
};

struct GltfDocument {
  GltfModel model;  // the parsed file; image payloads are decoded into `images` and cleared here
  std::vector<Handle<GltfScene>> scenes;
  std::vector<Handle<GltfMesh>> meshes;
  std::vector<Handle<GltfMaterial>> materials;
  std::vector<Handle<GltfAnimation>> animations;
  std::vector<Handle<Image>> images;  // decoded images of the file, by glTF image index
  std::vector<GltfNode> nodes;
  int default_scene = -1;
  bool meshes_in_main_memory = true;  // ".meta" meshes_in lists MainMemory
};

// Loader "gltf": glb. Images stored in the file (KTX2, PNG, JPEG) are decoded as labelled "TextureN" parts;
// images named by URI are loaded as dependencies relative to the model's folder.
class GltfLoader final : public AssetLoader {
 public:
  std::string_view name() const override { return "gltf"; }
  std::vector<std::string> extensions() const override { return {"glb"}; }
  AssetType asset_type() const override { return tw::asset::asset_type<GltfDocument>(); }
  AssetType label_type(std::string_view label) const override;
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const override;
};

}  // namespace tw::asset
