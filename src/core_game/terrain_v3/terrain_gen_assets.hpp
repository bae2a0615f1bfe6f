#pragma once
// Asset collection TerrainGenAssetsSmall1m: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/image.hpp"
#include "core_game/asset_handles/collection.hpp"

namespace tarn::core_game::terrain_v3::terrain_gen_assets {

struct TerrainGenAssetsSmall1m {
  tw::asset::Handle<tw::asset::Image> colormap;
  tw::asset::Handle<tw::asset::Image> normal_map;
  tw::asset::Handle<tw::asset::Image> height_map;

  static auto fields() {
    using C = TerrainGenAssetsSmall1m;
    using namespace ::tarn::core_game::asset_handles;
    return std::tuple{
        path_field(&C::colormap, "core/terrain/gen_terrain_small/1m/test_Colormap_0_0.png"),
        path_field(&C::normal_map, "core/terrain/gen_terrain_small/1m/test_Normal Map_0_0.png"),
        path_field(&C::height_map, "core/terrain/gen_terrain_small/1m/test_Height Map_512x512_0_0.hdr"),
    };
  }
  TARN_STATIC_COLLECTION(TerrainGenAssetsSmall1m)
};

}  // namespace tarn::core_game::terrain_v3::terrain_gen_assets
