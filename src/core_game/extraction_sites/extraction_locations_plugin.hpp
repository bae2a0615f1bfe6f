#pragma once
// The extraction-site feature: reads the two definition files into the sites and their marker models and
// spawns a marker per site on entering stage-two loading.
#include <map>
#include <optional>
#include <tuple>

#include "app/app.hpp"
#include "asset/gltf.hpp"
#include "asset/server.hpp"
#include "core_game/extraction_sites/extraction_location_assets.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "ecs/system.hpp"

namespace tarn {

// Registers the typed RON loaders of "locations.ron" and "marker_defs.ron", replacing the untyped ones.
void register_extraction_loaders(const tw::asset::AssetServer& server);

// The extraction sites' assets: the ExtractionLocationAssets collection with every game and the typed loaders.
void add_extraction_assets(tw::app::App& app);

struct ExtractionSite {
  ItemType resource{};
  float cycle_time_secs = 0;
  friend bool operator==(const ExtractionSite&, const ExtractionSite&) = default;
};

// Resource: every extraction site by grid cell.
struct ExtractionLocations {
  std::map<std::tuple<int, int, int>, ExtractionSite> sites;
  const ExtractionSite* site_at(const glm::ivec3& cell) const {
    auto it = sites.find({cell.x, cell.y, cell.z});
    return it == sites.end() ? nullptr : &it->second;
  }
};

// Resource: the model that marks the sites of each ore.
struct ExtractionMarkers {
  std::map<ItemType, tw::asset::Handle<tw::asset::GltfScene>> scenes;
};

// System: builds ExtractionLocations and ExtractionMarkers from the loaded records (loading each marker
// model). A record that is not loaded stops the program with "<file>: asset handle resolved but asset not
// loaded"; the content rules stop it with validate_extraction_definitions' messages. Clears the
// extraction-locations flag of StageTwoActivities first and sets it once both resources stand.
void prepare_extraction_locations(tw::ecs::World& world);

// Registers the loaders (when the asset server exists; add it after the asset plug-in), then, each time a
// game enters GameMode StageTwoLoading, prepares the sites and spawns their markers, in this order.
struct ExtractionLocationsPlugin {
  void build(tw::app::App& app);
};

}  // namespace tarn
