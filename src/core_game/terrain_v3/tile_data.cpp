/*
 * Converts between world positions and tile coordinates, ignoring height, and labels the terrain
 * sources.
 */
#include "core_game/terrain_v3/tile_data.hpp"

#include <cmath>
#include <cstdlib>

#include "core_game/terrain_v3/config.hpp"

namespace tarn {

const char* terrain_source_label(TerrainSource s) {
  switch (s) {
    case TerrainSource::Generated1m8x8:
      return "1m";
    case TerrainSource::Generated2m8x8:
      return "2m";
    case TerrainSource::Generated4m8x8:
      return "4m";
    case TerrainSource::SmallTest1m:
      return "small-1m";
  }
  return "?";
}

// Floors before the cast, which alone truncates toward zero: z = -10 belongs to tile -1, not 0.
TileCoord tile_of(const glm::vec3& world) {
  return {static_cast<std::int32_t>(std::floor(world.x / kTileSize)),
          static_cast<std::int32_t>(std::floor(world.z / kTileSize))};
}

glm::vec3 tile_centre(TileCoord t) {
  return {kTileSize * float(t.x) + kTileSize * 0.5f, 0.0f, kTileSize * float(t.z) + kTileSize * 0.5f};
}

// Diagonal steps count as one: (0, 0) to (2, 1) is 2.
std::int32_t tile_distance(TileCoord a, TileCoord b) { return std::max(std::abs(a.x - b.x), std::abs(a.z - b.z)); }

}  // namespace tarn
