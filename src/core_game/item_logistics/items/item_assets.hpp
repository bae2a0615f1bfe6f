/*
 * Pairs the asset files that the items need with typed handles: two definition files, the item
 * models and the item icons. The items plug-in registers the struct as a game collection. On
 * entering the loaded state, the two definition handles are looked up in the asset server, and
 * models_and_icons_from_collection regroups the model and icon handles by ItemType for the
 * registry. The model and icon paths also stand in shipped_item_asset_paths, so a path that
 * changes has to change in both places.
 */
#pragma once
// Asset collection ItemAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/gltf.hpp"
#include "asset/image.hpp"
#include "core_game/asset_handles/collection.hpp"
#include "core_game/item_logistics/items/definitions.hpp"

namespace tarn {

// The definition records, under the names the collection uses.
using ItemsData = ::tarn::ItemsData;

// A new item kind needs a model and an icon member here, an entry for each in fields() and a set()
// call in models_and_icons_from_collection. Without that call its icon handle stays invalid, and
// populate_item_registry panics as soon as a definition file names the item.
struct ItemAssets {
  // Merged before tier1_items, so if both files define the same item, the definition from
  // tier1_items is the one that stays.
  tw::asset::Handle<ItemsData> raw_resources;
  tw::asset::Handle<ItemsData> tier1_items;
  // Three variants of one item, placed in the IronOre model list in this order.
  tw::asset::Handle<tw::asset::GltfScene> iron_ore_scene_1;
  tw::asset::Handle<tw::asset::GltfScene> iron_ore_scene_2;
  tw::asset::Handle<tw::asset::GltfScene> iron_ore_scene_3;
  tw::asset::Handle<tw::asset::GltfScene> copper_ore_scene_1;
  tw::asset::Handle<tw::asset::GltfScene> copper_ore_scene_2;
  tw::asset::Handle<tw::asset::GltfScene> copper_ore_scene_3;
  // A single model that is entered twice in the ZincOre list, so the list has two entries while
  // the collection has one handle and one path. Basalt ore works the same way.
  tw::asset::Handle<tw::asset::GltfScene> zinc_ore_scene;
  tw::asset::Handle<tw::asset::GltfScene> basalt_ore_scene;
  // From here on an item has one model, and so its list in the registry has one entry.
  tw::asset::Handle<tw::asset::GltfScene> iron_ingot_scene;
  tw::asset::Handle<tw::asset::GltfScene> copper_ingot_scene;
  tw::asset::Handle<tw::asset::GltfScene> zinc_ingot_scene;
  tw::asset::Handle<tw::asset::GltfScene> structural_iron_scene;
  tw::asset::Handle<tw::asset::GltfScene> galvanized_iron_scene;
  tw::asset::Handle<tw::asset::GltfScene> bascrete_scene;
  tw::asset::Handle<tw::asset::GltfScene> screws_scene;
  tw::asset::Handle<tw::asset::GltfScene> low_power_wire_scene;
  // The icons, one for each item kind. They are copied into an array indexed by item_type_ordinal,
  // so the order of these members does not matter.
  tw::asset::Handle<tw::asset::Image> iron_ore_icon;
  tw::asset::Handle<tw::asset::Image> copper_ore_icon;
  tw::asset::Handle<tw::asset::Image> zinc_ore_icon;
  tw::asset::Handle<tw::asset::Image> basalt_ore_icon;
  tw::asset::Handle<tw::asset::Image> iron_ingot_icon;
  tw::asset::Handle<tw::asset::Image> copper_ingot_icon;
  tw::asset::Handle<tw::asset::Image> zinc_ingot_icon;
  tw::asset::Handle<tw::asset::Image> structural_iron_icon;
  tw::asset::Handle<tw::asset::Image> galvanized_iron_icon;
  tw::asset::Handle<tw::asset::Image> bascrete_icon;
  tw::asset::Handle<tw::asset::Image> screws_icon;
  tw::asset::Handle<tw::asset::Image> low_power_wire_icon;

