#pragma once
// What an extractor placed on an extraction site runs.
#include "core_game/item_logistics/items/item_type.hpp"
#include "core_game/production/given_recipe.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct ExtractionSiteAssignment {
  ItemType resource{};
  GivenRecipe recipe_id{};
  float cycle_time_secs = 0;  // the site's, not the recipe's
  friend bool operator==(const ExtractionSiteAssignment&, const ExtractionSiteAssignment&) = default;
};
TW_RECORD(ExtractionSiteAssignment, resource, recipe_id, cycle_time_secs)

}  // namespace tarn
