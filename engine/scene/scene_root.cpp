#include "scene/scene_root.hpp"

#include "asset/tinygltf.hpp"

#include <map>
#include <set>

#include "log/log.hpp"

namespace tw::scene {

namespace {
struct GltfAssetCache {
  std::map<const tinygltf::Model*, std::pair<asset::GltfModel, GltfAssets>> converted;
  std::set<std::string> failed;
  std::map<std::string, asset::Handle<asset::GltfDocument>> documents;
};

std::string file_of(const std::string& path) {
  auto hash = path.rfind('#');
  return hash == std::string::npos ? path : path.substr(0, hash);
}
}  // namespace

std::optional<render::Image> to_render_image(const asset::Image& img) {
  if (img.width == 0 || img.height == 0 || (img.faces != 1 && img.faces != 6)) return std::nullopt;
  render::Image out;
  out.width = img.width;
  out.height = img.height;
  out.faces = img.faces;
  out.format = img.format == asset::ImageFormat::Rgba32Float ? render::Image::Format::Rgba32Float
               : img.format == asset::ImageFormat::Rgba8Srgb ? render::Image::Format::Rgba8Srgb
                                                             : render::Image::Format::Rgba8Unorm;
  std::size_t bytes = img.level_size(0) * img.faces;
  if (img.data.size() < bytes) return std::nullopt;
  out.data.assign(img.data.begin(), img.data.begin() + static_cast<std::ptrdiff_t>(bytes));
  return out;
}

void spawn_scene_roots(ecs::World& world) {
  const auto* server = world.get_resource<asset::AssetServer>();
  if (!server) return;
  world.init_resource<GltfAssetCache>();
  std::vector<std::pair<ecs::Entity, asset::Handle<asset::GltfScene>>> pending;
  for (auto [e, root] : world.query<ecs::Entity, const SceneRoot&, ecs::Without<SceneSpawned>>())
    pending.emplace_back(e, root.scene);
  for (auto& [e, handle] : pending) {
    const asset::GltfScene* sc = server->get(handle);
    std::string file = file_of(handle.path());
    if (!sc) {
      if (server->load_state(handle.untyped()) == asset::LoadState::Failed) {
        auto& cache = world.resource_mut<GltfAssetCache>();
        if (cache.failed.insert(handle.path()).second)
          log::target("scene")->error("Scene '{}' did not load; its root stays empty", handle.path());
        world.insert(e, SceneSpawned{});
      }
      continue;
    }
    // The whole document (same load as its labelled scene) holds the decoded images.
    auto& docs = world.resource_mut<GltfAssetCache>().documents;
    auto dit = docs.find(file);
    if (dit == docs.end()) dit = docs.emplace(file, server->load<asset::GltfDocument>(file)).first;
    const asset::Handle<asset::GltfDocument> doc_handle = dit->second;
    const asset::GltfDocument* doc = server->get(doc_handle);
    if (!doc || !sc->model) continue;
    auto& cache = world.resource_mut<GltfAssetCache>();
    auto it = cache.converted.find(sc->model.get());
    if (it == cache.converted.end()) {
      // The document's images are decoded by the asset system (KTX2 included); look them up by glTF index.
      std::vector<asset::Handle<asset::Image>> images = doc->images;
      const asset::AssetServer srv = *server;
      ImageResolver resolver = [images, srv](const tinygltf::Model&, int idx, bool srgb) -> std::optional<render::Image> {
        if (idx < 0 || idx >= static_cast<int>(images.size())) return std::nullopt;
        const asset::Image* img = srv.get(images[static_cast<std::size_t>(idx)]);
        if (!img) return std::nullopt;
        (void)srgb;  // decoded images carry their own colour space (KTX2 format, PNG loader setting)
        return to_render_image(*img);
      };
      GltfAssets converted = load_gltf_assets(world, *sc->model, resolver);
      it = world.resource_mut<GltfAssetCache>().converted.emplace(sc->model.get(), std::pair{sc->model, std::move(converted)}).first;
    }
    const GltfAssets assets = it->second.second;
    asset::GltfModel keep = it->second.first;
    world.insert(e, SceneSpawned{});
    spawn_gltf_scene(world, *keep, assets, sc->index, {}, e);
  }
}

}  // namespace tw::scene
