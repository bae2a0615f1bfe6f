#pragma once
// The recipe registry: every recipe by id, resolved to item kinds, and the recipes each machine can run.
#include <vector>

#include "core_game/building_management/building_type.hpp"
#include "core_game/item_logistics/items/inventory.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/production/given_recipe.hpp"
#include "core_game/production/process_kind.hpp"
#include "core_game/production/recipe_definitions.hpp"
#include "core_game/seeded_hash.hpp"

namespace tarn {

// A recipe with its item ids resolved: the form the rest of the game uses.
struct ResolvedRecipe {
  std::vector<ItemStack> inputs;
  std::vector<ItemStack> outputs;
  float cycle_time_secs = 0;
  float power_usage = 0;
  ProcessKind process_kind{};
  GivenRecipe id{};
  friend bool operator==(const ResolvedRecipe&, const ResolvedRecipe&) = default;
};

// The loaded definition records a build reads; a null pointer is a file that is not (or not yet) loaded.
struct RecipeSources {
  const RecipesIndex* index = nullptr;
  const RecipesData* smelting = nullptr;
  const RecipesData* extraction = nullptr;
  const RecipesData* handcrafted = nullptr;
  const MachinesCapabilitiesData* capabilities = nullptr;
};

class RecipeRegistry {
 public:
  using RecipeList = std::vector<GivenRecipe>;

  // Look-ups; a key without an entry gives nullptr.
  const ResolvedRecipe* recipe(GivenRecipe id) const { return find(resolved_recipes, id); }
  const RecipeList* recipes_for_building(BuildingType b) const { return find(machine_recipes, b); }
  const RecipeDefinition* definition(GivenRecipe id) const { return find(definitions, id); }
  const RecipeList* recipes_of_kind(ProcessKind k) const { return find(recipes_by_kind, k); }
  // The order inside the two item lists is not fixed.
  const RecipeList* recipes_producing(ItemType i) const { return find(recipes_by_output, i); }
  const RecipeList* recipes_consuming(ItemType i) const { return find(recipes_by_input, i); }

  SeededEnumMap<GivenRecipe, RecipeDefinition> definitions;
  SeededEnumMap<BuildingType, RecipeList> machine_recipes;
  SeededEnumMap<ProcessKind, RecipeList> recipes_by_kind;
  SeededEnumMap<GivenRecipe, ResolvedRecipe> resolved_recipes;
  SeededEnumMap<ItemType, RecipeList> recipes_by_output;
  SeededEnumMap<ItemType, RecipeList> recipes_by_input;

 private:
  template <class M, class K>
  static const typename M::mapped_type* find(const M& m, K k) {
    auto it = m.find(k);
    return it == m.end() ? nullptr : &it->second;
  }
};

// Rebuilds the registry from scratch. A missing index or recipe file leaves it empty, a missing capability
// file leaves it without machine recipes (silently: look-ups report the absence in their callers' words).
// An unknown item id or building id stops the program with the id parsers' messages.
void populate_recipe_registry(RecipeRegistry& registry, const RecipeSources& sources);

// The recipe that extracts an ore; any other item stops the program with
// "Extraction recipe not defined for {}" (the item's display name).
GivenRecipe extraction_recipe_for(ItemType ore);

}  // namespace tarn
