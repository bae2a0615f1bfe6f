#pragma once
// Asset collection BuildingAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "core_game/asset_handles/collection.hpp"
#include "core_game/building_management/definitions.hpp"

namespace tarn {

// The definition records, under the names the collection uses.
using BuildingsData = ::tarn::BuildingsData;

struct BuildingAssets {
  tw::asset::Handle<BuildingsData> production;
  tw::asset::Handle<BuildingsData> extraction;
  tw::asset::Handle<BuildingsData> special;
  tw::asset::Handle<BuildingsData> logistics;

  static auto fields() {
    using C = BuildingAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::production, "core/definitions/production.buildings.ron"),
        path_field(&C::extraction, "core/definitions/extraction.buildings.ron"),
        path_field(&C::special, "core/definitions/special.buildings.ron"),
        path_field(&C::logistics, "core/definitions/logistics.buildings.ron"),
    };
  }
  TARN_STATIC_COLLECTION(BuildingAssets)
};

}  // namespace tarn
