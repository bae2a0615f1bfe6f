#pragma once
// The item feature: owns ItemRegistry, filled each time a game's asset collections have loaded.
#include <optional>

#include "app/app.hpp"
#include "asset/server.hpp"
#include "core_game/item_logistics/items/item_assets.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "ecs/system.hpp"

namespace tarn {

// Registers the typed RON loader of the items files ("items.ron").
void register_item_loaders(const tw::asset::AssetServer& server);

// The items' assets: the ItemAssets collection with every game and the typed loader.
void add_item_assets(tw::app::App& app);

// The models and icons of each item kind: clones of the collection's handles, in the order of
// shipped_item_asset_paths (zinc and basalt ore list their one model twice).
ItemModelsAndIcons models_and_icons_from_collection(const ItemAssets& collection);

// System: merges both loaded items files into the registry. Without the collection nothing is merged.
void populate_item_registry_from_assets(tw::ecs::ResMut<ItemRegistry> registry,
                                        tw::ecs::Res<tw::asset::AssetServer> server,
                                        std::optional<tw::ecs::Res<ItemAssets>> collection);

// Registers the loader (when the asset server exists; add it after the asset plug-in), inserts an empty
// ItemRegistry and runs the merge on entering LoadingTracker Loaded.
struct ItemsPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
