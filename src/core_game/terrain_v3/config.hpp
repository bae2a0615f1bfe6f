#pragma once
// The terrain's fixed configuration: which tiles exist, their levels of detail, where each LOD's images come
// from and the height range a height sample spans. Inserted once by the terrain plug-in; read only by the
// library build.
//
//   const TerrainRuntimeConfig& c = world.resource<TerrainRuntimeConfig>();
//   for (const TerrainLodConfig& lod : c.lods) ...
#include <cstdint>
#include <vector>

namespace tarn {

// Edge length of one terrain tile in metres; tile (x, z) covers [512x, 512x + 512) x [512z, 512z + 512).
inline constexpr float kTileSize = 512.0f;

// Which terrain asset set supplies a LOD's tile images.
enum class TerrainSource : std::uint8_t { Generated1m8x8, Generated2m8x8, Generated4m8x8, SmallTest1m };

// "1m", "2m", "4m" or "small-1m": the set's name in messages.
const char* terrain_source_label(TerrainSource s);

struct TerrainLodConfig {
  float meters_per_pixel = 1.0f;     // of the LOD's colour map; must equal 512 / colour-map width
  std::uint32_t subdivisions = 512;  // of the tile plane per axis
  TerrainSource source = TerrainSource::SmallTest1m;
};

// Resource. LOD 0 is shown on the camera's own tile, higher indices farther out.
struct TerrainRuntimeConfig {
  std::vector<TerrainLodConfig> lods{TerrainLodConfig{}};
  std::int32_t tiles_x = 1;  // tiles are built for x = 0 .. tiles_x - 1
  std::int32_t tiles_z = 1;
  float min_height = 2.0f;   // world height of a height sample of 0.0
  float max_height = 34.0f;  // world height of a height sample of 1.0
};

}  // namespace tarn
