#pragma once
// Build mode's states and the ghost's orientation. Inside MekframeStates::Building the pilot either chooses
// (MekframeBase: the build menu is open) or places (PlaceBuilding with a kind: the ghost follows the aim).
#include <optional>
#include <string>

#include "core_game/building_management/building_type.hpp"
#include "core_game/building_management/model.hpp"

namespace tarn {

struct BuildingPlacementMode {
  std::optional<BuildingType> building;  // none: MekframeBase

  static BuildingPlacementMode mekframe_base() { return {}; }
  static BuildingPlacementMode place(BuildingType t) { return {t}; }
  bool is_base() const { return !building; }
  friend bool operator==(const BuildingPlacementMode&, const BuildingPlacementMode&) = default;
};
// "MekframeBase", "PlaceBuilding(Fabricator)".
std::string debug_string(const BuildingPlacementMode& m);

// The build menu's category tab, in tab order.
enum class MekframeBuildMenuState : std::uint8_t { Production, Extraction, Special, Logistics };

struct BuildingRotationState {
  bool mirrored = false;
  BuildingRotation rotation = BuildingRotation::Degrees0;
};

struct BuildingGhostRotated {};
struct BuildingGhostMirrorToggled {};

}  // namespace tarn
