#pragma once
// The building definition files as assets: their loader and the collection step over the loaded records.
#include "asset/server.hpp"
#include "core_game/building_management/building_assets.hpp"
#include "core_game/building_management/definitions.hpp"

namespace tarn {

// Registers the typed RON loader of "buildings.ron", replacing the loading state's stand-in.
void register_building_definition_loader(const tw::asset::AssetServer& server);

// collect_building_definitions over the four records the collection's handles point at (a file not loaded
// stops the program naming it).
BuildingDefinitionIndex collect_loaded_building_definitions(const tw::asset::AssetServer& server,
                                                            const BuildingAssets& assets);

}  // namespace tarn
