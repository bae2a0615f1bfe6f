#pragma once
// The building definition files as assets: their loader.
#include "asset/server.hpp"
#include "core_game/building_management/building_assets.hpp"
#include "core_game/building_management/definitions.hpp"

namespace tarn {

// Registers the typed RON loader of "buildings.ron", replacing the loading state's stand-in.
void register_building_definition_loader(const tw::asset::AssetServer& server);

}  // namespace tarn
