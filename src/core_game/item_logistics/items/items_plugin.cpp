/*
 * Connects the item registry to the app: it registers the reflected types, the asset collection
 * and the loader, then fills the registry when loading ends. The system run on entering
 * LoadingTracker::Loaded fetches both items files from the asset server, groups the collection's
 * handles by item kind and passes them to populate_item_registry.
 */
#include "core_game/item_logistics/items/items_plugin.hpp"

#include <string>

#include "app/state.hpp"
#include "asset/text_loaders.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "reflect/type_info.hpp"

namespace tarn {

TW_REFLECT_REGISTER(ItemType)
TW_REFLECT_REGISTER(ItemStack)
TW_REFLECT_REGISTER(Inventory)

void register_item_loaders(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::RonLoader<ItemsData>>(std::string("items.ron"));
}

void add_item_assets(tw::app::App& app) {
  add_game_collection<ItemAssets>(app);
  // Without an asset server the collection is still added, but the items loader is skipped
  // silently, so the server must exist before this runs.
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>()) register_item_loaders(*server);
}

ItemModelsAndIcons models_and_icons_from_collection(const ItemAssets& c) {
  ItemModelsAndIcons a;
  // The scenes come by value and are moved into place, while the icon handle is copied; the
  // collection itself is const and keeps its own handles.
  auto set = [&](ItemType t, std::vector<ItemSceneHandle> scenes, const ItemIconHandle& icon) {
    a.scenes[item_type_ordinal(t)] = std::move(scenes);
    a.icons[item_type_ordinal(t)] = icon;
  };
  set(ItemType::IronOre, {c.iron_ore_scene_1, c.iron_ore_scene_2, c.iron_ore_scene_3}, c.iron_ore_icon);
  set(ItemType::CopperOre, {c.copper_ore_scene_1, c.copper_ore_scene_2, c.copper_ore_scene_3}, c.copper_ore_icon);
  set(ItemType::ZincOre, {c.zinc_ore_scene, c.zinc_ore_scene}, c.zinc_ore_icon);
  set(ItemType::BasaltOre, {c.basalt_ore_scene, c.basalt_ore_scene}, c.basalt_ore_icon);
  set(ItemType::IronIngot, {c.iron_ingot_scene}, c.iron_ingot_icon);
  set(ItemType::CopperIngot, {c.copper_ingot_scene}, c.copper_ingot_icon);
  set(ItemType::ZincIngot, {c.zinc_ingot_scene}, c.zinc_ingot_icon);
  set(ItemType::StructuralIron, {c.structural_iron_scene}, c.structural_iron_icon);
  set(ItemType::GalvanizedIron, {c.galvanized_iron_scene}, c.galvanized_iron_icon);
  set(ItemType::Bascrete, {c.bascrete_scene}, c.bascrete_icon);
  set(ItemType::Screws, {c.screws_scene}, c.screws_icon);
  set(ItemType::LowPowerWire, {c.low_power_wire_scene}, c.low_power_wire_icon);
  return a;
}

void populate_item_registry_from_assets(tw::ecs::ResMut<ItemRegistry> registry,
                                        tw::ecs::Res<tw::asset::AssetServer> server,
                                        std::optional<tw::ecs::Res<ItemAssets>> collection) {
  if (!collection) return;
  // The first star opens the optional, the second the Res.
  const auto& c = **collection;
  // Only a merge marks the registry changed.
  ItemRegistry& r = registry.bypass_change_detection();
  // A file the server cannot supply arrives as a null pointer and is skipped by the merge.
  if (populate_item_registry(r, server->get(c.raw_resources), server->get(c.tier1_items),
                             models_and_icons_from_collection(c)))
    registry.set_changed();
}

void ItemsPlugin::build(tw::app::App& app) {
  add_item_assets(app);
  app.init_resource<ItemRegistry>();
  // The merge runs on each entry into the state, not once per program, so it has to cope with a
  // registry that is already filled.
  app.add_systems(tw::app::OnEnter(LoadingTracker::Loaded), populate_item_registry_from_assets);
}

}  // namespace tarn
