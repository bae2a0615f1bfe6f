/*
 * Converts each loaded glTF model once into ids of meshes, materials and animations, and serves
 * those ids to look-ups by label and to the spawning of scene roots. Both go through
 * converted_file, which requests the whole document, returns null while it is loading, and
 * afterwards converts it and keeps the result in a cache resource of the world. Since both read
 * the same cache, a part looked up by label and a scene spawned later share their ids. Nothing
 * here waits: callers ask again until the answer is no longer Loading, and spawn_scene_roots has
 * to be called repeatedly to pick up roots whose files arrive later.
 */
#include "scene/scene_root.hpp"

#include "asset/tinygltf.hpp"

#include <charconv>
#include <map>
#include <set>

#include "log/log.hpp"

namespace tw::scene {

namespace {
// `converted` is keyed by the model's address; the GltfModel stored in the value keeps that model
// alive, so no other model can turn up at the same address. `documents` holds one handle per file,
// so a file is requested once. `failed` holds the scene paths already reported.
struct GltfAssetCache {
  std::map<const tinygltf::Model*, std::pair<asset::GltfModel, GltfAssets>> converted;
  std::set<std::string> failed;
  std::map<std::string, asset::Handle<asset::GltfDocument>> documents;
};

// Cuts at the last '#': "dir/Model.glb#Scene0" gives "dir/Model.glb", and a path without a label
// comes back whole.
std::string file_of(const std::string& path) {
  auto hash = path.rfind('#');
  return hash == std::string::npos ? path : path.substr(0, hash);
}
}  // namespace

std::optional<render::Image> to_render_image(const std::shared_ptr<const asset::Image>& img) {
  // One face is a plain image, six are a cube map. Zero mip levels must be refused here, because
  // `mip_levels - 1` below would wrap around.
  if (!img || img->width == 0 || img->height == 0 || (img->faces != 1 && img->faces != 6) || img->mip_levels == 0)
    return std::nullopt;
  render::Image out;
  out.width = img->width;
  out.height = img->height;
  out.faces = img->faces;
  out.mip_levels = img->mip_levels;
  out.format = img->format == asset::ImageFormat::Rgba32Float ? render::Image::Format::Rgba32Float
               : img->format == asset::ImageFormat::Rgba8Srgb ? render::Image::Format::Rgba8Srgb
                                                              : render::Image::Format::Rgba8Unorm;
  const std::uint32_t last = img->mip_levels - 1;
  // The end of the last level, counted over all its faces, is the number of bytes the image needs.
  // Shorter data, including the empty data of an image without pixels in main memory, gives none.
  if (img->data.size() < img->level_offset(last) + img->level_size(last) * img->faces) return std::nullopt;
  // The decoded asset is immutable, so its pixels are shared rather than copied (a skybox holds 130 MB).
  out.shared_data = std::shared_ptr<const std::vector<std::uint8_t>>(img, &img->data);
  return out;
}

namespace {

// The file's converted parts, converting it on first use; null while it loads (`failed` says when it never will).
const std::pair<asset::GltfModel, GltfAssets>* converted_file(ecs::World& world, const std::string& file,
                                                              bool& failed) {
  failed = false;
  const auto* server = world.get_resource<asset::AssetServer>();
  // A world without an asset server leaves `failed` false, so the caller sees Loading and not
  // Missing.
  if (!server) return nullptr;
  world.init_resource<GltfAssetCache>();
  // The whole document holds the decoded images and the model every labelled part shares.
  auto& docs = world.resource_mut<GltfAssetCache>().documents;
  auto dit = docs.find(file);
  if (dit == docs.end()) dit = docs.emplace(file, server->load<asset::GltfDocument>(file)).first;
  const asset::Handle<asset::GltfDocument> doc_handle = dit->second;
  const asset::GltfDocument* doc = server->get(doc_handle);
  if (!doc || !doc->model) {
    // Only a Failed load state is final; in other cases the caller may ask again.
    failed = server->load_state(doc_handle.untyped()) == asset::LoadState::Failed;
    return nullptr;
  }
  auto& cache = world.resource_mut<GltfAssetCache>();
  auto it = cache.converted.find(doc->model.get());
  if (it != cache.converted.end()) return &it->second;
  // The document's images are decoded by the asset system (KTX2 included); look them up by glTF index.
  std::vector<asset::Handle<asset::Image>> images = doc->images;
  // The resolver captures copies of the handles and the server, so it holds no pointer into the
  // world that load_gltf_assets is about to change.
  const asset::AssetServer srv = *server;
  ImageResolver resolver = [images, srv](const tinygltf::Model&, int idx, bool srgb) -> std::optional<render::Image> {
    if (idx < 0 || idx >= static_cast<int>(images.size())) return std::nullopt;
    (void)srgb;  // decoded images carry their own colour space (KTX2 format, PNG loader setting)
    return to_render_image(srv.get_shared(images[static_cast<std::size_t>(idx)]));
  };
  asset::GltfModel model = doc->model;
  GltfAssets assets = load_gltf_assets(world, *model, resolver);
  // The cache is fetched again because the conversion had the world in its hands since `cache` was
  // taken. The returned pointer stays valid when other files are added, since map entries do not
  // move.
  return &world.resource_mut<GltfAssetCache>()
              .converted.emplace(model.get(), std::pair{model, std::move(assets)})
              .first->second;
}

// "MeshN/PrimitiveN" -> {N, N}; "AnimationN", "MaterialN" -> {N}.
std::optional<std::vector<std::size_t>> label_numbers(std::string_view label, std::string_view kind,
                                                      std::string_view sub = {}) {
  // Consumes the prefix and the digits from the front of `s`, so the caller goes on with what is
  // left: "Mesh2/Primitive0" yields 2 and leaves "/Primitive0". A prefix without digits, or a
  // number too large for size_t, gives none.
  auto number = [](std::string_view& s, std::string_view prefix) -> std::optional<std::size_t> {
    if (!s.starts_with(prefix)) return std::nullopt;
    s.remove_prefix(prefix.size());
    std::size_t n = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || ptr == s.data()) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(ptr - s.data()));
    return n;
  };
  std::vector<std::size_t> out;
  auto first = number(label, kind);
  if (!first) return std::nullopt;
  out.push_back(*first);
  if (!sub.empty()) {
    if (!label.starts_with('/')) return std::nullopt;
    label.remove_prefix(1);
    auto second = number(label, sub);
    if (!second) return std::nullopt;
    out.push_back(*second);
  }
  // Leftover text makes the label invalid, so "Animation3x" does not pass for animation 3.
  if (!label.empty()) return std::nullopt;
  return out;
}

