/*
 * Turns a parsed glTF model into engine assets and then into entities. load_gltf_assets runs first
 * and puts images, materials, meshes and clips into the world's stores, returning ids in the same
 * order as the model's own lists. spawn_gltf_scene then uses those lists together with the same
 * model, because it looks meshes up by the file's indices, and builds one entity per reached node
 * under a root. Node indices also tie animation curves to AnimationTarget ids and skins to their
 * joint entities. The helpers at the top read untyped buffer data and report failure as an empty
 * or missing result.
 */
#include "scene/scene.hpp"
#include "scene/scene_root.hpp"

#include "asset/tinygltf.hpp"

#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "log/log.hpp"
#include "transform/transform.hpp"

namespace tw::scene {

namespace {

auto logger() { return log::target("scene"); }

// Reads accessor `index` as floats (normalised integers are scaled to 0..1 / -1..1); empty on any inconsistency.
std::vector<float> read_floats(const tinygltf::Model& m, int index, int want_comps) {
  std::vector<float> out;
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) return out;
  const tinygltf::Accessor& a = m.accessors[static_cast<std::size_t>(index)];
  int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  // The component count must match exactly, so a vec3 accessor read with want_comps 4 comes back
  // empty. An accessor without a buffer view is also refused here.
  if (comps != want_comps || csize <= 0 || a.bufferView < 0 || a.bufferView >= static_cast<int>(m.bufferViews.size()))
    return out;
  const tinygltf::BufferView& bv = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  if (bv.buffer < 0 || bv.buffer >= static_cast<int>(m.buffers.size())) return out;
  const auto& data = m.buffers[static_cast<std::size_t>(bv.buffer)].data;
  std::size_t elem = static_cast<std::size_t>(comps * csize);
  // A byteStride of 0 means tightly packed, so elements follow one another at their own size.
  std::size_t stride = bv.byteStride ? bv.byteStride : elem;
  std::size_t start = bv.byteOffset + a.byteOffset;
  if (a.count == 0) return out;
  // One past the last byte read. The final element needs no padding after it: three float vec3
  // values at stride 32 from offset 0 end at 32 * 2 + 12 = 76, not 96. The count is tested for
  // zero just before because count - 1 would wrap around.
  std::size_t last = start + stride * (a.count - 1) + elem;
  // The range has to fit both the buffer and its view, and a stride below the element size would
  // make elements overlap.
  if (last > data.size() || last > bv.byteOffset + bv.byteLength || stride < elem) return out;
  out.resize(a.count * static_cast<std::size_t>(comps));
  for (std::size_t i = 0; i < a.count; ++i)
    for (int c = 0; c < comps; ++c) {
      const unsigned char* p = &data[start + i * stride + static_cast<std::size_t>(c * csize)];
      float v = 0;
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
          // memcpy is used because p may not be aligned for the wider type; the two and four byte
          // integer cases below do the same.
          std::memcpy(&v, p, 4);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
          v = a.normalized ? *p / 255.0f : *p;
          break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
          auto s = static_cast<signed char>(*p);
          // Signed bytes have one more negative step than positive ones: -128 / 127 is about
          // -1.008, so the result is clamped to -1. The 16-bit case clamps for the same reason.
          v = a.normalized ? std::max(s / 127.0f, -1.0f) : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t u;
          std::memcpy(&u, p, 2);
          v = a.normalized ? u / 65535.0f : u;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
          std::int16_t s;
          std::memcpy(&s, p, 2);
          v = a.normalized ? std::max(s / 32767.0f, -1.0f) : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          std::uint32_t u;
          std::memcpy(&u, p, 4);
          v = static_cast<float>(u);
          break;
        }
        default:
          // Component types with a known size but no case here, such as double, reach this point
          // and give up the whole accessor rather than return partly filled values.
          return {};
      }
      out[i * static_cast<std::size_t>(comps) + static_cast<std::size_t>(c)] = v;
    }
  return out;
}

