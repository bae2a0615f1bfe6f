#pragma once
// The building the local player selected with the interact action, for the building panels and for the
// inventory grid's control-click. Both fields are set together and cleared together.
//
//   if (const auto& s = world.resource<SelectedBuilding>(); s.entity) read(*s.entity);
#include <optional>

#include "core_game/building_management/definitions.hpp"
#include "ecs/entity.hpp"

namespace tarn {

struct SelectedBuilding {
  std::optional<BuildingDefinition> definition;
  std::optional<tw::ecs::Entity> entity;
  void clear() {
    definition.reset();
    entity.reset();
  }
};

}  // namespace tarn
