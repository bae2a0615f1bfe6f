/*
 * Converts recipes and process kinds between enum value, ordinal and text by forwarding to the
 * shared enum helpers, so the names live only in the macros beside each enum.
 */
#include "core_game/production/given_recipe.hpp"

#include "core_game/production/process_kind.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

// Stops the build when an enum's registered entries and its hand-written count constant disagree.
static_assert(tw::serial::enum_count<GivenRecipe> == kGivenRecipeCount);
static_assert(tw::serial::enum_count<ProcessKind> == kProcessKindCount);

std::optional<GivenRecipe> given_recipe_from_ordinal(std::size_t ordinal) {
  return tw::serial::enum_from_ordinal<GivenRecipe>(ordinal);
}

std::string_view given_recipe_id(GivenRecipe r) { return tw::serial::enum_id(r, "<invalid recipe>"); }

std::string_view given_recipe_display_name(GivenRecipe r) { return tw::serial::enum_name(r, "<invalid recipe>"); }

std::optional<GivenRecipe> try_given_recipe_from_id(std::string_view id) {
  return tw::serial::try_enum_from_id<GivenRecipe>(id);
}

std::optional<ProcessKind> process_kind_from_ordinal(std::size_t ordinal) {
  return tw::serial::enum_from_ordinal<ProcessKind>(ordinal);
}

std::string_view process_kind_name(ProcessKind k) { return tw::serial::enum_name(k, "<invalid process kind>"); }

// ProcessKind is declared without renamed ids, so looking up by id here matches the variant name.
std::optional<ProcessKind> try_process_kind_from_name(std::string_view name) {
  return tw::serial::try_enum_from_id<ProcessKind>(name);
}

}  // namespace tarn