// Reads through read_floats to share its range checks and its handling of index widths. Float
// accessors are refused first, as read_floats would accept them and the cast would cut fractions
// into indices. An empty result stands for an unreadable accessor.
std::vector<std::uint32_t> read_indices(const tinygltf::Model& m, int index) {
  std::vector<std::uint32_t> out;
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) return out;
  const tinygltf::Accessor& a = m.accessors[static_cast<std::size_t>(index)];
  if (a.type != TINYGLTF_TYPE_SCALAR) return out;
  if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) return out;
  std::vector<float> f = read_floats(m, index, 1);
  out.reserve(f.size());
  for (float v : f) out.push_back(static_cast<std::uint32_t>(v));
  return out;
}

// Fewer than three numbers count as absent and give def. Exactly three give an alpha of 1, which
// is the emissive factor's case.
glm::vec4 color4(const std::vector<double>& v, glm::vec4 def) {
  if (v.size() < 3) return def;
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
          v.size() > 3 ? static_cast<float>(v[3]) : 1.0f};
}

// Accepts only decoded 8-bit RGBA whose byte count matches its size, so a 2 x 2 image must hold 16
// bytes. An index of -1 from texture_source ends in nullopt too.
std::optional<render::Image> default_image(const tinygltf::Model& m, int idx, bool srgb) {
  if (idx < 0 || idx >= static_cast<int>(m.images.size())) return std::nullopt;
  const tinygltf::Image& im = m.images[static_cast<std::size_t>(idx)];
  if (im.width <= 0 || im.height <= 0 || im.component != 4 || im.bits != 8 ||
      im.image.size() != static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) * 4)
    return std::nullopt;
  render::Image out;
  out.width = static_cast<std::uint32_t>(im.width);
  out.height = static_cast<std::uint32_t>(im.height);
  // Only the format differs between the two colour spaces; the bytes are copied unchanged. An
  // image used both ways therefore needs two uploads.
  out.format = srgb ? render::Image::Format::Rgba8Srgb : render::Image::Format::Rgba8Unorm;
  out.data = im.image;
  return out;
}

// Image index of a texture: its own source, or the KHR_texture_basisu source our content uses.
int texture_source(const tinygltf::Model& m, int tex) {
  if (tex < 0 || tex >= static_cast<int>(m.textures.size())) return -1;
  const tinygltf::Texture& t = m.textures[static_cast<std::size_t>(tex)];
  // The plain source wins when a texture has both; the extension is consulted only without one.
  if (t.source >= 0) return t.source;
  auto it = t.extensions.find("KHR_texture_basisu");
  if (it != t.extensions.end() && it->second.Has("source")) return it->second.Get("source").GetNumberAsInt();
  return -1;
}

// A full matrix takes precedence over separate translation, rotation and scale. Without a matrix,
// each part that is missing or has the wrong length keeps the Transform default.
transform::Transform node_transform(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    glm::mat4 m;
    // glTF and glm both store matrices column by column, so the 16 numbers are copied straight
    // across without a transpose.
    for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = static_cast<float>(n.matrix[static_cast<std::size_t>(i)]);
    return transform::Transform::from_matrix(m);
  }
  transform::Transform t;
  if (n.translation.size() == 3)
    t.translation = {static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                     static_cast<float>(n.translation[2])};
  // glTF lists a quaternion as x, y, z, w while the glm constructor takes w first, hence index 3
  // in front. It is normalised so that rounded file values still give a unit rotation.
  if (n.rotation.size() == 4)
    t.rotation = glm::normalize(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                          static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3)
    t.scale = {static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2])};
  return t;
}

std::string extras_json(const tinygltf::Value& v);