// Splits the path at its last '#', has the file converted and lets `pick` turn the label into an
// id. A null id from `pick` means Missing, so the pickers need no error path. A path without '#'
// is Missing at once and loads nothing.
template <class T, class Pick>
SubAsset<T> lookup(ecs::World& world, const std::string& path, Pick pick) {
  const auto hash = path.rfind('#');
  if (hash == std::string::npos) return {SubAsset<T>::State::Missing, {}};
  bool failed = false;
  const auto* conv = converted_file(world, path.substr(0, hash), failed);
  if (!conv) return {failed ? SubAsset<T>::State::Missing : SubAsset<T>::State::Loading, {}};
  const render::Id<T> id = pick(conv->second, std::string_view(path).substr(hash + 1));
  return {id ? SubAsset<T>::State::Ready : SubAsset<T>::State::Missing, id};
}

}  // namespace

SubAsset<AnimationClip> gltf_animation(ecs::World& world, const std::string& path) {
  return lookup<AnimationClip>(world, path, [](const GltfAssets& a, std::string_view label) {
    auto n = label_numbers(label, "Animation");
    return n && (*n)[0] < a.animations.size() ? a.animations[(*n)[0]] : render::Id<AnimationClip>{};
  });
}

SubAsset<render::Mesh> gltf_mesh(ecs::World& world, const std::string& path) {
  return lookup<render::Mesh>(world, path, [](const GltfAssets& a, std::string_view label) {
    auto n = label_numbers(label, "Mesh", "Primitive");
    // The order matters: the primitive index can be checked only once the mesh index is known to
    // be in range.
    if (!n || (*n)[0] >= a.meshes.size() || (*n)[1] >= a.meshes[(*n)[0]].size()) return render::Id<render::Mesh>{};
    return a.meshes[(*n)[0]][(*n)[1]];
  });
}

SubAsset<render::Material> gltf_material(ecs::World& world, const std::string& path) {
  return lookup<render::Material>(world, path, [](const GltfAssets& a, std::string_view label) {
    auto n = label_numbers(label, "Material");
    return n && (*n)[0] < a.materials.size() ? a.materials[(*n)[0]] : render::Id<render::Material>{};
  });
}

void spawn_scene_roots(ecs::World& world) {
  const auto* server = world.get_resource<asset::AssetServer>();
  if (!server) return;
  world.init_resource<GltfAssetCache>();
  // Roots are collected first because the loop below inserts components and spawns entities, which
  // must not happen while the query is being walked.
  std::vector<std::pair<ecs::Entity, asset::Handle<asset::GltfScene>>> pending;
  for (auto [e, root] : world.query<ecs::Entity, const SceneRoot&, ecs::Without<SceneSpawned>>())
    pending.emplace_back(e, root.scene);
  for (auto& [e, handle] : pending) {
    const asset::GltfScene* sc = server->get(handle);
    if (!sc) {
      if (server->load_state(handle.untyped()) == asset::LoadState::Failed) {
        auto& cache = world.resource_mut<GltfAssetCache>();
        // Several roots can share one failed path; the set lets only the first of them log. Each
        // root still gets SceneSpawned, which takes it out of later calls.
        if (cache.failed.insert(handle.path()).second)
          log::target("scene")->error("Scene '{}' did not load; its root stays empty", handle.path());
        world.insert(e, SceneSpawned{});
      }
      continue;
    }
    bool failed = false;
    const auto* conv = converted_file(world, file_of(handle.path()), failed);
    if (!conv || !sc->model) continue;
    // Copies, since spawning changes the world while it reads the assets and the model.
    const GltfAssets assets = conv->second;
    asset::GltfModel keep = conv->first;
    // Marked before the spawn, so code that reacts to SceneInstanceReady during it finds the
    // marker in place.
    world.insert(e, SceneSpawned{});
    spawn_gltf_scene(world, *keep, assets, sc->index, {}, e);
  }
}

}  // namespace tw::scene
