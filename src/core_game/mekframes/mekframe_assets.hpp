#pragma once
// Asset collection MekframeAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "asset/audio.hpp"
#include "asset/image.hpp"
#include "core_game/asset_handles/collection.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/mekframes/building_placement/audio_assets.hpp"

namespace tarn {

struct MekframeAssets {
  tw::asset::Handle<tw::asset::Image> icon;
  tw::asset::Handle<tw::asset::AudioClip> walk_sound;
  tw::asset::Handle<tw::asset::AudioClip> hand_mining_sound;

  static auto fields() {
    using C = MekframeAssets;
    using namespace tarn;
    return std::tuple{
        path_field(&C::icon, "core/mekframes/tier0_mekframe/Mekframe_01_icon.ktx2"),
        path_field(&C::walk_sound, "core/audio/mekframes/SD_TW_MekframeWalk_quieter.ogg"),
        path_field(&C::hand_mining_sound, "core/audio/mekframes/SD_TW_Handmining.ogg"),
    };
  }
  TARN_STATIC_COLLECTION(MekframeAssets)
};

// The mekframes' assets with every game: the mekframe's own and the building placement sounds.
inline void add_mekframe_assets(tw::app::App& app) {
  add_game_collection<MekframeAssets>(app);
  add_game_collection<BuildingPlacementAudioAssets>(app);
}

}  // namespace tarn