// Appends v to out as compact JSON, calling itself for array elements and object members. Nothing
// is cleared, so the caller passes an empty string for a fresh document. Value types without a
// JSON form, such as binary, become null.
void to_json(const tinygltf::Value& v, std::string& out) {
  switch (v.Type()) {
    case tinygltf::NULL_TYPE:
      out += "null";
      break;
    case tinygltf::BOOL_TYPE:
      out += v.Get<bool>() ? "true" : "false";
      break;
    case tinygltf::INT_TYPE:
      out += std::to_string(v.Get<int>());
      break;
    case tinygltf::REAL_TYPE: {
      char buf[64];
      // Seventeen significant digits are enough to read the same double back, at the price of
      // longer text: 0.1 is written as 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", v.Get<double>());
      out += buf;
      break;
    }
    case tinygltf::STRING_TYPE: {
      out += '"';
      for (char c : v.Get<std::string>()) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else
          out += c;
      }
      out += '"';
      break;
    }
    case tinygltf::ARRAY_TYPE: {
      out += '[';
      for (std::size_t i = 0; i < v.ArrayLen(); ++i) {
        if (i) out += ',';
        to_json(v.Get(static_cast<int>(i)), out);
      }
      out += ']';
      break;
    }
    case tinygltf::OBJECT_TYPE: {
      out += '{';
      bool first = true;
      for (const auto& key : v.Keys()) {
        if (!first) out += ',';
        first = false;
        // The key is wrapped in a Value so that it gets the same quoting and escaping as any other
        // string.
        to_json(tinygltf::Value(key), out);
        out += ':';
        to_json(v.Get(key), out);
      }
      out += '}';
      break;
    }
    default:
      out += "null";
      break;
  }
}

// Absent extras give an empty string, not the text null; spawn_gltf_scene relies on this to leave
// GltfExtras off such nodes.
std::string extras_json(const tinygltf::Value& v) {
  if (v.Type() == tinygltf::NULL_TYPE) return {};
  std::string s;
  to_json(v, s);
  return s;
}

}  // namespace

