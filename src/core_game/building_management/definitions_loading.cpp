#include "core_game/building_management/definitions_loading.hpp"

#include <string>

#include "asset/text_loaders.hpp"

namespace tarn {

void register_building_definition_loader(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::RonLoader<BuildingsData>>(std::string("buildings.ron"));
}

BuildingDefinitionIndex collect_loaded_building_definitions(const tw::asset::AssetServer& server,
                                                            const BuildingAssets& assets) {
  // The collection's field order is the collection order of the files.
  return collect_building_definitions({server.get(assets.production), server.get(assets.extraction),
                                       server.get(assets.special), server.get(assets.logistics)});
}

}  // namespace tarn
