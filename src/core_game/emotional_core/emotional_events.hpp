#pragma once
// Game events the story layer counts into `Memories`, and the plug-in that counts them.
//
// Writers elsewhere send the messages (building placement: BuildingBuilt; machines, the core and hand mining:
// ItemProduced; mekframe crafting: MekframeBuilt; building panels: BuildingMenuOpened); this plug-in writes
// CameraSwitch on mode changes and BuildingPlacedOutsidePower for a power consumer that found no grid.
//
//   MessageWriter<BuildingMenuOpened> opened;  opened.write({BuildingType::Tier1Core});   // a panel opened
//
// The counting rules are pure functions over Memories; the handler systems only read messages and apply them.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "core_game/building_management/building_type.hpp"
#include "core_game/emotional_core/memories.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_type.hpp"

namespace tarn {

// A building's panel was opened.
struct BuildingMenuOpened {
  BuildingType building_type{};
};

// The camera mode changed.
enum class CameraSwitch : std::uint8_t { ToGlobal, FromGlobalToMekframe, BetweenMekframe };

// A newly placed power consumer belongs to no power grid.
struct BuildingPlacedOutsidePower {};

// The game mode most recently left (none before the first); classifies camera switches.
struct PreviousGameMode {
  std::optional<GameMode> mode;
};

// On a new power-consuming building until its grid membership has been judged once.
struct PendingOutsidePowerCheck {};

inline constexpr std::string_view kTier0MekframeType = "tier0_mekframe";

// Counting rules. A mirrored level-1 curve counts as a level-1 curve.
void count_building_built(Memories& m, BuildingType t);
void count_items_produced(Memories& m, ItemType item, std::uint64_t quantity);  // wraps at 2^64
// Stops the program on a kind other than "tier0_mekframe" (no writer sends one).
void count_mekframe_built(Memories& m, std::string_view mekframe_type);
// False for generators and base plates (nothing counted); stops the program on kinds whose panel is never
// reported.
bool count_building_menu_opened(Memories& m, BuildingType t);
void count_camera_switch(Memories& m, CameraSwitch s);

// The switch that entering `entered` after leaving `previous` makes, if any: Mekframe -> Global and
// Global -> Mekframe count; coming from loading or the in-game menu does not.
std::optional<CameraSwitch> camera_switch_on_enter(GameMode entered, std::optional<GameMode> previous);

// The six messages, PreviousGameMode, the counting handlers, the camera-switch tracking and the outside-power
// check (ordered after the power grid's consumer update so it sees the same frame's membership).
struct EmotionalEvents {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
