#pragma once
// Asset collection ExtractionLocationAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "core_game/asset_handles/collection.hpp"
#include "core_game/extraction_sites/definitions.hpp"

namespace tarn {

// The definition records, under the names the collection uses.
using ExtractionLocationsData = ::tarn::ExtractionLocationsData;
using ExtractionMarkerDefinitions = ::tarn::ExtractionMarkerDefinitions;

struct ExtractionLocationAssets {
  tw::asset::Handle<ExtractionLocationsData> locations;
  tw::asset::Handle<ExtractionMarkerDefinitions> markers;

  static auto fields() {
    using C = ExtractionLocationAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::locations, "core/definitions/extraction_locations.locations.ron"),
        path_field(&C::markers, "core/definitions/extraction_markers.marker_defs.ron"),
    };
  }
  TARN_STATIC_COLLECTION(ExtractionLocationAssets)
};

}  // namespace tarn
