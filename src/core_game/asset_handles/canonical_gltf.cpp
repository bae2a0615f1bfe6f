/*
 * Resolves labelled glTF paths such as file.glb#Scene0 to handles and caches them under their
 * normalised path. init_canonical_gltf_registry first registers the document handles, then
 * resolves a fixed set of scenes, animations and one material through the asset server. The
 * canonical_ functions for sub-assets fill the cache on a miss, while the cached_ ones only read
 * it. A missing resource, base, index or cache entry ends in stop_program, not in an error value.
 */
#include "core_game/asset_handles/canonical_gltf.hpp"

#include <fmt/format.h>

#include "core_game/asset_handles/labels.hpp"
#include "log/log.hpp"

namespace tarn {

using tw::asset::stop_program;

// Relies on stop_program not returning, since s is dereferenced straight after the check.
const tw::asset::AssetServer& require_asset_server(tw::ecs::World& w) {
  const auto* s = w.get_resource<tw::asset::AssetServer>();
  if (!s) stop_program("The resource tw::asset::AssetServer is missing: the asset server is not set up");
  return *s;
}

std::string normalize_asset_path(std::string_view path) {
  std::string s(path);
  // Backslashes are converted first so that a leading ".\" is also caught by the "./" loop below.
  for (char& c : s)
    if (c == '\\') c = '/';
  while (s.size() >= 2 && s[0] == '.' && s[1] == '/') s.erase(0, 2);
  // One pass halves a run of slashes, so longer runs need several: a////b becomes a//b, then a/b.
  while (s.find("//") != std::string::npos) {
    std::string next;
    next.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
        next += '/';
        ++i;
      } else {
        next += s[i];
      }
    }
    s = std::move(next);
  }
  return s;
}

void register_canonical_base(CanonicalBases& bases, std::string_view path, Handle<GltfDocument> handle) {
  bases.insert_or_assign(normalize_asset_path(path), std::move(handle));
}

Handle<GltfDocument> canonical_base_handle(const CanonicalGltfRegistry& registry, std::string_view base) {
  auto it = registry.bases.find(std::string(base));
  if (it == registry.bases.end())
    stop_program(fmt::format("GLTF base '{}' was not registered in CanonicalGltfBases", base));
  return it->second;
}

namespace {

// prefix goes to parse_label_index; the other strings only word the error and log messages.
struct Kind {
  const char* prefix;
  const char* list_name;   // "scenes"
  const char* index_word;  // "Scene"
  const char* info;
};

// The shared body behind the scene, animation and material lookups: map is the cache to use and
// list_of picks the matching list from the document. For a/b.glb#Scene0 the base is a/b.glb and
// the label Scene0. Keying the cache by the normalised path lets different spellings of one path
// share an entry.
template <class T, class ListOf>
Handle<T> resolve(CanonicalGltfRegistry& registry, std::unordered_map<std::string, Handle<T>>& map,
                  std::string_view labelled_path, const tw::asset::AssetServer& documents, const Kind& kind,
                  ListOf list_of) {
  std::string norm = normalize_asset_path(labelled_path);
  // A hit returns before the base or the document is looked at, so an already cached path does not
  // need its document to be loaded any more.
  if (auto it = map.find(norm); it != map.end()) return it->second;
  auto hash = norm.rfind('#');
  if (hash == std::string::npos)
    stop_program(fmt::format("Expected labeled GLTF sub-asset path like file.glb#Scene0, got '{}'", norm));
  std::string base = norm.substr(0, hash);
  std::string label = norm.substr(hash + 1);
  std::size_t index = parse_label_index(label, kind.prefix, norm);
  Handle<GltfDocument> doc_handle = canonical_base_handle(registry, base);
  const GltfDocument* doc = documents.get(doc_handle);
  if (!doc) stop_program(fmt::format("GLTF base '{}' is not loaded", base));
  const auto& list = list_of(*doc);
  // Indices count from 0: with two scenes in the file, 0 and 1 pass and 2 stops the program.
  if (index >= list.size())
    stop_program(fmt::format("{} index {} missing for '{}'; available {}: {}", kind.index_word, index, base,
                             kind.list_name, list.size()));
  Handle<T> h = list[index];
  tw::log::target("canonical_gltf")->info("{} {}", kind.info, norm);
  map.emplace(norm, h);
  return h;
}

const Kind kScene{"Scene", "scenes", "Scene", "canonical_gltf cached scene"};
const Kind kAnimation{"Animation", "animations", "Animation", "canonical_gltf cached animation"};
const Kind kMaterial{"Material", "materials", "Material", "canonical_gltf cached material"};

}  // namespace

