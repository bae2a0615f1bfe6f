/*
 * Turns the loaded recipe records into the look-up tables of the registry. The order of the passes
 * matters: the recipe files fill the tables by id and by kind, the item tables are then derived
 * from the resolved recipes, and the machine lists are joined from the by-kind lists.
 */
#include "core_game/production/recipe_registry.hpp"

#include <string>

#include "core_game/panic.hpp"

namespace tarn {

namespace {

// Keeps the order of the entries and does not merge repeated items.
std::vector<ItemStack> resolve(const std::vector<RecipeIO>& ios) {
  std::vector<ItemStack> out;
  out.reserve(ios.size());
  for (const RecipeIO& io : ios) out.push_back(ItemStack{parse_item_type_id(io.item_id), io.amount});
  return out;
}

}  // namespace

void populate_recipe_registry(RecipeRegistry& registry, const RecipeSources& sources) {
  // Fresh maps (and fresh hash seeds): nothing of an earlier build survives.
  registry = RecipeRegistry{};

  // The index only has to be loaded; the set and order of recipe files come from the asset collection.
  if (!sources.index) return;
  // All or nothing: one absent recipe file leaves the registry empty rather than partly filled.
  if (!sources.smelting || !sources.extraction || !sources.handcrafted) return;

  for (const RecipesData* file : {sources.smelting, sources.extraction, sources.handcrafted}) {
    for (const RecipeDefinition& def : file->recipes) {
      registry.recipes_by_kind[def.process_kind].push_back(def.id);
      ResolvedRecipe resolved;
      resolved.inputs = resolve(def.inputs);
      resolved.outputs = resolve(def.outputs);
      resolved.cycle_time_secs = def.cycle_time_secs;
      resolved.power_usage = def.power_usage;
      resolved.process_kind = def.process_kind;
      resolved.id = def.id;
      // A repeated id replaces the earlier recipe here while the by-kind list keeps both occurrences.
      registry.resolved_recipes.insert_or_assign(def.id, std::move(resolved));
      registry.definitions.insert_or_assign(def.id, def);
    }
  }

  // Runs after all files are read, so a recipe replaced by a later one with the same id leaves no
  // stale item entries. A recipe naming an item twice is listed twice under it.
  for (const auto& [id, recipe] : registry.resolved_recipes) {
    for (const ItemStack& s : recipe.outputs) registry.recipes_by_output[s.item].push_back(id);
    for (const ItemStack& s : recipe.inputs) registry.recipes_by_input[s.item].push_back(id);
  }

  if (!sources.capabilities) return;
  for (const MachineCapabilities& machine : sources.capabilities->machines) {
    const BuildingType building = building_type_from_id(machine.building_id);
    RecipeRegistry::RecipeList list;
    for (ProcessKind kind : machine.supported_kinds) {
      if (const auto* of_kind = registry.recipes_of_kind(kind))
        list.insert(list.end(), of_kind->begin(), of_kind->end());
    }
    // A machine without any runnable recipe gets no entry, so its look-up gives nullptr, not an
    // empty list. A building listed twice keeps its last non-empty list.
    if (!list.empty()) registry.machine_recipes.insert_or_assign(building, std::move(list));
  }
}

GivenRecipe extraction_recipe_for(ItemType ore) {
  switch (ore) {
    case ItemType::IronOre:
    case ItemType::CopperOre:
    case ItemType::ZincOre:
    case ItemType::BasaltOre:
      // Needs the ores to hold ordinals 0 to 3 in ItemType. ExtractIronOre is 17, so an ore with
      // ordinal 1 gives 18, ExtractCopperOre.
      return *given_recipe_from_ordinal(given_recipe_ordinal(GivenRecipe::ExtractIronOre) + item_type_ordinal(ore));
    default:
      break;
  }
  panic("Extraction recipe not defined for " + std::string(item_type_name(ore)));
}

}  // namespace tarn
