#pragma once
// Asset collection MekframeModeUiAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/image.hpp"
#include "core_game/asset_handles/collection.hpp"
#include "core_game/asset_handles/game_loading.hpp"

namespace tarn {

struct MekframeModeUiAssets {
  tw::asset::Handle<tw::asset::Image> crosshair;

  static auto fields() {
    using C = MekframeModeUiAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::crosshair, "core/mekframes/mekframe_mode_ui/crosshair.ktx2"),
    };
  }
  TARN_STATIC_COLLECTION(MekframeModeUiAssets)
};

// The mekframe mode UI's assets with every game.
inline void add_mekframe_mode_ui_assets(tw::app::App& app) { add_game_collection<MekframeModeUiAssets>(app); }

}  // namespace tarn
