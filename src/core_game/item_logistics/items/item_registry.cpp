/*
 * Fills the ItemRegistry from the two items files and a fixed table of models and icons. Each
 * definition's text id is parsed to an ItemType, whose ordinal picks the handles from the table,
 * and all maps are then keyed by that type. After both files are merged, a check over the whole
 * registry stops the program if a defined item lacks a model or an icon. A separate table lists
 * the shipped asset paths in the same per-ordinal layout.
 */
#include "core_game/item_logistics/items/item_registry.hpp"

#include <string>

#include "core_game/panic.hpp"

namespace tarn {

const ItemAssetPaths& shipped_item_asset_paths() {
  // Built on the first call and shared afterwards, so the returned reference stays valid until the
  // program shuts down its static objects.
  static const ItemAssetPaths paths = [] {
    ItemAssetPaths a;
    auto set = [&](ItemType t, std::vector<std::string> scenes, std::string icon) {
      a.scenes[item_type_ordinal(t)] = std::move(scenes);
      a.icons[item_type_ordinal(t)] = std::move(icon);
    };
    const std::string raw = "core/items/raw_resources/";
    const std::string t1 = "core/items/tier1_items/";
    set(ItemType::IronOre,
        {raw + "IronOre_Small_01.glb#Scene0", raw + "IronOre_Small_02.glb#Scene0", raw + "IronOre_Small_03.glb#Scene0"},
        raw + "iron_ore_icon.ktx2");
    set(ItemType::CopperOre,
        {raw + "CopperOre_Small_01.glb#Scene0", raw + "CopperOre_Small_02.glb#Scene0",
         raw + "CopperOre_Small_03.glb#Scene0"},
        raw + "copper_ore_icon.ktx2");
    set(ItemType::ZincOre, {raw + "Zinc_Ore_Small_01.glb#Scene0", raw + "Zinc_Ore_Small_01.glb#Scene0"},
        raw + "zinc_ore_icon.ktx2");
    set(ItemType::BasaltOre, {raw + "Basalt_Ore_Small_01.glb#Scene0", raw + "Basalt_Ore_Small_01.glb#Scene0"},
        raw + "basalt_ore_icon.ktx2");
    set(ItemType::IronIngot, {t1 + "IronIngot_01.glb#Scene0"}, t1 + "iron_ingot_icon.ktx2");
    set(ItemType::CopperIngot, {t1 + "CopperIngot_01.glb#Scene0"}, t1 + "copper_ingot_icon.ktx2");
    set(ItemType::ZincIngot, {t1 + "ZincIngot_01.glb#Scene0"}, t1 + "zinc_ingot_icon.ktx2");
    set(ItemType::StructuralIron, {t1 + "StructuralIron_01.glb#Scene0"}, t1 + "StructuralIron_01_icon.ktx2");
    set(ItemType::GalvanizedIron, {t1 + "GalvanizedIron_01.glb#Scene0"}, t1 + "GalvanizedIron_01_icon.ktx2");
    set(ItemType::Bascrete, {t1 + "Bascrete_01.glb#Scene0"}, t1 + "Bascrete_01_icon.ktx2");
    set(ItemType::Screws, {t1 + "Screws_01.glb#Scene0"}, t1 + "Screws_01_icon.ktx2");
    set(ItemType::LowPowerWire, {t1 + "LP_Wire_01.glb#Scene0"}, t1 + "LP_Wire_01_icon.ktx2");
    return a;
  }();
  return paths;
}

void merge_items_into_registry(ItemRegistry& registry, const std::vector<ItemDefinition>& items,
                               const ItemModelsAndIcons& assets) {
  for (const ItemDefinition& def : items) {
    const ItemType type = parse_item_type_id(def.id);
    const std::size_t i = item_type_ordinal(type);
    // A copy, because assets is const and a repeated item needs the same list again; the copy is
    // then moved into the map.
    std::vector<ItemSceneHandle> scenes = assets.scenes[i];
    // An empty model list or an invalid icon is not stored, so the look-up gives nullptr, or the
    // handles of an earlier merge if there were any.
    if (!scenes.empty()) registry.scene_handles.insert_or_assign(type, std::move(scenes));
    if (assets.icons[i].valid()) registry.icon_handles.insert_or_assign(type, assets.icons[i]);
    // Appends without looking for duplicates, so merging the same file twice lists its items twice
    // unless the category lists are cleared in between.
    registry.items_by_category[def.category].push_back(type);
    registry.item_definitions.insert_or_assign(type, def);
  }
}

bool populate_item_registry(ItemRegistry& registry, const ItemsData* raw_resources, const ItemsData* tier1_items,
                            const ItemModelsAndIcons& assets) {
  // The registry lives across games; starting the category lists afresh keeps one entry per item kind
  // from the second game on, while definitions, models and icons are replaced anyway.
  registry.items_by_category.clear();
  bool changed = false;
  // The order matters: a definition in the second file replaces one for the same item in the
  // first, and items are listed by category in this order.
  for (const ItemsData* file : {raw_resources, tier1_items}) {
    if (!file) continue;
    merge_items_into_registry(registry, file->items, assets);
    changed = true;
  }
  // Covers definitions kept from earlier calls too, and runs even if both files are null.
  for (const auto& [type, def] : registry.item_definitions) {
    if (!registry.item_icon(type))
      panic("Item " + std::string(item_type_id(type)) + " missing icon handle mapping; update item_assets + mapping");
    const auto* scenes = registry.item_scenes(type);
    if (!scenes || scenes->empty())
      panic("Item " + std::string(item_type_id(type)) + " missing scene handle(s); update item_assets + mapping");
  }
  return changed;
}

}  // namespace tarn
