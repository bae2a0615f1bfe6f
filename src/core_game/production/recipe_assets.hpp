#pragma once
// Asset collection RecipeAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "core_game/asset_handles/collection.hpp"
#include "core_game/production/recipe_definitions.hpp"

namespace tarn {

// The definition records, under the names the collection uses.
using RecipesIndex = ::tarn::RecipesIndex;
using RecipesData = ::tarn::RecipesData;
using MachinesCapabilitiesData = ::tarn::MachinesCapabilitiesData;

struct RecipeAssets {
  tw::asset::Handle<RecipesIndex> index;
  tw::asset::Handle<RecipesData> smelting;
  tw::asset::Handle<RecipesData> extraction;
  tw::asset::Handle<RecipesData> handcrafted;
  tw::asset::Handle<MachinesCapabilitiesData> machines_capabilities;

  static auto fields() {
    using C = RecipeAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::index, "core/definitions/recipes/recipes.index.ron"),
        path_field(&C::smelting, "core/definitions/recipes/smelting.recipes.ron"),
        path_field(&C::extraction, "core/definitions/recipes/extraction.recipes.ron"),
        path_field(&C::handcrafted, "core/definitions/recipes/handcrafted.recipes.ron"),
        path_field(&C::machines_capabilities, "core/definitions/machines.capabilities.ron"),
    };
  }
  TARN_STATIC_COLLECTION(RecipeAssets)
};

}  // namespace tarn
