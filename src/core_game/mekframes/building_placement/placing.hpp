#pragma once
// Placing: on the place action the evaluated piece (or the whole drag) goes to the server as one
// PlaceBuildingMessage per piece, with the camera shake request; the server places and pays. Also the sounds
// around placing and the forced power view while a power-network building is chosen.
#include <optional>

#include "app/app.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

enum class PlacementShake : std::uint8_t { None, Weak, Strong };
// Production shakes weakly, Extraction strongly, Logistics and Special not at all.
PlacementShake placement_shake_kind(const BuildingRegistry& registry, BuildingType building);

// The messages of a release: one per piece, in path order.
std::vector<PlaceBuildingMessage> placement_messages(tw::ecs::Entity mekframe, const std::vector<DragPiece>& pieces);

// Whether the place action went down while placing was possible. Only such a press's release places: the
// click that chose the building in the menu, held past the closed pop-up's grace, places nothing.
struct PlacementPress {
  bool armed = false;
};

void place_building(tw::ecs::World& world);
void sync_placement_visualization(tw::ecs::World& world);

// The build, rotate and mirror sounds, once BuildingPlacementAudioAssets is loaded.
struct BuildingPlacementAudioPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
