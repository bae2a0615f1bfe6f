#pragma once
// The in-memory form of one generated model: materials, a node tree with meshes, and animation clips. The same
// description is written as GLB and rendered into the model's icon.

#include <map>
#include <string>
#include <vector>

#include "visual/gltf.hpp"

namespace tw::content {

// Marks a material whose base colour comes from the shared belt surface texture.
constexpr int kBeltTexture = -2;

struct ModelNode {
  std::string name;
  int parent = -1;
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  nlohmann::json extras;
  std::vector<Primitive> primitives;
};

struct Clip {
  std::string name;
  std::vector<Channel> channels;
};

// Collects shapes per material so that one node gets one primitive per material.
class Parts {
 public:
  void add(int material, const MeshData& m) { by_material_[material].append(m); }
  std::vector<Primitive> primitives() const;
  bool empty() const { return by_material_.empty(); }

 private:
  std::map<int, MeshData> by_material_;
};

struct ModelDef {
  std::vector<Material> materials;
  std::vector<ModelNode> nodes;
  std::vector<Clip> clips;

  int material(const Material& m) {
    materials.push_back(m);
    return static_cast<int>(materials.size()) - 1;
  }
  int node(const std::string& name, int parent, glm::vec3 translation, const Parts& parts = {},
           nlohmann::json extras = nullptr) {
    ModelNode n;
    n.name = name;
    n.parent = parent;
    n.translation = translation;
    n.primitives = parts.primitives();
    n.extras = std::move(extras);
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
  }
};

// Writes the model as GLB with one scene named scene_name holding the root nodes.
std::vector<std::uint8_t> write_glb(const ModelDef& model, const std::string& scene_name,
                                    const std::vector<std::uint8_t>& belt_texture_ktx2);

// Repeats every channel of the clip until it spans the clip's full length, so that a looping clip has no pause
// in any channel. Throws when a channel's length does not divide the clip's.
Clip looped(const Clip& clip);

// Animation helpers; period in seconds, keys spaced so that linear interpolation reproduces the motion.
Channel spin(int node, glm::vec3 axis, float period, glm::quat base = {1, 0, 0, 0}, int turns = 1);
Channel swing(int node, glm::vec3 axis, float angle, float period, glm::quat base = {1, 0, 0, 0}, float phase = 0);
Channel slide(int node, glm::vec3 base, glm::vec3 delta, float period, float phase = 0);
Channel pulse(int node, glm::vec3 base_scale, float amount, float period);

}  // namespace tw::content
