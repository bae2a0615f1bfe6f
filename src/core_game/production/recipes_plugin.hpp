#pragma once
// The recipe feature: owns RecipeRegistry, which every production-related system reads.
#include "app/app.hpp"
#include "asset/server.hpp"
#include "core_game/production/recipe_assets.hpp"
#include "core_game/production/recipe_registry.hpp"
#include "ecs/system.hpp"

namespace tarn {

// Registers the typed RON loaders of the recipe files ("recipes.ron", "capabilities.ron", "index.ron").
void register_recipe_loaders(const tw::asset::AssetServer& server);

// The recipes' assets: the RecipeAssets collection with every game and the typed loaders.
void add_recipe_assets(tw::app::App& app);

// The loaded records the collection's handles point at; a file not (yet) loaded is a null pointer.
RecipeSources loaded_recipe_sources(const tw::asset::AssetServer& server, const RecipeAssets& assets);

// System: rebuilds the registry from the loaded recipe files; without the collection the registry ends up empty.
void rebuild_recipe_registry(tw::ecs::ResMut<RecipeRegistry> registry, tw::ecs::Res<tw::asset::AssetServer> server,
                             std::optional<tw::ecs::Res<RecipeAssets>> assets);

// Registers the loaders (when the asset server exists; add it after the asset plug-in), inserts an empty
// RecipeRegistry unless one exists and rebuilds it each time a game enters GameMode StageTwoLoading.
struct RecipesPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
