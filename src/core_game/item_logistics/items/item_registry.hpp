#pragma once
// The item registry: each item kind's definition, its model variants and its icon.
#include <array>
#include <string>
#include <vector>

#include "asset/gltf.hpp"
#include "asset/handle.hpp"
#include "asset/image.hpp"
#include "core_game/item_logistics/items/definitions.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/seeded_hash.hpp"

namespace tarn {

// Shared, reference-counted handles: holding one keeps the model or icon loaded.
using ItemSceneHandle = tw::asset::Handle<tw::asset::GltfScene>;
using ItemIconHandle = tw::asset::Handle<tw::asset::Image>;

// Which models and icon belong to which item kind. The mapping is fixed by the game, not by the items files.
struct ItemModelsAndIcons {
  std::array<std::vector<ItemSceneHandle>, kItemTypeCount> scenes;
  std::array<ItemIconHandle, kItemTypeCount> icons;  // an invalid handle: no icon
};

// The asset paths of the models (labelled "#Scene0") and icons the game ships for each item kind; zinc and
// basalt ore list their one model twice, so the variant pick stays uniform.
struct ItemAssetPaths {
  std::array<std::vector<std::string>, kItemTypeCount> scenes;
  std::array<std::string, kItemTypeCount> icons;
};
const ItemAssetPaths& shipped_item_asset_paths();

class ItemRegistry {
 public:
  // Look-ups; nullptr when the registry holds nothing for the key.
  const ItemDefinition* item_definition(ItemType t) const { return find(item_definitions, t); }
  const std::vector<ItemSceneHandle>* item_scenes(ItemType t) const { return find(scene_handles, t); }
  const ItemIconHandle* item_icon(ItemType t) const { return find(icon_handles, t); }
  const std::vector<ItemType>* items_of_category(ItemCategory c) const { return find(items_by_category, c); }

  SeededEnumMap<ItemType, ItemDefinition> item_definitions;
  SeededEnumMap<ItemCategory, std::vector<ItemType>> items_by_category;
  SeededEnumMap<ItemType, std::vector<ItemSceneHandle>> scene_handles;
  SeededEnumMap<ItemType, ItemIconHandle> icon_handles;

 private:
  template <class M, class K>
  static const typename M::mapped_type* find(const M& m, K k) {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
  }
};

// Merges one file's definitions in order; an unknown id stops the program with "Unknown item ID: {}".
// A repeated item replaces its definition, models and icon and is listed once more in its category.
void merge_items_into_registry(ItemRegistry& registry, const std::vector<ItemDefinition>& items,
                               const ItemModelsAndIcons& assets);

// Starts the category lists afresh, merges the two items files (a null pointer is a file that is not loaded and is
// skipped without a message), then checks that every defined item has an icon and a non-empty model list, stopping the
// program otherwise. Returns whether anything was merged (the registry counts as changed).
bool populate_item_registry(ItemRegistry& registry, const ItemsData* raw_resources, const ItemsData* tier1_items,
                            const ItemModelsAndIcons& assets);

}  // namespace tarn
