#pragma once
// Asset collection DialogueCollection: loaded by the game's loading state, a resource once all its files are in.
#include <vector>

#include "core_game/asset_handles/collection.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"

namespace tarn {

// The definition records, under the names the collection uses.
using DialogueLibrary = ::tarn::DialogueLibrary;

struct DialogueCollection {
  tw::asset::Handle<DialogueLibrary> en_us;
  tw::asset::Handle<DialogueLibrary> de_de;

  static auto fields() {
    using C = DialogueCollection;
    using namespace tarn;
    return std::tuple{
        path_field(&C::en_us, "core/audio/en-US.dialogue_library.dialogue.ron"),
        path_field(&C::de_de, "core/audio/de-DE.dialogue_library.dialogue.ron"),
    };
  }
  TARN_STATIC_COLLECTION(DialogueCollection)
};

}  // namespace tarn
