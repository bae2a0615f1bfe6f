#include "core_game/production/recipes_plugin.hpp"

#include "core_game/production/recipe_registry.hpp"

namespace tarn {

void RecipesPlugin::build(tw::app::App& app) {
  // Empty until the first game's second loading stage fills it; an existing registry is kept.
  // The RON loaders of the three recipe record types and the stage-two rebuild (populate_recipe_registry over
  // the recipe asset collection) are registered here once the asset system and the game modes exist.
  app.init_resource<RecipeRegistry>();
}

}  // namespace tarn
