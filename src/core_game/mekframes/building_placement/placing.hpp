#pragma once
// Placing: on the place action the evaluated piece (or the whole drag) goes to the server as one
// PlaceBuildingMessage per piece, with the camera shake request; the server places and pays. Also the sounds
// around placing and the forced power view while a power-network building is chosen.
#include <optional>

#include "app/app.hpp"
#include "core_game/building_management/building_registry.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/global_view_modes/view_modes.hpp"
#include "core_game/mekframes/building_placement/belt_drag.hpp"
#include "core_game/mekframes/building_placement/evaluation.hpp"
#include "core_game/mekframes/camera_shake.hpp"
#include "core_game/mekframes/input_actions.hpp"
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

// The active mekframe and its inventory, for the sender and the payment of a placement.
using PilotPurses = tw::ecs::Query<tw::ecs::Entity, const MekframeInventory&, tw::ecs::With<ActiveMekFrame>>;

void place_building(MekframeActions in, PlacementView view, std::optional<tw::ecs::Res<InputOverrideState>> overrides,
                    tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                    tw::ecs::Res<BuildingRotationState> rotation, PilotPurses pilots,
                    tw::ecs::ResMut<BeltDragState> drag, tw::ecs::ResMut<PlacementPress> press,
                    tw::ecs::MessageWriter<PlaceBuildingMessage> places,
                    tw::ecs::MessageWriter<MekframePlacementShakeRequested> shakes);
void sync_placement_visualization(tw::ecs::Res<tw::app::State<BuildingPlacementMode>> mode,
                                  std::optional<tw::ecs::Res<BuildingRegistry>> registry,
                                  tw::ecs::ResMut<PlacementVisualizationState> state);

// The build, rotate and mirror sounds, once BuildingPlacementAudioAssets is loaded.
struct BuildingPlacementAudioPlugin {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
