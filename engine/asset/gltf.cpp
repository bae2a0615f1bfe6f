/*
 * Parses a GLB file into one shared tinygltf model and publishes its images, materials, meshes,
 * scenes and animations as labelled parts that point back into that model by index. The parser is
 * told to leave images encoded; load then decodes each one, or requests it as a dependency, and
 * drops the payload from the model. Labels made in load must keep the prefixes that label_type
 * tests, since that is how a label is matched to an asset type.
 */
#include "asset/gltf.hpp"

#include <cstring>
#include <limits>

#include <fmt/format.h>

#define TINYGLTF_IMPLEMENTATION
#include "asset/tinygltf.hpp"

namespace tw::asset {

namespace {

// Keeps the encoded bytes; decoding happens afterwards with our own decoders.
bool keep_image_bytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
  image->image.assign(bytes, bytes + size);
  // The size is unknown until the image is decoded, so -1 stands in; returning true lets the
  // parser go on.
  image->width = image->height = -1;
  return true;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string extras_text(const tinygltf::Value& v);

// Rebuilds a parsed value as JSON by recursion: each array element or object member is first
// created in out and then filled in place through the reference.
void write_json(const tinygltf::Value& v, nlohmann::json& out) {
  switch (v.Type()) {
    case tinygltf::NULL_TYPE:
      out = nullptr;
      break;
    case tinygltf::BOOL_TYPE:
      out = v.Get<bool>();
      break;
    case tinygltf::INT_TYPE:
      out = v.Get<int>();
      break;
    case tinygltf::REAL_TYPE:
      out = v.Get<double>();
      break;
    case tinygltf::STRING_TYPE:
      out = v.Get<std::string>();
      break;
    case tinygltf::ARRAY_TYPE:
      out = nlohmann::json::array();
      for (size_t i = 0; i < v.ArrayLen(); ++i) write_json(v.Get(int(i)), out.emplace_back());
      break;
    case tinygltf::OBJECT_TYPE:
      out = nlohmann::json::object();
      for (const auto& k : v.Keys()) write_json(v.Get(k), out[k]);
      break;
    default:
      out = nullptr;
      break;
  }
}

std::string extras_text(const tinygltf::Value& v) {
  // No extras gives an empty string here; without this check the text would be "null".
  if (v.Type() == tinygltf::NULL_TYPE) return {};
  nlohmann::json j;
  write_json(v, j);
  return j.dump();
}

}  // namespace

AssetType GltfLoader::label_type(std::string_view label) const {
  if (starts_with(label, "Scene")) return tw::asset::asset_type<GltfScene>();
  if (starts_with(label, "Mesh")) {
    // Primitive labels also start with "Mesh", so "Mesh0/Primitive0" has to be recognised before
    // the plain mesh case.
    if (label.find("/Primitive") != std::string_view::npos) return tw::asset::asset_type<GltfPrimitive>();
    return tw::asset::asset_type<GltfMesh>();
  }
  if (starts_with(label, "Material")) return tw::asset::asset_type<GltfMaterial>();
  if (starts_with(label, "Animation")) return tw::asset::asset_type<GltfAnimation>();
  if (starts_with(label, "Texture")) return tw::asset::asset_type<Image>();
  return {};
}

LoadResult GltfLoader::load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const {
  // The parser takes the length as an unsigned int, so a larger size would be cut short by the
  // cast below.
  if (bytes.size() > std::numeric_limits<unsigned int>::max()) return load_error("Could not read glTF: file too large");
  auto model = std::make_shared<tinygltf::Model>();
  tinygltf::TinyGLTF parser;
  parser.SetImageLoader(keep_image_bytes, nullptr);
  // The parsed extras drop empty objects, which is how marker components are written; keep the text as well.
  parser.SetStoreOriginalJSONForExtrasAndExtensions(true);
  std::string err, warn;
  bool ok = false;
  try {
    ok = parser.LoadBinaryFromMemory(model.get(), &err, &warn, bytes.data(), unsigned(bytes.size()), "");
  } catch (const std::exception& e) {
    err = e.what();
  }
  if (!ok) {
    while (!err.empty() && err.back() == '\n') err.pop_back();
    return load_error(fmt::format("Could not read glTF: {}", err.empty() ? "malformed file" : err));
  }
  // A setting that is absent or not a boolean falls back to the default.
  auto bool_setting = [&](std::string_view n, bool def) {
    const auto* v = ctx.setting(n);
    return v && v->kind == serial::ron::Value::Kind::Bool ? v->b : def;
  };
  bool load_animations = bool_setting("load_animations", true);

  GltfDocument doc;
  doc.model = model;
  doc.default_scene = model->defaultScene;
  if (const auto* v = ctx.setting("meshes_in"); v && v->kind == serial::ron::Value::Kind::List) {
    // A list replaces the default: the flag is true only if some item is MainMemory, so an empty
    // list turns it off. Without a list it stays true.
    doc.meshes_in_main_memory = false;
    for (const auto& it : v->items) doc.meshes_in_main_memory |= it.text == "MainMemory";
  }

  // Images first: a material's textures refer to them.
  std::string dir = ctx.path();
  // Keeps everything up to and including the last slash: "models/a.glb" gives "models/", and
  // "a.glb" gives an empty string, so image URIs can be appended directly.
  dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
  for (size_t i = 0; i < model->images.size(); ++i) {
    tinygltf::Image& im = model->images[i];
    if (im.image.empty() && !im.uri.empty()) {
      doc.images.push_back(ctx.load_dependency(dir + im.uri).typed<Image>());
      continue;
    }
    // Starts as an error so that an image with neither bytes nor a URI fails the load with this
    // message.
    serial::Result<Image> decoded = load_error("no image data");
    std::span<const std::uint8_t> data(im.image.data(), im.image.size());
    // The leading bytes are checked as well as the type, so KTX2 data is recognised even when its
    // mimeType says something else.
    if (im.mimeType == "image/ktx2" || (data.size() >= 12 && data[0] == 0xAB && data[1] == 'K'))
      decoded = decode_ktx2(data);
    else if (!data.empty())
      decoded = decode_stb_image(data, true);
    if (!decoded) return load_error(fmt::format("Could not read glTF image {}: {}", i, decoded.error().message));
    doc.images.push_back(ctx.add_labeled(fmt::format("Texture{}", i), std::move(decoded.value())));
    // The span data points into this buffer, so it can be released only after decoding. The model
    // outlives the load through the parts that share it, and would otherwise hold the encoded copy
    // too.
    im.image.clear();
    im.image.shrink_to_fit();
  }
  for (size_t i = 0; i < model->materials.size(); ++i)
    doc.materials.push_back(
        ctx.add_labeled(fmt::format("Material{}", i), GltfMaterial{model, int(i), model->materials[i].name}));
  for (size_t m = 0; m < model->meshes.size(); ++m) {
    GltfMesh mesh{model, int(m), model->meshes[m].name, {}};
    // Primitives are registered before their mesh because the mesh stores their handles and is
    // then moved into its own part.
    for (size_t p = 0; p < model->meshes[m].primitives.size(); ++p)
      mesh.primitives.push_back(
          ctx.add_labeled(fmt::format("Mesh{}/Primitive{}", m, p),
                          GltfPrimitive{model, int(m), int(p), model->meshes[m].primitives[p].material}));
    doc.meshes.push_back(ctx.add_labeled(fmt::format("Mesh{}", m), std::move(mesh)));
  }
  for (size_t s = 0; s < model->scenes.size(); ++s)
    doc.scenes.push_back(ctx.add_labeled(fmt::format("Scene{}", s),
                                         GltfScene{model, int(s), model->scenes[s].name, model->scenes[s].nodes}));
  // When switched off, no Animation labels are registered and doc.animations stays empty, though
  // the parsed model still holds the animations.
  if (load_animations)
    for (size_t a = 0; a < model->animations.size(); ++a)
      doc.animations.push_back(
          ctx.add_labeled(fmt::format("Animation{}", a), GltfAnimation{model, int(a), model->animations[a].name}));
  // Nodes are plain values, not labelled parts. Their original extras text is preferred, and the
  // text rebuilt from parsed values is used only when it is empty.
  for (const auto& n : model->nodes)
    doc.nodes.push_back(GltfNode{n.name, n.extras_json_string.empty() ? extras_text(n.extras) : n.extras_json_string,
                                 n.mesh, n.children});
  return ErasedAsset::make(std::move(doc));
}

}  // namespace tw::asset
