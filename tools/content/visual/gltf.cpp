/*
 * Collects a glTF document piece by piece and packs it into one GLB. The JSON side grows in doc_
 * and the raw bytes in bin_; meshes, textures and animation keys go through add_view, and all but
 * textures also through add_accessor. The adders for materials, textures, meshes and nodes return
 * array positions, and these are the references used elsewhere, so a texture is added before the
 * material that names it. Nodes stay as plain structs until glb() converts them, adds the
 * extension lists and frames both parts.
 */
#include "visual/gltf.hpp"

#include <cstring>
#include <stdexcept>

namespace tw::content {

using nlohmann::json;

namespace {
// glTF stores component types and buffer view targets as numeric codes; these are the ones the
// adders below write.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

json vec(glm::vec3 v) { return json::array({v.x, v.y, v.z}); }
}  // namespace

// Wraps each component in its own one-entry object, so the order is kept and a path can occur
// twice, which a single object could not hold. An empty input still gives the key with an empty
// list.
json component_extras(const std::vector<std::pair<std::string, json>>& components) {
  json list = json::array();
  for (const auto& [path, value] : components) list.push_back(json::object({{path, value}}));
  return json::object({{"tw_components", list}});
}

GltfBuilder::GltfBuilder() { doc_["asset"] = {{"version", "2.0"}, {"generator", "tarnwright content generator"}}; }

// Appends bytes to the shared buffer and returns the index of the view that describes them. The
// padding comes before the offset is read: with 10 bytes stored, two zeros are added and the view
// starts at 12. Float and 32-bit index accessors need that 4-byte alignment. A target of 0 leaves
// the field out, as for images and animation keys.
int GltfBuilder::add_view(const void* data, std::size_t size, int target) {
  while (bin_.size() % 4) bin_.push_back(0);
  const std::size_t offset = bin_.size();
  const auto* p = static_cast<const std::uint8_t*>(data);
  bin_.insert(bin_.end(), p, p + size);
  json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}};
  if (target) view["target"] = target;
  doc_["bufferViews"].push_back(view);
  return static_cast<int>(doc_["bufferViews"].size()) - 1;
}

// Describes how to read a view; count is in elements, not bytes. A null min or max is omitted.
// Bounds are passed for positions and key times, where glTF demands them.
int GltfBuilder::add_accessor(int view, int component_type, std::size_t count, const char* type, const json& min,
                              const json& max) {
  json a = {{"bufferView", view}, {"componentType", component_type}, {"count", count}, {"type", type}};
  if (!min.is_null()) a["min"] = min;
  if (!max.is_null()) a["max"] = max;
  doc_["accessors"].push_back(a);
  return static_cast<int>(doc_["accessors"].size()) - 1;
}

// Writes optional fields only where they differ from the glTF defaults, so an opaque,
// non-emissive, single-sided material stays short. An alpha below 1 selects blending; otherwise
// alphaMode is absent, which means opaque.
int GltfBuilder::add_material(const Material& m) {
  json pbr = {{"baseColorFactor", {m.base_color.r, m.base_color.g, m.base_color.b, m.base_color.a}},
              {"metallicFactor", m.metallic},
              {"roughnessFactor", m.roughness}};
  if (m.base_color_texture >= 0) pbr["baseColorTexture"] = {{"index", m.base_color_texture}};
  json mat = {{"name", m.name}, {"pbrMetallicRoughness", pbr}};
  if (m.emissive != glm::vec3(0.0f)) mat["emissiveFactor"] = vec(m.emissive);
  if (m.emissive_strength != 1.0f) {
    mat["extensions"]["KHR_materials_emissive_strength"] = {{"emissiveStrength", m.emissive_strength}};
    // glb() reads this flag to declare the extension in extensionsUsed.
    uses_emissive_strength_ = true;
  }
  if (m.base_color.a < 1.0f) mat["alphaMode"] = "BLEND";
  if (m.double_sided) mat["doubleSided"] = true;
  if (!m.extras.is_null()) mat["extras"] = m.extras;
  doc_["materials"].push_back(mat);
  return static_cast<int>(doc_["materials"].size()) - 1;
}

