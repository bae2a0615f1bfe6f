#pragma once
// Asset collection BaseUiAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/font.hpp"
#include "core_game/asset_handles/collection.hpp"
#include "core_game/asset_handles/game_loading.hpp"

namespace tarn {

struct BaseUiAssets {
  tw::asset::Handle<tw::asset::Font> oxanium_regular;
  tw::asset::Handle<tw::asset::Font> oxanium_medium;
  tw::asset::Handle<tw::asset::Font> oxanium_bold;
  tw::asset::Handle<tw::asset::Font> iosevka_aile_medium;

  static auto fields() {
    using C = BaseUiAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::oxanium_regular, "fonts/Oxanium-Regular.ttf"),
        path_field(&C::oxanium_medium, "fonts/Oxanium-Medium.ttf"),
        path_field(&C::oxanium_bold, "fonts/Oxanium-Bold.ttf"),
        path_field(&C::iosevka_aile_medium, "fonts/IosevkaAile-Medium.ttf"),
    };
  }
  TARN_STATIC_COLLECTION(BaseUiAssets)
};

// The base UI's fonts with every game.
inline void add_base_ui_assets(tw::app::App& app) { add_game_collection<BaseUiAssets>(app); }

}  // namespace tarn
