#pragma once
// Asset collection Tier1TriggerAssets: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "core_game/asset_handles/collection.hpp"
#include "core_game/emotional_core/trigger_definitions.hpp"

namespace tarn {

// The definition records, under the names the collection uses.
using DialogueTriggerAsset = ::tarn::DialogueTriggerAsset;

struct Tier1TriggerAssets {
  std::vector<tw::asset::Handle<DialogueTriggerAsset>> triggers;

  static auto fields() {
    using C = Tier1TriggerAssets;
    using namespace tarn;
    return std::tuple{
        folder_field(&C::triggers, "core/event_data/dialogue/tier1", "Tier1TriggerAssets.triggers"),
    };
  }
  TARN_STATIC_COLLECTION(Tier1TriggerAssets)
};

}  // namespace tarn
