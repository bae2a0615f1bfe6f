/*
 * Turns the loaded building files into an index by kind and checks the build costs in it against
 * the item registry. Both steps panic on the first bad entry, so an index that is returned holds
 * no component record that component_problem rejects.
 */
#include "core_game/building_management/definitions.hpp"

#include <string>

#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/panic.hpp"

namespace tarn {

BuildingDefinitionIndex collect_building_definitions(const std::array<const BuildingsData*, 4>& files) {
  BuildingDefinitionIndex index;
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!files[f])
      panic(std::string(kBuildingFilePaths[f]) + " missing; ensure the building asset collection includes this file");
    for (const BuildingDefinition& def : files[f]->buildings) {
      const BuildingType kind = building_type_from_id(def.id);
      for (const BuildingComponentData& c : def.components)
        if (auto problem = component_problem(c)) panic(def.id + ": " + *problem);
      if (def.mirror) index.mirror_kinds.insert(*def.mirror);
      index.by_category[def.category].push_back(kind);
      // Only the definition is replaced by a later one of the same kind; the mirror and category
      // entries made by the earlier one remain.
      index.definitions.insert_or_assign(kind, def);
    }
  }
  return index;
}

void validate_building_costs(const BuildingDefinitionIndex& index, const ItemRegistry& items) {
  for (std::size_t k = 0; k < kBuildingTypeCount; ++k) {
    const BuildingDefinition* def = index.definition(*building_type_from_ordinal(k));
    // A kind that no file defines is skipped, not treated as an error.
    if (!def) continue;
    if (def->cost.empty()) panic(def->id + ": missing build cost; add explicit cost entries");
    // Starts afresh for each definition, so repeats count only within one cost list.
    bool seen[kItemTypeCount] = {};
    for (const BuildCost& c : def->cost) {
      const std::string item(item_type_id(c.item));
      // Tested before the duplicate check: an item listed with 5 and then with 0 is reported for
      // its zero amount.
      if (c.amount == 0) panic(def->id + ": invalid build cost amount 0 for item " + item);
      bool& dup = seen[item_type_ordinal(c.item)];
      if (dup) panic(def->id + ": duplicate build cost entry for item " + item);
      dup = true;
      if (!items.item_definition(c.item))
        panic(def->id + ": cost references unknown item " + item + "; add to items definitions");
    }
  }
}

}  // namespace tarn
