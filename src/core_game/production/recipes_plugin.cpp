/*
 * Connects the recipe files to the game: build registers the asset collection and loaders and
 * creates the registry, and a system on entering stage-two loading gathers the loaded records and
 * has the registry rebuilt from them.
 */
#include "core_game/production/recipes_plugin.hpp"

#include <string>

#include "app/state.hpp"
#include "asset/text_loaders.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/production/given_recipe.hpp"
#include "reflect/type_info.hpp"

namespace tarn {

TW_REFLECT_REGISTER(GivenRecipe)

void register_recipe_loaders(const tw::asset::AssetServer& server) {
  // Loaders are chosen by the end of the file name, so "smelting.recipes.ron" is read as
  // RecipesData and "recipes.index.ron" as RecipesIndex.
  server.register_loader<tw::asset::RonLoader<RecipesData>>(std::string("recipes.ron"));
  server.register_loader<tw::asset::RonLoader<MachinesCapabilitiesData>>(std::string("capabilities.ron"));
  server.register_loader<tw::asset::RonLoader<RecipesIndex>>(std::string("index.ron"));
}

void add_recipe_assets(tw::app::App& app) {
  add_game_collection<RecipeAssets>(app);
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>()) register_recipe_loaders(*server);
}

// The pointers refer to records held by the server, so use them at once, as the rebuild does, and
// do not store them.
RecipeSources loaded_recipe_sources(const tw::asset::AssetServer& server, const RecipeAssets& assets) {
  RecipeSources s;
  s.index = server.get(assets.index);
  s.smelting = server.get(assets.smelting);
  s.extraction = server.get(assets.extraction);
  s.handcrafted = server.get(assets.handcrafted);
  s.capabilities = server.get(assets.machines_capabilities);
  return s;
}

void rebuild_recipe_registry(tw::ecs::ResMut<RecipeRegistry> registry, tw::ecs::Res<tw::asset::AssetServer> server,
                             std::optional<tw::ecs::Res<RecipeAssets>> assets) {
  RecipeSources sources;
  if (assets) sources = loaded_recipe_sources(*server, **assets);
  // Called even when the collection is absent: the null sources then clear the recipes of an
  // earlier game.
  populate_recipe_registry(*registry, sources);
}

void RecipesPlugin::build(tw::app::App& app) {
  add_recipe_assets(app);
  app.init_resource<RecipeRegistry>();
  // Every peer builds its own registry, once per entry into a game: new, loaded and joined alike.
  app.add_systems(tw::app::OnEnter(GameMode::StageTwoLoading), rebuild_recipe_registry);
}

}  // namespace tarn