Handle<GltfScene> canonical_scene_handle(CanonicalGltfRegistry& registry, std::string_view labelled_path,
                                         const tw::asset::AssetServer& documents) {
  return resolve(
      registry, registry.scenes, labelled_path, documents, kScene,
      [](const GltfDocument& d) -> const auto& { return d.scenes; });
}

Handle<GltfAnimation> canonical_animation_handle(CanonicalGltfRegistry& registry, std::string_view labelled_path,
                                                 const tw::asset::AssetServer& documents) {
  return resolve(
      registry, registry.animations, labelled_path, documents, kAnimation,
      [](const GltfDocument& d) -> const auto& { return d.animations; });
}

Handle<GltfMaterial> canonical_material_handle(CanonicalGltfRegistry& registry,
                                               const tw::asset::AssetServer& documents) {
  return resolve(
      registry, registry.materials, kCanonicalMaterialPath, documents, kMaterial,
      [](const GltfDocument& d) -> const auto& { return d.materials; });
}

// Keys are stored normalised, so the path has to be normalised here too; otherwise a spelling with
// backslashes would miss an entry that exists.
Handle<GltfScene> cached_scene_handle(const CanonicalGltfRegistry& registry, std::string_view labelled_path) {
  std::string norm = normalize_asset_path(labelled_path);
  auto it = registry.scenes.find(norm);
  if (it == registry.scenes.end()) stop_program(fmt::format("Cached scene handle missing for '{}'", norm));
  return it->second;
}

Handle<GltfAnimation> cached_animation_handle(const CanonicalGltfRegistry& registry, std::string_view labelled_path) {
  std::string norm = normalize_asset_path(labelled_path);
  auto it = registry.animations.find(norm);
  if (it == registry.animations.end()) stop_program(fmt::format("Cached animation handle missing for '{}'", norm));
  return it->second;
}

// The bases must be registered before anything is resolved, because resolve looks up the document
// handle in reg.bases.
CanonicalGltfRegistry init_canonical_gltf_registry(tw::ecs::World& w) {
  const auto* bases = w.get_resource<CanonicalGltfBases>();
  if (!bases) stop_program("The resource CanonicalGltfBases is missing: the canonical model files are not loaded");
  const auto& server = require_asset_server(w);
  CanonicalGltfRegistry reg;
  // Expands the fields() tuple into one registration per entry: f.member selects the handle inside
  // *bases and f.path becomes its key.
  std::apply([&](const auto&... f) { (register_canonical_base(reg.bases, f.path, (*bases).*(f.member)), ...); },
             CanonicalGltfBases::fields());
  const std::string mek = "core/mekframes/tier0_mekframe/Mekframe_01.glb";
  canonical_scene_handle(reg, mek + "#Scene0", server);
  // Caches Animation0 to Animation4, so the mekframe file needs at least five animations or the
  // program stops here.
  for (int i = 0; i < 5; ++i) canonical_animation_handle(reg, fmt::format("{}#Animation{}", mek, i), server);
  canonical_material_handle(reg, server);
  canonical_scene_handle(reg, "core/buildings/platform/Platform_01.glb#Scene0", server);
  tw::log::target("canonical_gltf")
      ->info("canonical_gltf ready: bases={} scenes={} animations={} materials={}", reg.bases.size(), reg.scenes.size(),
             reg.animations.size(), reg.materials.size());
  return reg;
}

CanonicalGltfRegistry CanonicalGltfRegistry::from_world(tw::ecs::World& w) { return init_canonical_gltf_registry(w); }

}  // namespace tarn
