/*
 * Converts building kinds to and from ordinals, ids and names, leaving the lookups to the enum
 * helpers in tw::serial.
 */
#include "core_game/building_management/building_type.hpp"

#include <string>

#include "core_game/panic.hpp"
#include "serial/enum_ids.hpp"

namespace tarn {

// Adding a kind to the enum list without raising kBuildingTypeCount from 23 stops the build here.
static_assert(tw::serial::enum_count<BuildingType> == kBuildingTypeCount);

std::optional<BuildingType> building_type_from_ordinal(std::size_t ordinal) {
  return tw::serial::enum_from_ordinal<BuildingType>(ordinal);
}

std::string_view building_type_id(BuildingType t) { return tw::serial::enum_id(t, "<invalid building>"); }

std::string_view building_type_name(BuildingType t) { return tw::serial::enum_name(t, "<invalid building>"); }

std::optional<BuildingType> try_building_type_from_id(std::string_view id) {
  return tw::serial::try_enum_from_id<BuildingType>(id);
}

// Use try_building_type_from_id where an unknown id must be survivable.
BuildingType building_type_from_id(std::string_view id) {
  if (auto t = try_building_type_from_id(id)) return *t;
  panic("Unknown building ID: " + std::string(id));
}

}  // namespace tarn
