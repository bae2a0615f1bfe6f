#include "core_game/building_management/building_type.hpp"

#include <string>

#include "core_game/panic.hpp"

namespace tarn {

namespace {
constexpr auto& kDesc = tw::serial::desc_v<BuildingType>;
static_assert(kDesc.variant_count == kBuildingTypeCount);
}  // namespace

std::optional<BuildingType> building_type_from_ordinal(std::size_t ordinal) {
  if (ordinal >= kBuildingTypeCount) return std::nullopt;
  return kDesc.variants[ordinal].value;
}

std::string_view building_type_id(BuildingType t) {
  const std::size_t i = kDesc.index_of(t);
  return i < kBuildingTypeCount ? kDesc.variants[i].serialized : std::string_view{"<invalid building>"};
}

std::string_view building_type_name(BuildingType t) {
  const std::size_t i = kDesc.index_of(t);
  return i < kBuildingTypeCount ? kDesc.variants[i].name : std::string_view{"<invalid building>"};
}

std::optional<BuildingType> try_building_type_from_id(std::string_view id) {
  const std::size_t i = tw::serial::variant_index(kDesc, id.data(), id.size());
  if (i >= kBuildingTypeCount) return std::nullopt;
  return kDesc.variants[i].value;
}

BuildingType building_type_from_id(std::string_view id) {
  if (auto t = try_building_type_from_id(id)) return *t;
  panic("Unknown building ID: " + std::string(id));
}

}  // namespace tarn
