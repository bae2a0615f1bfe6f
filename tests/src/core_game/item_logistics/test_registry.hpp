#pragma once
// Item registries for tests: one defining every item kind with one stack size, and placeholder model and icon
// handles for the merge.
#include <map>
#include <memory>
#include <string>

#include "asset/server.hpp"
#include "asset/source.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"

namespace tarn::test {

inline ItemRegistry uniform_registry(std::uint32_t stack_size = 32) {
  ItemRegistry reg;
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    const ItemType t = *item_type_from_ordinal(i);
    reg.item_definitions[t] = ItemDefinition{std::string(item_type_id(t)), ItemCategory::RawResource,
                                             ItemProperties{stack_size, 1.0f, false}};
  }
  return reg;
}

// A handle for every model and icon of shipped_item_asset_paths (one handle per distinct path, so zinc and
// basalt ore hold the same model twice), made from empty added assets: nothing is read or logged.
inline ItemModelsAndIcons placeholder_item_assets() {
  static const tw::asset::AssetServer server(std::make_shared<const tw::asset::EmbeddedAssetReader>(), 1);
  const ItemAssetPaths& paths = shipped_item_asset_paths();
  std::map<std::string, ItemSceneHandle> scenes;
  ItemModelsAndIcons a;
  for (std::size_t i = 0; i < kItemTypeCount; ++i) {
    for (const std::string& p : paths.scenes[i]) {
      auto it = scenes.find(p);
      if (it == scenes.end()) it = scenes.emplace(p, server.add(tw::asset::GltfScene{})).first;
      a.scenes[i].push_back(it->second);
    }
    a.icons[i] = server.add(tw::asset::Image{});
  }
  return a;
}

}  // namespace tarn::test
