/*
 * Builds the loading state that, in LoadingTracker::Loading, loads the canonical model documents,
 * then initialises the registry resource and moves on to Loaded.
 */
#include "core_game/asset_handles/game_loading.hpp"

#include "core_game/asset_handles/canonical_gltf.hpp"

namespace tarn {

tw::asset::LoadingState<LoadingTracker> game_loading_state() {
  tw::asset::LoadingState<LoadingTracker> s(LoadingTracker::Loading);
  s.continue_to_state(LoadingTracker::Loaded)
      .load_collection<CanonicalGltfBases>()
      .init_resource<CanonicalGltfRegistry>();
  return s;
}

}  // namespace tarn
