#pragma once
// Asset collection BuildingPlacementAudioAssets: loaded by the game's loading state, a resource once all its files are
// in.
#include <vector>

#include "asset/audio.hpp"
#include "core_game/asset_handles/collection.hpp"

namespace tarn {

struct BuildingPlacementAudioAssets {
  tw::asset::Handle<tw::asset::AudioClip> rotate_sound;
  tw::asset::Handle<tw::asset::AudioClip> build_sound;

  static auto fields() {
    using C = BuildingPlacementAudioAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::rotate_sound, "core/audio/menu/SD_TW_rotateWoosh.ogg"),
        path_field(&C::build_sound, "core/audio/menu/SD_TW_build.ogg"),
    };
  }
  TARN_STATIC_COLLECTION(BuildingPlacementAudioAssets)
};

}  // namespace tarn