// Works in dependency order: textures, then the materials that name them, then meshes whose
// primitives pick from out.materials, then clips. An entry that cannot be loaded keeps its place
// with an empty id, so positions in the result stay equal to the file's indices.
GltfAssets load_gltf_assets(ecs::World& world, const tinygltf::Model& model, const ImageResolver& resolver) {
  world.init_resource<render::Meshes>();
  world.init_resource<render::Materials>();
  world.init_resource<render::Images>();
  world.init_resource<AnimationClips>();
  GltfAssets out;
  // Textures: colour textures are sRGB, data textures linear; one upload per (texture, colour space).
  std::map<std::pair<int, bool>, render::Id<render::Image>> tex_cache;
  // Returns the cached id for a texture and colour space, or loads it on first use. A failure is
  // cached as an empty id as well, so its warning appears once per pair and not once per material.
  auto texture = [&](int tex, bool srgb) -> render::Id<render::Image> {
    auto key = std::pair{tex, srgb};
    if (auto it = tex_cache.find(key); it != tex_cache.end()) return it->second;
    int src = texture_source(model, tex);
    // A given resolver replaces default_image completely: when it returns nothing, the default is
    // not tried. It may be handed a source of -1 for a texture without an image.
    std::optional<render::Image> img = resolver ? resolver(model, src, srgb) : default_image(model, src, srgb);
    render::Id<render::Image> id{};
    if (img)
      id = world.resource_mut<render::Images>().add(std::move(*img));
    else if (tex >= 0)
      logger()->warn("glTF texture {} has no usable image", tex);
    tex_cache[key] = id;
    return id;
  };
  // The public list holds the sRGB version of each texture. A normal map, asked for below as
  // linear, is therefore a separate entry with another id.
  for (int i = 0; i < static_cast<int>(model.textures.size()); ++i) out.textures.push_back(texture(i, true));

  for (const tinygltf::Material& gm : model.materials) {
    render::StandardMaterial s;
    const auto& pbr = gm.pbrMetallicRoughness;
    s.base_color = color4(pbr.baseColorFactor, glm::vec4(1));
    if (pbr.baseColorTexture.index >= 0) s.base_color_texture = texture(pbr.baseColorTexture.index, true);
    s.metallic = static_cast<float>(pbr.metallicFactor);
    s.perceptual_roughness = static_cast<float>(pbr.roughnessFactor);
    if (pbr.metallicRoughnessTexture.index >= 0)
      s.metallic_roughness_texture = texture(pbr.metallicRoughnessTexture.index, false);
    if (gm.normalTexture.index >= 0) s.normal_map_texture = texture(gm.normalTexture.index, false);
    if (gm.occlusionTexture.index >= 0) s.occlusion_texture = texture(gm.occlusionTexture.index, false);
    if (gm.emissiveTexture.index >= 0) s.emissive_texture = texture(gm.emissiveTexture.index, true);
    // A missing factor means black, so the strength below has no effect on such a material. As an
    // example, a factor of (1, 0.5, 0) with strength 2 ends up as (2000, 1000, 0).
    glm::vec4 e = color4(gm.emissiveFactor, glm::vec4(0));
    float strength = 1.0f;
    if (auto it = gm.extensions.find("KHR_materials_emissive_strength");
        it != gm.extensions.end() && it->second.Has("emissiveStrength"))
      strength = static_cast<float>(it->second.Get("emissiveStrength").GetNumberAsDouble());
    // glTF emissive is relative; scale to the renderer's luminance units (nits) like a bright display.
    s.emissive = glm::vec3(e) * strength * 1000.0f;
    // Any other alphaMode text, an empty one included, is treated as opaque.
    s.alpha_mode = gm.alphaMode == "BLEND"  ? render::AlphaMode::Blend
                   : gm.alphaMode == "MASK" ? render::AlphaMode::Mask
                                            : render::AlphaMode::Opaque;
    s.alpha_cutoff = static_cast<float>(gm.alphaCutoff);
    s.double_sided = gm.doubleSided;
    s.unlit = gm.extensions.count("KHR_materials_unlit") != 0;
    out.materials.push_back(world.resource_mut<render::Materials>().add(s));
  }
  // Used for primitives that name no valid material. It is kept outside out.materials so that the
  // list still lines up with the file's indices.
  out.default_material = world.resource_mut<render::Materials>().add(render::StandardMaterial{});

  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const tinygltf::Mesh& gmesh = model.meshes[mi];
    std::vector<render::Id<render::Mesh>> prims;
    std::vector<render::Id<render::Material>> pmats;
    std::vector<std::shared_ptr<const asset::MeshGeometry>> geoms;
    for (const tinygltf::Primitive& p : gmesh.primitives) {
      // Stays empty when the primitive is not drawable; spawning tests for that and passes over
      // it.
      render::Id<render::Mesh> id{};
      std::shared_ptr<const asset::MeshGeometry> geom;
      auto attr = [&](const char* name) {
        auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
      };
      // A mode of -1 is what tinygltf holds when none was set, and glTF defines the default as
      // triangles.
      if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) {
        logger()->warn("glTF mesh '{}': primitive mode {} not drawn", gmesh.name, p.mode);
      } else {
        std::vector<float> pos = read_floats(model, attr("POSITION"), 3);
        if (pos.empty()) {
          logger()->warn("glTF mesh '{}': primitive without readable positions left out", gmesh.name);
        } else {
          render::Mesh m;
          std::size_t n = pos.size() / 3;
          for (std::size_t i = 0; i < n; ++i) m.positions.emplace_back(pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]);
          // Normals, and likewise the UVs and tangents below, are taken only if there is exactly
          // one per position. Otherwise the list stays empty and the primitive is still loaded
          // without it.
          auto nrm = read_floats(model, attr("NORMAL"), 3);
          if (nrm.size() == n * 3)
            for (std::size_t i = 0; i < n; ++i) m.normals.emplace_back(nrm[i * 3], nrm[i * 3 + 1], nrm[i * 3 + 2]);
          auto uv = read_floats(model, attr("TEXCOORD_0"), 2);
          if (uv.size() == n * 2)
            for (std::size_t i = 0; i < n; ++i) m.uvs.emplace_back(uv[i * 2], uv[i * 2 + 1]);
          auto tan = read_floats(model, attr("TANGENT"), 4);
          if (tan.size() == n * 4)
            for (std::size_t i = 0; i < n; ++i)
              m.tangents.emplace_back(tan[i * 4], tan[i * 4 + 1], tan[i * 4 + 2], tan[i * 4 + 3]);
          auto joints = read_floats(model, attr("JOINTS_0"), 4);
          auto weights = read_floats(model, attr("WEIGHTS_0"), 4);
          // Skinning data is all or nothing: with only one of the two lists readable, neither is
          // stored.
          if (joints.size() == n * 4 && weights.size() == n * 4)
            for (std::size_t i = 0; i < n; ++i) {
              m.joints.emplace_back(joints[i * 4], joints[i * 4 + 1], joints[i * 4 + 2], joints[i * 4 + 3]);
              m.weights.emplace_back(weights[i * 4], weights[i * 4 + 1], weights[i * 4 + 2], weights[i * 4 + 3]);
            }
          if (p.indices >= 0) {
            m.indices = read_indices(model, p.indices);
            if (m.indices.empty()) logger()->warn("glTF mesh '{}': unreadable indices", gmesh.name);
          }
          // The geometry copy holds the positions and indices as read. It has to be made before m
          // is moved into the store below.
          geom = std::make_shared<const asset::MeshGeometry>(asset::MeshGeometry{m.positions, m.indices});
          m.compute_flat_normals_if_missing();
          m.compute_aabb();
          id = world.resource_mut<render::Meshes>().add(std::move(m));
        }
      }
      // All three lists grow for every primitive, including those left out above, since spawning
      // uses one index p for the mesh, material and geometry.
      prims.push_back(id);
      geoms.push_back(std::move(geom));
      pmats.push_back(p.material >= 0 && p.material < static_cast<int>(out.materials.size())
                          ? out.materials[static_cast<std::size_t>(p.material)]
                          : out.default_material);
    }
    out.meshes.push_back(std::move(prims));
    out.primitive_materials.push_back(std::move(pmats));
    out.geometry.push_back(std::move(geoms));
  }

  for (const tinygltf::Animation& ga : model.animations) {
    AnimationClip clip;
    for (const tinygltf::AnimationChannel& ch : ga.channels) {
      // A channel needs a valid sampler and a target node; others are dropped without a warning.
      if (ch.sampler < 0 || ch.sampler >= static_cast<int>(ga.samplers.size()) || ch.target_node < 0) continue;
      const tinygltf::AnimationSampler& s = ga.samplers[static_cast<std::size_t>(ch.sampler)];
      Curve c;
      c.target = static_cast<std::uint32_t>(ch.target_node);
      int comps;
      if (ch.target_path == "translation") {
        c.property = AnimatedProperty::Translation;
        comps = 3;
      } else if (ch.target_path == "rotation") {
        c.property = AnimatedProperty::Rotation;
        comps = 4;
      } else if (ch.target_path == "scale") {
        c.property = AnimatedProperty::Scale;
        comps = 3;
      } else
        continue;  // morph weights are not animated
      c.interpolation = s.interpolation == "STEP"          ? Interpolation::Step
                        : s.interpolation == "CUBICSPLINE" ? Interpolation::CubicSpline
                                                           : Interpolation::Linear;
      c.times = read_floats(model, s.input, 1);
      std::vector<float> v = read_floats(model, s.output, comps);
      // Groups the flat floats into one vec4 per value, with w set to 0 for three-component
      // properties. Six floats at comps 3 give two values.
      for (std::size_t i = 0; i + static_cast<std::size_t>(comps) <= v.size(); i += static_cast<std::size_t>(comps))
        c.values.emplace_back(v[i], v[i + 1], v[i + 2], comps == 4 ? v[i + 3] : 0.0f);
      // Cubic keys carry an in-tangent, a value and an out-tangent, so two key times need six
      // values, against two for the other modes.
      std::size_t per_key = c.interpolation == Interpolation::CubicSpline ? 3 : 1;
      // Keeps bad channels out of the clip: a curve has at least one key, the value count its
      // interpolation needs, and times that do not go backwards. Equal neighbouring times pass
      // this check.
      if (c.times.empty() || c.values.size() != c.times.size() * per_key ||
          !std::is_sorted(c.times.begin(), c.times.end())) {
        logger()->warn("glTF animation '{}': channel with bad keys left out", ga.name);
        continue;
      }
      clip.curves.push_back(std::move(c));
    }
    // The duration is computed once all curves are in. A clip left without curves is still added,
    // so animations and animation_names keep matching the file's order.
    clip.compute_duration();
    out.animations.push_back(world.resource_mut<AnimationClips>().add(std::move(clip)));
    out.animation_names.push_back(ga.name);
  }
  return out;
}