  // Ties each handle to its path through a pointer to member, so renaming a handle without
  // changing its entry fails to compile. A new member without an entry still compiles, so the two
  // lists must be kept in step by hand.
  static auto fields() {
    using C = ItemAssets;
    using namespace tarn;
    // A tuple lets the entries differ in type, as the handles are for ItemsData, GltfScene and
    // Image. The definition paths end in "items.ron", the extension for which
    // register_item_loaders registers the typed loader. The "#Scene0" on model paths is a label
    // within the glb file, not part of the file name.
    return std::tuple{
        path_field(&C::raw_resources, "core/definitions/raw_resources.items.ron"),
        path_field(&C::tier1_items, "core/definitions/tier1_items.items.ron"),
        path_field(&C::iron_ore_scene_1, "core/items/raw_resources/IronOre_Small_01.glb#Scene0"),
        path_field(&C::iron_ore_scene_2, "core/items/raw_resources/IronOre_Small_02.glb#Scene0"),
        path_field(&C::iron_ore_scene_3, "core/items/raw_resources/IronOre_Small_03.glb#Scene0"),
        path_field(&C::copper_ore_scene_1, "core/items/raw_resources/CopperOre_Small_01.glb#Scene0"),
        path_field(&C::copper_ore_scene_2, "core/items/raw_resources/CopperOre_Small_02.glb#Scene0"),
        path_field(&C::copper_ore_scene_3, "core/items/raw_resources/CopperOre_Small_03.glb#Scene0"),
        path_field(&C::zinc_ore_scene, "core/items/raw_resources/Zinc_Ore_Small_01.glb#Scene0"),
        path_field(&C::basalt_ore_scene, "core/items/raw_resources/Basalt_Ore_Small_01.glb#Scene0"),
        path_field(&C::iron_ingot_scene, "core/items/tier1_items/IronIngot_01.glb#Scene0"),
        path_field(&C::copper_ingot_scene, "core/items/tier1_items/CopperIngot_01.glb#Scene0"),
        path_field(&C::zinc_ingot_scene, "core/items/tier1_items/ZincIngot_01.glb#Scene0"),
        path_field(&C::structural_iron_scene, "core/items/tier1_items/StructuralIron_01.glb#Scene0"),
        path_field(&C::galvanized_iron_scene, "core/items/tier1_items/GalvanizedIron_01.glb#Scene0"),
        path_field(&C::bascrete_scene, "core/items/tier1_items/Bascrete_01.glb#Scene0"),
        path_field(&C::screws_scene, "core/items/tier1_items/Screws_01.glb#Scene0"),
        path_field(&C::low_power_wire_scene, "core/items/tier1_items/LP_Wire_01.glb#Scene0"),
        path_field(&C::iron_ore_icon, "core/items/raw_resources/iron_ore_icon.ktx2"),
        path_field(&C::copper_ore_icon, "core/items/raw_resources/copper_ore_icon.ktx2"),
        path_field(&C::zinc_ore_icon, "core/items/raw_resources/zinc_ore_icon.ktx2"),
        path_field(&C::basalt_ore_icon, "core/items/raw_resources/basalt_ore_icon.ktx2"),
        path_field(&C::iron_ingot_icon, "core/items/tier1_items/iron_ingot_icon.ktx2"),
        path_field(&C::copper_ingot_icon, "core/items/tier1_items/copper_ingot_icon.ktx2"),
        path_field(&C::zinc_ingot_icon, "core/items/tier1_items/zinc_ingot_icon.ktx2"),
        path_field(&C::structural_iron_icon, "core/items/tier1_items/StructuralIron_01_icon.ktx2"),
        path_field(&C::galvanized_iron_icon, "core/items/tier1_items/GalvanizedIron_01_icon.ktx2"),
        path_field(&C::bascrete_icon, "core/items/tier1_items/Bascrete_01_icon.ktx2"),
        path_field(&C::screws_icon, "core/items/tier1_items/Screws_01_icon.ktx2"),
        path_field(&C::low_power_wire_icon, "core/items/tier1_items/LP_Wire_01_icon.ktx2"),
    };
  }
  TARN_STATIC_COLLECTION(ItemAssets)
};

}  // namespace tarn
