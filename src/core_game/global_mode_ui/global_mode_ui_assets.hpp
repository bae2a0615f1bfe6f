#pragma once
// Asset collection GlobalModeUiAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/image.hpp"
#include "core_game/asset_handles/collection.hpp"
#include "core_game/asset_handles/game_loading.hpp"

namespace tarn {

struct GlobalModeUiAssets {
  tw::asset::Handle<tw::asset::Image> crosshair;

  static auto fields() {
    using C = GlobalModeUiAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::crosshair, "core/global_mode_ui/crosshair.ktx2"),
    };
  }
  TARN_STATIC_COLLECTION(GlobalModeUiAssets)
};

// The overview mode's UI images with every game.
inline void add_global_mode_ui_assets(tw::app::App& app) { add_game_collection<GlobalModeUiAssets>(app); }

}  // namespace tarn
