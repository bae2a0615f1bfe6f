#pragma once
// Asset collection MusicAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/audio.hpp"
#include "core_game/asset_handles/collection.hpp"

namespace tarn {

struct MusicAssets {
  tw::asset::Handle<tw::asset::AudioClip> music;
  tw::asset::Handle<tw::asset::AudioClip> wind;

  static auto fields() {
    using C = MusicAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::music, "core/audio/music/tarnwright_tier_1.ogg"),
        path_field(&C::wind, "core/audio/ambient/SD_TW_wind.ogg"),
    };
  }
  TARN_STATIC_COLLECTION(MusicAssets)
};

}  // namespace tarn