// Spawns the nodes depth first, then attaches skins, then the animation player, and announces the
// finished scene last. If into is a live entity it becomes the root; otherwise a new root is
// spawned.
ecs::Entity spawn_gltf_scene(ecs::World& world, const tinygltf::Model& model, const GltfAssets& assets, int scene_index,
                             transform::Transform root_transform, ecs::Entity into) {
  // A negative index asks for the file's default scene, or scene 0 if it names none.
  if (scene_index < 0) scene_index = model.defaultScene >= 0 ? model.defaultScene : 0;
  std::string name = "Scene";
  std::vector<int> roots;
  // An index past the end leaves roots empty: the result is a root with no nodes, and the ready
  // event still fires.
  if (scene_index < static_cast<int>(model.scenes.size())) {
    name = model.scenes[static_cast<std::size_t>(scene_index)].name;
    roots = model.scenes[static_cast<std::size_t>(scene_index)].nodes;
  }
  ecs::Entity root = into;
  if (world.contains(into)) {
    // A transform already on the entity wins; root_transform is used only when there is none. The
    // name follows the same rule.
    if (!world.has<transform::Transform>(into)) world.insert(into, root_transform);
    if (!world.has<ecs::Name>(into)) world.insert(into, ecs::Name{name});
  } else {
    root = world.spawn(root_transform, ecs::Name{name}).id();
  }
  // Maps a node index to its entity. An entry that is still empty means not spawned yet, so this
  // also serves as the visited mark during the walk and as the joint lookup afterwards.
  std::vector<ecs::Entity> node_entity(model.nodes.size(), ecs::Entity{});
  // Depth-first with an explicit stack; a node reached twice (bad file: shared child or cycle) is skipped.
  std::vector<std::pair<int, ecs::Entity>> stack;
  // Pushed in reverse because the stack pops from the back, so the roots are spawned in file
  // order. Children are pushed the same way.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, root);
  std::vector<ecs::Entity> ordered_children;
  while (!stack.empty()) {
    // The pair is copied, not referenced, since pop_back destroys the element on the next line.
    auto [ni, parent] = stack.back();
    stack.pop_back();
    if (ni < 0 || ni >= static_cast<int>(model.nodes.size()) ||
        world.contains(node_entity[static_cast<std::size_t>(ni)])) {
      logger()->warn("glTF node {} skipped (missing or reached twice)", ni);
      continue;
    }
    const tinygltf::Node& n = model.nodes[static_cast<std::size_t>(ni)];
    // The parent always exists by now, as children are pushed only after their parent is spawned.
    // The target id is the node index, the same number load_gltf_assets stores in Curve::target,
    // and each target points to the root because the player is put there.
    auto em =
        world.spawn(node_transform(n), ecs::ChildOf{parent}, AnimationTarget{static_cast<std::uint32_t>(ni), root});
    if (!n.name.empty()) em.insert(ecs::Name{n.name});
    // The original text when the loader kept it: the parsed value has lost empty objects (marker components).
    if (std::string ex = n.extras_json_string.empty() ? extras_json(n.extras) : n.extras_json_string; !ex.empty())
      em.insert(GltfExtras{ex});
    ecs::Entity e = em.id();
    node_entity[static_cast<std::size_t>(ni)] = e;
    if (n.mesh >= 0 && n.mesh < static_cast<int>(assets.meshes.size())) {
      const auto& prims = assets.meshes[static_cast<std::size_t>(n.mesh)];
      const auto& mats = assets.primitive_materials[static_cast<std::size_t>(n.mesh)];
      const auto* geoms = static_cast<std::size_t>(n.mesh) < assets.geometry.size()
                              ? &assets.geometry[static_cast<std::size_t>(n.mesh)]
                              : nullptr;
      // Holds original primitive indices, not a fresh count, so materials, geometry and child
      // names stay matched. If primitive 0 was left out and 1 is drawable, the list is {1} and the
      // mesh goes on the node itself; with 0 and 1 both drawable, a node called Body gets children
      // Body.0 and Body.1.
      std::vector<std::size_t> valid;
      for (std::size_t p = 0; p < prims.size(); ++p)
        if (prims[p]) valid.push_back(p);
      // One primitive: on the node itself; several: one child each, as the renderer draws one mesh per entity.
      for (std::size_t p : valid) {
        const ecs::Entity target =
            valid.size() == 1
                ? e
                : world.spawn(transform::Transform{}, ecs::ChildOf{e}, ecs::Name{fmt::format("{}.{}", n.name, p)}).id();
        world.insert(target, render::Mesh3d{prims[p]}, render::MeshMaterial3d{mats[p]});
        if (geoms != nullptr && p < geoms->size() && (*geoms)[p]) world.insert(target, asset::MeshData{(*geoms)[p]});
      }
    }
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.emplace_back(*it, e);
  }
  // Skins: joint entities by node, inverse bind matrices from the file.
  for (std::size_t ni = 0; ni < model.nodes.size(); ++ni) {
    const tinygltf::Node& n = model.nodes[ni];
    if (n.skin < 0 || n.skin >= static_cast<int>(model.skins.size()) || !world.contains(node_entity[ni])) continue;
    const tinygltf::Skin& sk = model.skins[static_cast<std::size_t>(n.skin)];
    render::SkinnedMesh skin;
    // A joint that is out of range or not spawned still adds an empty entity. Dropping it would
    // shift the later joints, and the vertex joint numbers and bind matrices would no longer
    // match.
    for (int j : sk.joints)
      skin.joints.push_back(j >= 0 && j < static_cast<int>(node_entity.size())
                                ? node_entity[static_cast<std::size_t>(j)]
                                : ecs::Entity{});
    std::vector<float> ibm = read_floats(model, sk.inverseBindMatrices, 16);
    for (std::size_t j = 0; j < sk.joints.size(); ++j) {
      glm::mat4 m(1);
      // Each joint takes 16 floats: the second one, j = 1, needs at least 32 and starts at 16.
      // When the matrices are absent or unreadable, the identity set above remains.
      if (ibm.size() >= (j + 1) * 16) std::memcpy(glm::value_ptr(m), &ibm[j * 16], sizeof m);
      skin.inverse_bindposes.push_back(m);
    }
    // The mesh may sit on the node or on its per-primitive children, so both are candidates and
    // the Mesh3d test below picks among them. The children are copied out first because ch points
    // into the world, which the inserts change.
    std::vector<ecs::Entity> targets{node_entity[ni]};
    if (const auto* ch = world.get<ecs::Children>(node_entity[ni]))
      for (ecs::Entity c : *ch) targets.push_back(c);
    for (ecs::Entity t : targets)
      if (world.has<render::Mesh3d>(t)) world.insert(t, skin);
  }
  // Animations: a graph of every clip and a player on the root.
  if (!assets.animations.empty()) {
    world.init_resource<AnimationGraphs>();
    auto [graph, nodes] = AnimationGraph::from_clips(assets.animations);
    // The graph belongs to this one instance and is freed once no handle names it. The handle
    // inserted on the root next is what keeps it alive.
    auto gid = world.resource_mut<AnimationGraphs>().add_freed_when_unused(std::move(graph));
    world.insert(root, AnimationPlayer{}, AnimationGraphHandle{gid}, AnimationTransitions{});
  }
  world.flush();
  // Sent last, so that a handler finds the nodes, skins and player already in place under the
  // root.
  world.trigger_targets(SceneInstanceReady{root}, root);
  return root;
}

// Spawned scenes depend on the animation systems, so that plugin is added here unless the app
// already has it, which avoids registering it twice.
void ScenePlugin::build(app::App& app) {
  if (!app.is_plugin_added<AnimationPlugin>()) app.add_plugins(AnimationPlugin{});
  app.add_systems(app::SpawnScene, spawn_scene_roots);
}

}  // namespace tw::scene
