#pragma once
// The buildings plug-in: the definition loader, resources, messages, the server handlers of the client
// requests, the simulation systems with their run conditions, and the new world's tier-1 core.
#include "app/app.hpp"
#include "core_game/building_management/permissions.hpp"
#include "core_game/building_management/placement.hpp"
#include "core_game/building_management/production.hpp"
#include "core_game/building_management/spawn.hpp"
#include "core_game/building_management/tier1_core.hpp"
#include "core_game/game_modes.hpp"

namespace tarn {

// GameState Game and GameMode not Loading.
tw::app::Condition in_game_not_loading();

// Fixed placement of the tier-1 core.
inline constexpr int kCoreCellX = 256, kCoreCellY = 2, kCoreCellZ = 256;

// The new world's tier-1 core, which the game set-up spawns: anchor (256, 2, 256), the footprint centre as its
// position, rotation 0, no support platforms, not player placed. Without a tier1_core definition the error's
// kind is DefinitionNotFound.
BuildingSpawnResult spawn_new_world_tier1_core(tw::ecs::World& world);

// On entering LoadingTracker Loaded: the registry from the loaded definition files, with its asset handles
// when the canonical model registry exists.
void populate_building_registry_from_assets(tw::ecs::World& world);

// The buildings' assets: the BuildingAssets collection with every game and the typed definition loader.
void add_building_assets(tw::app::App& app);

// Registers the placement and deletion messages and their server observers (also used by tests that build
// their own app). Adds the replication plug-in when nothing has yet.
void add_building_client_messages(tw::app::App& app);

struct BuildingManagement {
  void build(tw::app::App& app);
};

}  // namespace tarn
