#pragma once
// The terrain image sets. TerrainGenAssetsSmall1m (the shipped one) is an asset collection: loaded by the
// game's loading state, a resource once all its files are in. The three 8 x 8 sets are optional resources
// that no shipped configuration loads; the handle of tile (x, z) is entry 8x + z of each table.
#include <optional>
#include <vector>

#include "asset/image.hpp"
#include "core_game/asset_handles/collection.hpp"

namespace tarn {

struct TerrainGenAssetsSmall1m {
  tw::asset::Handle<tw::asset::Image> colormap;
  tw::asset::Handle<tw::asset::Image> normal_map;
  tw::asset::Handle<tw::asset::Image> height_map;

  static auto fields() {
    using C = TerrainGenAssetsSmall1m;
    using namespace tarn;
    return std::tuple{
        path_field(&C::colormap, "core/terrain/gen_terrain_small/1m/test_Colormap_0_0.png"),
        path_field(&C::normal_map, "core/terrain/gen_terrain_small/1m/test_Normal Map_0_0.png"),
        path_field(&C::height_map, "core/terrain/gen_terrain_small/1m/test_Height Map_512x512_0_0.hdr"),
    };
  }
  TARN_STATIC_COLLECTION(TerrainGenAssetsSmall1m)
};

// An 8 x 8 grid of tiles (x, z in 0 .. 7).
struct TerrainGenAssets8x8 {
  std::vector<tw::asset::Handle<tw::asset::Image>> colormaps;    // 64
  std::vector<tw::asset::Handle<tw::asset::Image>> height_maps;  // 64
  std::vector<tw::asset::Handle<tw::asset::Image>> normal_maps;  // 64

  // Entry 8x + z of a table; none outside 0 .. 7 or past the table.
  static std::optional<tw::asset::Handle<tw::asset::Image>> entry(
      const std::vector<tw::asset::Handle<tw::asset::Image>>& table, int x, int z) {
    if (x < 0 || x > 7 || z < 0 || z > 7) return std::nullopt;
    const std::size_t i = std::size_t(8 * x + z);
    if (i >= table.size()) return std::nullopt;
    return table[i];
  }
};
struct TerrainGenAssets1m8x8 : TerrainGenAssets8x8 {};
struct TerrainGenAssets2m8x8 : TerrainGenAssets8x8 {};
struct TerrainGenAssets4m8x8 : TerrainGenAssets8x8 {};

}  // namespace tarn
