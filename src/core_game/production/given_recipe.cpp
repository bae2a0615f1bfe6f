#include "core_game/production/given_recipe.hpp"

#include "core_game/production/process_kind.hpp"

namespace tarn {

namespace {
constexpr auto& kRecipes = tw::serial::desc_v<GivenRecipe>;
constexpr auto& kKinds = tw::serial::desc_v<ProcessKind>;
static_assert(kRecipes.variant_count == kGivenRecipeCount);
static_assert(kKinds.variant_count == kProcessKindCount);

template <class D>
auto from_ordinal(const D& d, std::size_t ordinal) -> std::optional<decltype(d.variants[0].value)> {
  if (ordinal >= D::variant_count) return std::nullopt;
  return d.variants[ordinal].value;
}

template <class D>
auto from_serialized(const D& d, std::string_view s) -> std::optional<decltype(d.variants[0].value)> {
  const std::size_t i = tw::serial::variant_index(d, s.data(), s.size());
  if (i >= D::variant_count) return std::nullopt;
  return d.variants[i].value;
}
}  // namespace

std::optional<GivenRecipe> given_recipe_from_ordinal(std::size_t ordinal) { return from_ordinal(kRecipes, ordinal); }

std::string_view given_recipe_id(GivenRecipe r) {
  const std::size_t i = kRecipes.index_of(r);
  return i < kGivenRecipeCount ? kRecipes.variants[i].serialized : std::string_view{"<invalid recipe>"};
}

std::string_view given_recipe_display_name(GivenRecipe r) {
  const std::size_t i = kRecipes.index_of(r);
  return i < kGivenRecipeCount ? kRecipes.variants[i].name : std::string_view{"<invalid recipe>"};
}

std::optional<GivenRecipe> given_recipe_from_id(std::string_view id) { return from_serialized(kRecipes, id); }

std::optional<ProcessKind> process_kind_from_ordinal(std::size_t ordinal) { return from_ordinal(kKinds, ordinal); }

std::string_view process_kind_name(ProcessKind k) {
  const std::size_t i = kKinds.index_of(k);
  return i < kProcessKindCount ? kKinds.variants[i].name : std::string_view{"<invalid process kind>"};
}

std::optional<ProcessKind> process_kind_from_name(std::string_view name) { return from_serialized(kKinds, name); }

}  // namespace tarn
