#pragma once
// Dynamic assets: files ending in "assets.ron" that map keys to asset paths, and the registry the loading
// states fill from them, so collections can name their files by key.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "asset/loader.hpp"
#include "asset/server.hpp"
#include "ecs/world.hpp"

namespace tw::asset {

struct DynamicFile {
  std::string path;
};
struct DynamicFiles {
  std::vector<std::string> paths;
};
struct DynamicFolder {
  std::string path;
};

// What a dynamic asset builds to: one handle, or a collection of handles.
struct DynamicBuilt {
  std::variant<UntypedHandle, std::vector<UntypedHandle>> value;
  bool is_single() const { return value.index() == 0; }
  // "Single(handle)" or "Collection(3 handles)".
  std::string describe() const;
};

struct DynamicAsset {
  std::variant<DynamicFile, DynamicFiles, DynamicFolder> kind;

  // Starts the loads this entry needs and returns their handles.
  std::vector<UntypedHandle> load(const AssetServer& server) const;
  // The built value; an error when a folder entry's folder is not loaded.
  serial::Result<DynamicBuilt> build(ecs::World& world) const;
  // `File(path: "main_menu/bg.ktx2")`
  std::string describe() const;
};

// A parsed dynamic asset file: its entries in file order.
struct DynamicAssetFile {
  std::vector<std::pair<std::string, DynamicAsset>> entries;
};

// Reads `({ "key": File(path: "p"), "k2": Files(paths: ["a", "b"]), "k3": Folder(path: "d") })`; the outer
// parentheses are optional.
serial::Result<DynamicAssetFile> parse_dynamic_asset_file(std::string_view text);

class DynamicAssetFileLoader final : public AssetLoader {
 public:
  std::string_view name() const override { return "dynamic_assets"; }
  std::vector<std::string> extensions() const override { return {"assets.ron"}; }
  AssetType asset_type() const override { return tw::asset::asset_type<DynamicAssetFile>(); }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const override;
};

// Resource: key to entry. Keys compare byte for byte.
class DynamicAssets {
 public:
  void register_asset(std::string key, DynamicAsset asset) { map_[std::move(key)] = std::move(asset); }
  const DynamicAsset* get(std::string_view key) const {
    auto it = map_.find(std::string(key));
    return it == map_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return map_.size(); }

 private:
  std::unordered_map<std::string, DynamicAsset> map_;
};

}  // namespace tw::asset
