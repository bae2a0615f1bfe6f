#pragma once
// A small glTF 2.0 document builder that writes the binary GLB container. It covers what the game's models use:
// meshes with positions, normals and texture coordinates, metallic-roughness materials (optionally with a KTX2
// base-colour texture), a node hierarchy with extras, one scene and node animations.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "visual/mesh.hpp"

namespace tw::content {

struct Material {
  std::string name;
  glm::vec4 base_color{0.8f, 0.8f, 0.8f, 1.0f};  // linear
  float metallic = 0.0f;
  float roughness = 0.8f;
  glm::vec3 emissive{0.0f};
  float emissive_strength = 1.0f;  // above 1 uses KHR_materials_emissive_strength
  int base_color_texture = -1;     // texture index from add_texture_ktx2
  bool double_sided = false;
  nlohmann::json extras;  // null when none
};

struct Node {
  std::string name;
  int mesh = -1;
  std::vector<int> children;
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  nlohmann::json extras;
};

struct Primitive {
  MeshData mesh;
  int material = -1;
};

// One animated property of one node: keyframe times in seconds and values (vec3 for translation and scale,
// quaternion for rotation), linearly interpolated.
struct Channel {
  int node = -1;
  enum class Path { Translation, Rotation, Scale } path = Path::Translation;
  std::vector<float> times;
  std::vector<glm::vec3> vec3_values;
  std::vector<glm::quat> quat_values;
};

class GltfBuilder {
 public:
  GltfBuilder();

  int add_material(const Material& m);
  // Embeds a KTX2 file as an image and returns the index of a texture that uses it through KHR_texture_basisu.
  int add_texture_ktx2(const std::vector<std::uint8_t>& ktx2, const std::string& name);
  int add_mesh(const std::string& name, const std::vector<Primitive>& primitives);
  int add_node(const Node& n);
  Node& node(int index) { return nodes_[static_cast<std::size_t>(index)]; }
  int node_count() const { return static_cast<int>(nodes_.size()); }
  void add_scene(const std::string& name, const std::vector<int>& roots);
  void add_animation(const std::string& name, const std::vector<Channel>& channels);

  // Serialises the document into GLB bytes.
  std::vector<std::uint8_t> glb();

 private:
  int add_view(const void* data, std::size_t size, int target);
  int add_accessor(int view, int component_type, std::size_t count, const char* type, const nlohmann::json& min,
                   const nlohmann::json& max);

  nlohmann::json doc_;
  std::vector<std::uint8_t> bin_;
  std::vector<Node> nodes_;
  bool uses_basisu_ = false;
  bool uses_emissive_strength_ = false;
};

// Component markers that the game reads from node and material extras: a list of one-entry objects under the
// key "tw_components", each mapping a full type path to the component's value.
nlohmann::json component_extras(const std::vector<std::pair<std::string, nlohmann::json>>& components);
constexpr const char* kBuildingAnimationModule = "tarnwright::core_game::building_management::building_animation::";
constexpr const char* kPipeAnimationModule =
    "tarnwright::core_game::building_management::building_animation::pipe_animation::";

}  // namespace tw::content
