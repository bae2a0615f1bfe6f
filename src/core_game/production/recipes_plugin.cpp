#include "core_game/production/recipes_plugin.hpp"

#include "core_game/production/recipe_registry.hpp"

namespace tarn {

void RecipesPlugin::build(tw::app::App& app) {
  // Empty until a game's second loading stage fills it (populate_recipe_registry over the loaded recipe
  // records); an existing registry is kept. Registering the RON loaders of the three recipe record types and
  // scheduling the rebuild on entering the second loading stage need the asset system and the game modes.
  app.init_resource<RecipeRegistry>();
}

}  // namespace tarn
