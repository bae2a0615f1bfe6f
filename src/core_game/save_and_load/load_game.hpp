#pragma once
// Loading a save into a game being set up. The menu asks for it; the rest happens in stage two:
//
//   request_save_load({pending, next_game_state, cmd}, path);  // or std::nullopt for the newest save
//
// Once the new game's set-up has reported (stage_two.hpp), GameSaveIO enters Loading for one frame and
// load_game (stage one) reads the file, clears the set-up's buildings and mekframes and applies at once what it
// can: permissions, mekframes, terrain changes, camera, story state and music. It queues the buildings and belt
// chains for stage two: spawn_pending_loaded_buildings spawns every saved building in the next frame, and
// apply_pending_segment_restores refills the segments the logistics layer rebuilt from them.
//
// A save that cannot be read or contradicts itself, whose belt chains cannot be rebuilt, or that stands a
// building over a gap in the ground, ends the load: the error is logged and the game goes back to the main menu,
// which shows it with the file's path, with nothing half-loaded left behind (the game's clean-up runs on leaving
// it). Any other failure of one building, of the mekframes or of the terrain changes is logged and the load goes
// on; a mekframe whose items do not all fit comes back with what fits, the rest
// logged, and a save without the tier-1 core gets a new one at the core's anchor.
//
// The rules are pure functions over records and registries, so each reads as a table in the tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core_game/building_management/building_registry.hpp"
#include "core_game/emotional_core/trigger_runtime.hpp"
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/item_logistics/items/item_registry.hpp"
#include "core_game/save_and_load/schema/v1.hpp"
#include "core_game/terrain_v3/tile_data.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// The save the player picked on the load-game screen; without it the newest save is loaded.
struct SelectedSaveToLoad {
  std::filesystem::path path;
};

// The saved buildings, between stage one and the stage-two frame that spawns them.
struct PendingLoadedBuildings {
  std::optional<std::vector<BuildingSaveData>> buildings;
};

// The saved belt chains, until the rebuilt segments exist and take their items back.
struct PendingSegmentRestores {
  std::vector<SegmentSaveData> segments;
};

// The file the running load reads, from the moment load_game picks it to the end of the game.
struct SaveBeingLoaded {
  std::optional<std::filesystem::path> path;
};

// Why the last load was given up; the main menu shows it until the player confirms it.
struct LoadFailed {
  std::string reason;
};

// A load that cannot go on: the error in the log and, with the file of SaveBeingLoaded on a line of its own, in
// LoadFailed, and back to the main menu (whose exit from the game clears whatever the set-up built).
void abandon_load(tw::ecs::World& world, const std::string& message);
// The notice's text: the error, then the save it came from (when one was picked).
std::string load_failed_reason(const std::string& message, const std::optional<std::filesystem::path>& save);

// What a request to load a save sets: the load flag, the next game state, and (through the commands) the save.
struct SaveLoadRequestTargets {
  PendingSaveLoadRequest& pending;
  tw::app::NextState<GameState>& game;
  tw::ecs::Commands& cmd;
};
// Asks for `save` (the newest when absent) to be loaded into a new game, and starts that game; every menu that
// loads a save calls this.
void request_save_load(SaveLoadRequestTargets targets, std::optional<std::filesystem::path> save);

// ---- rules

// Every field as saved, the mekframes half a metre higher (the older layout stood them on their feet).
SaveVersion1 migrate_save_version0(SaveVersion0 payload);
// The payload of either version, converted to the current one.
SavePayload current_payload(SaveVersion version);

// The grid anchor of a saved building: its footprint origin recomputed from the saved centre; the tier-1 core
// always stands at (256, 2, 256).
glm::ivec3 saved_building_anchor(const BuildingDefinition& def, const BuildingSaveData& saved);

// Gives every saved mining machine without an ExtractionSiteAssignment the one its footprint's sites imply.
// An error names the first machine that cannot be completed.
std::optional<std::string> complete_mining_machines(std::vector<BuildingSaveData>& buildings,
                                                    const BuildingRegistry& registry,
                                                    const ExtractionLocations& locations);

// A saved cycle as the component and its running timer, or the damaged-save text (`id`: the definition's id).
struct RestoredCycle {
  BuildingCycle cycle;
  tw::app::Timer timer;
};
std::variant<RestoredCycle, std::string> restore_building_cycle(const BuildingCycle& saved, std::string_view id);

// A fresh 16-slot inventory holding what fits of the saved stacks (topping up same-kind slots first, then empty
// ones), with "Mekframe {}: insufficient inventory capacity to load items ({} {} leftover)" for each stack that
// did not fit whole; or "Missing item definition for {}".
struct LoadedInventory {
  Inventory inventory;
  std::vector<std::string> left_out;
};
std::variant<LoadedInventory, std::string> mekframe_inventory_from_stacks(std::uint64_t id,
                                                                          const std::vector<ItemStack>& stacks,
                                                                          const ItemRegistry& registry);

// Marks the saved decorations removed, or names the first saved tile the library lacks.
std::optional<std::string> load_terrain_diff(TerrainLibrary& library, const TerrainDiff& diff);

// The checks a save must pass before anything is applied, or the damaged-save text.
std::optional<std::string> damaged_save_problem(const SavePayload& payload, const BuildingRegistry& registry);

// ---- systems

// Stage one: runs on entering GameSaveIO::Loading.
void load_game(tw::ecs::World& world);
// Stage two: every saved building, once the terrain stands; sets the buildings-restored flag.
void spawn_pending_loaded_buildings(tw::ecs::World& world);
// Stage two: the saved items back on the rebuilt segments; sets the segments-restored flag.
void apply_pending_segment_restores(tw::ecs::World& world);

}  // namespace tarn