int GltfBuilder::add_texture_ktx2(const std::vector<std::uint8_t>& ktx2, const std::string& name) {
  const int view = add_view(ktx2.data(), ktx2.size(), 0);
  doc_["images"].push_back({{"name", name}, {"bufferView", view}, {"mimeType", "image/ktx2"}});
  const int image = static_cast<int>(doc_["images"].size()) - 1;
  // One sampler is created with the first texture and shared, which is why each texture can name
  // sampler 0.
  if (!doc_.contains("samplers")) {
    // linear filtering, repeat on both axes (the belt surface scrolls its texture)
    doc_["samplers"].push_back({{"magFilter", 9729}, {"minFilter", 9729}, {"wrapS", 10497}, {"wrapT", 10497}});
  }
  // The image is named only inside the extension, with no plain source beside it. A loader without
  // KHR_texture_basisu would find no image, so glb() also lists the extension as required.
  doc_["textures"].push_back(
      {{"name", name}, {"sampler", 0}, {"extensions", {{"KHR_texture_basisu", {{"source", image}}}}}});
  uses_basisu_ = true;
  return static_cast<int>(doc_["textures"].size()) - 1;
}

// Gives each primitive four views and four accessors of its own. The byte sizes assume tightly
// packed data: 12 per vec3, 8 per vec2 and 4 per index, so 24 vertices take 288 bytes of
// positions. The empty check also keeps the inverted bounds of an empty mesh out of the document.
int GltfBuilder::add_mesh(const std::string& name, const std::vector<Primitive>& primitives) {
  json prims = json::array();
  for (const auto& p : primitives) {
    const MeshData& m = p.mesh;
    if (m.empty()) throw std::runtime_error("mesh " + name + " has an empty primitive");
    const glm::vec3 lo = m.min(), hi = m.max();
    const int pos = add_accessor(add_view(m.positions.data(), m.positions.size() * 12, kArrayBuffer), kFloat,
                                 m.positions.size(), "VEC3", vec(lo), vec(hi));
    const int nrm = add_accessor(add_view(m.normals.data(), m.normals.size() * 12, kArrayBuffer), kFloat,
                                 m.normals.size(), "VEC3", nullptr, nullptr);
    const int uv = add_accessor(add_view(m.uvs.data(), m.uvs.size() * 8, kArrayBuffer), kFloat, m.uvs.size(), "VEC2",
                                nullptr, nullptr);
    const int idx = add_accessor(add_view(m.indices.data(), m.indices.size() * 4, kElementArrayBuffer), kUnsignedInt,
                                 m.indices.size(), "SCALAR", nullptr, nullptr);
    json prim = {{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}}}, {"indices", idx}};
    if (p.material >= 0) prim["material"] = p.material;
    prims.push_back(prim);
  }
  doc_["meshes"].push_back({{"name", name}, {"primitives", prims}});
  return static_cast<int>(doc_["meshes"].size()) - 1;
}

// The node remains editable through node() until glb() runs, so children can be attached later.
// Adding another node can move the storage, so a reference from node() must not be held across
// this call.
int GltfBuilder::add_node(const Node& n) {
  nodes_.push_back(n);
  return static_cast<int>(nodes_.size()) - 1;
}

// The first scene added becomes the default one.
void GltfBuilder::add_scene(const std::string& name, const std::vector<int>& roots) {
  doc_["scenes"].push_back({{"name", name}, {"nodes", roots}});
  if (!doc_.contains("scene")) doc_["scene"] = 0;
}

