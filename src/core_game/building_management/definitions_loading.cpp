/*
 * Binds the name "buildings.ron" on the given asset server to a RON loader that yields
 * BuildingsData.
 */
#include "core_game/building_management/definitions_loading.hpp"

#include <string>

#include "asset/text_loaders.hpp"

namespace tarn {

void register_building_definition_loader(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::RonLoader<BuildingsData>>(std::string("buildings.ron"));
}

}  // namespace tarn
