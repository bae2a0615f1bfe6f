/*
 * Turns the two loaded definition files into lookup resources on entering
 * GameMode::StageTwoLoading, then has the markers spawned from them. Data runs from the asset
 * handles through validation into ExtractionLocations, keyed by cell, and ExtractionMarkers, keyed
 * by ore. StageTwoActivities carries the progress flags.
 */
#include "core_game/extraction_sites/extraction_locations_plugin.hpp"

#include <string>

#include "app/state.hpp"
#include "asset/text_loaders.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/extraction_sites/definitions.hpp"
#include "core_game/extraction_sites/systems.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/panic.hpp"

namespace tarn {

void register_extraction_loaders(const tw::asset::AssetServer& server) {
  server.register_loader<tw::asset::RonLoader<ExtractionLocationsData>>(std::string("locations.ron"));
  server.register_loader<tw::asset::RonLoader<ExtractionMarkerDefinitions>>(std::string("marker_defs.ron"));
}

void add_extraction_assets(tw::app::App& app) {
  add_game_collection<ExtractionLocationAssets>(app);
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>()) register_extraction_loaders(*server);
}

void prepare_extraction_locations(tw::ecs::World& world) {
  // The flag may still be set from an earlier game, so it is cleared before any work. Without the
  // resource the preparation runs all the same, just unreported.
  if (auto* acts = world.get_resource_mut<StageTwoActivities>())
    acts->set(StageTwoActivities::ExtractionLocationsReady, false);
  const auto& server = world.resource<tw::asset::AssetServer>();
  const auto* assets = world.get_resource<ExtractionLocationAssets>();
  // A missing collection and a record that is not loaded both end as null here, and so meet the
  // same panic below.
  const ExtractionLocationsData* locations = assets ? server.get(assets->locations) : nullptr;
  const ExtractionMarkerDefinitions* markers = assets ? server.get(assets->markers) : nullptr;
  if (!locations) panic("extraction_locations.locations.ron: asset handle resolved but asset not loaded");
  if (!markers) panic("extraction_markers.marker_defs.ron: asset handle resolved but asset not loaded");
  // Must precede the loops below, whose emplace calls rely on unique keys to drop nothing.
  validate_extraction_definitions(*locations, *markers);

  ExtractionLocations sites;
  for (const ExtractionLocation& loc : locations->locations)
    sites.sites.emplace(std::tuple{loc.grid_position.x, loc.grid_position.y, loc.grid_position.z},
                        ExtractionSite{loc.resource, loc.cycle_time_secs});
  ExtractionMarkers marker_scenes;
  // Loads a model for every defined marker, even for an ore that no site yields. Only the handle
  // is kept here; nothing waits for the model.
  for (const ExtractionMarkerDefinition& m : markers->markers)
    marker_scenes.scenes.emplace(m.resource, server.load<tw::asset::GltfScene>(m.scene_path));
  world.insert_resource(std::move(sites));
  world.insert_resource(std::move(marker_scenes));
  if (auto* acts = world.get_resource_mut<StageTwoActivities>())
    acts->set(StageTwoActivities::ExtractionLocationsReady);
}

void ExtractionLocationsPlugin::build(tw::app::App& app) {
  add_extraction_assets(app);
  app.init_resource<StageTwoActivities>();
  // The markers read the registries the first system inserts.
  app.add_systems(tw::app::OnEnter(GameMode::StageTwoLoading),
                  tw::app::systems(prepare_extraction_locations, spawn_extraction_site_markers).chain());
}

}  // namespace tarn
