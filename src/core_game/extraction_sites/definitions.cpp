/*
 * Checks the rules that the record types cannot express and panics at the first breach, locations
 * before markers. The registries are keyed by cell and by ore and filled with emplace, which would
 * silently keep the first of two duplicates.
 */
#include "core_game/extraction_sites/definitions.hpp"

#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "core_game/panic.hpp"

namespace tarn {

namespace {
std::string ivec3_text(const glm::ivec3& v) { return fmt::format("IVec3({}, {}, {})", v.x, v.y, v.z); }
}  // namespace

void validate_extraction_definitions(const ExtractionLocationsData& locations,
                                     const ExtractionMarkerDefinitions& markers) {
  std::set<std::tuple<int, int, int>> cells;
  for (const ExtractionLocation& loc : locations.locations) {
    // Written so that NaN fails too.
    if (!(loc.cycle_time_secs > 0.0f))
      panic("extraction_locations.ron: " + ivec3_text(loc.grid_position) + " has non-positive cycle_time_secs");
    // The level counts as part of the cell: (3, 0, 5) and (3, 1, 5) may both hold a site.
    if (!cells.emplace(loc.grid_position.x, loc.grid_position.y, loc.grid_position.z).second)
      panic("extraction_locations.ron: duplicate grid_position " + ivec3_text(loc.grid_position));
  }
  std::set<ItemType> ores;
  for (const ExtractionMarkerDefinition& m : markers.markers) {
    if (!ores.insert(m.resource).second)
      panic("extraction_markers.marker_defs.ron: duplicate marker for resource " +
            std::string(item_type_id(m.resource)));
  }
}

}  // namespace tarn
