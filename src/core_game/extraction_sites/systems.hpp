#pragma once
// The extraction-site markers: one entity per site, showing its ore's model one metre above the site's cell,
// with a convex collider on the marker layer that hand mining aims at.
#include <glm/vec3.hpp>

#include "core_game/extraction_sites/extraction_locations_plugin.hpp"
#include "core_game/item_logistics/items/item_type.hpp"
#include "ecs/ecs.hpp"

namespace tarn {

// Collision layer 2 holds the markers; they are hit by the layers in kExtractionMarkerFilters.
inline constexpr std::uint32_t kExtractionMarkerMembership = 0b0100;
inline constexpr std::uint32_t kExtractionMarkerFilters = 0b1001;

struct ExtractionSiteMarker {};

// The site a marker stands for.
struct ExtractionSiteMarkerData {
  glm::ivec3 grid_position{0};
  ItemType resource{};
  float cycle_time_secs = 0;
  friend bool operator==(const ExtractionSiteMarkerData&, const ExtractionSiteMarkerData&) = default;
};

// Where a site's marker stands: (x, y + 1, z).
glm::vec3 extraction_marker_position(const glm::ivec3& grid_position);

// System: spawns one marker per site of ExtractionLocations. A site whose ore has no marker model stops the
// program with "<ore>: extraction marker requested but not defined". Clears the extraction-markers flag of
// StageTwoActivities first and sets it once every marker is spawned.
void spawn_extraction_site_markers(tw::ecs::World& world);

}  // namespace tarn
