#pragma once
// Records of the extraction-site files: where the sites are, which ore each yields and how fast, and which
// model marks the sites of each ore.
#include <array>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "core_game/item_logistics/items/item_type.hpp"
#include "serial/glm.hpp"
#include "serial/schema.hpp"

namespace tarn {

struct ExtractionLocation {
  glm::ivec3 grid_position{0};  // y is the vertical level
  ItemType resource{};
  float cycle_time_secs = 0;  // replaces the extraction recipe's cycle for an extractor on this site
  friend bool operator==(const ExtractionLocation&, const ExtractionLocation&) = default;
};
TW_RECORD(ExtractionLocation, grid_position, resource, cycle_time_secs)

// File ending "locations.ron".
struct ExtractionLocationsData {
  std::vector<ExtractionLocation> locations;
  friend bool operator==(const ExtractionLocationsData&, const ExtractionLocationsData&) = default;
};
TW_RECORD(ExtractionLocationsData, locations)

// The shipped file also gives each marker a `collider`; it is no field of the record and is skipped.
struct ExtractionMarkerDefinition {
  ItemType resource{};
  std::string scene_path;
  std::array<float, 3> translation_offset{};  // read and checked, not applied
  friend bool operator==(const ExtractionMarkerDefinition&, const ExtractionMarkerDefinition&) = default;
};
TW_RECORD(ExtractionMarkerDefinition, resource, scene_path, translation_offset)

// File ending "marker_defs.ron".
struct ExtractionMarkerDefinitions {
  std::vector<ExtractionMarkerDefinition> markers;
  friend bool operator==(const ExtractionMarkerDefinitions&, const ExtractionMarkerDefinitions&) = default;
};
TW_RECORD(ExtractionMarkerDefinitions, markers)

inline constexpr const char* kExtractionLocationsPath = "core/definitions/extraction_locations.locations.ron";
inline constexpr const char* kExtractionMarkersPath = "core/definitions/extraction_markers.marker_defs.ron";

// What the extraction-site registry requires beyond reading; stops the program on a non-positive cycle
// time, two locations on one cell or two markers for one ore.
void validate_extraction_definitions(const ExtractionLocationsData& locations,
                                     const ExtractionMarkerDefinitions& markers);

}  // namespace tarn