// Each channel gets its own sampler. Key times must ascend, because the first and last are written
// as the accessor's min and max.
void GltfBuilder::add_animation(const std::string& name, const std::vector<Channel>& channels) {
  json samplers = json::array(), chans = json::array();
  for (const auto& c : channels) {
    if (c.times.empty()) throw std::runtime_error("animation " + name + " has a channel without keys");
    float t0 = c.times.front(), t1 = c.times.back();
    const int in = add_accessor(add_view(c.times.data(), c.times.size() * 4, 0), kFloat, c.times.size(), "SCALAR",
                                json::array({t0}), json::array({t1}));
    int out = -1;
    const char* path = "translation";
    if (c.path == Channel::Path::Rotation) {
      // Key i takes value i, so both arrays must have equal length.
      if (c.quat_values.size() != c.times.size()) throw std::runtime_error("animation " + name + ": key count");
      // Components are copied by name because the memory order of glm::quat depends on how glm is
      // configured.
      std::vector<float> q;
      for (const auto& v : c.quat_values) q.insert(q.end(), {v.x, v.y, v.z, v.w});  // glTF order x, y, z, w
      out = add_accessor(add_view(q.data(), q.size() * 4, 0), kFloat, c.quat_values.size(), "VEC4", nullptr, nullptr);
      path = "rotation";
    } else {
      if (c.vec3_values.size() != c.times.size()) throw std::runtime_error("animation " + name + ": key count");
      out = add_accessor(add_view(c.vec3_values.data(), c.vec3_values.size() * 12, 0), kFloat, c.vec3_values.size(),
                         "VEC3", nullptr, nullptr);
      path = c.path == Channel::Path::Scale ? "scale" : "translation";
    }
    samplers.push_back({{"input", in}, {"output", out}, {"interpolation", "LINEAR"}});
    chans.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", c.node}, {"path", path}}}});
  }
  doc_["animations"].push_back({{"name", name}, {"samplers", samplers}, {"channels", chans}});
}

// Works on a copy of doc_, so the builder can be extended and serialised again; only padding is
// added to bin_.
std::vector<std::uint8_t> GltfBuilder::glb() {
  json nodes = json::array();
  for (const auto& n : nodes_) {
    json j = {{"name", n.name}};
    if (n.mesh >= 0) j["mesh"] = n.mesh;
    if (!n.children.empty()) j["children"] = n.children;
    if (n.translation != glm::vec3(0.0f)) j["translation"] = vec(n.translation);
    if (n.rotation != glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
      j["rotation"] = {n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w};
    if (n.scale != glm::vec3(1.0f)) j["scale"] = vec(n.scale);
    if (!n.extras.is_null()) j["extras"] = n.extras;
    nodes.push_back(j);
  }
  json doc = doc_;
  doc["nodes"] = nodes;
  json used = json::array(), required = json::array();
  if (uses_basisu_) {
    used.push_back("KHR_texture_basisu");
    required.push_back("KHR_texture_basisu");
  }
  if (uses_emissive_strength_) used.push_back("KHR_materials_emissive_strength");
  if (!used.empty()) doc["extensionsUsed"] = used;
  if (!required.empty()) doc["extensionsRequired"] = required;
  while (bin_.size() % 4) bin_.push_back(0);
  // Read after the padding above, so it equals the BIN chunk length written below.
  doc["buffers"] = json::array({{{"byteLength", bin_.size()}}});

  std::string text = doc.dump();
  while (text.size() % 4) text.push_back(' ');
  std::vector<std::uint8_t> out;
  // Emits the low byte first, as GLB requires, whatever the host byte order.
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // A 12-byte header plus 8 bytes ahead of each chunk: 1000 bytes of JSON and 288 of binary give
  // 1316. Both sizes must already be padded.
  const std::uint32_t total =
      12 + 8 + static_cast<std::uint32_t>(text.size()) + 8 + static_cast<std::uint32_t>(bin_.size());
  put32(0x46546C67);  // "glTF"
  put32(2);
  put32(total);
  put32(static_cast<std::uint32_t>(text.size()));
  put32(0x4E4F534A);  // "JSON"
  out.insert(out.end(), text.begin(), text.end());
  put32(static_cast<std::uint32_t>(bin_.size()));
  put32(0x004E4942);  // "BIN\0"
  out.insert(out.end(), bin_.begin(), bin_.end());
  return out;
}

}  // namespace tw::content
