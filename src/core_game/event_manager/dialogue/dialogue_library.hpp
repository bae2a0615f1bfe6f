#pragma once
// The active dialogue library: a copy of the player's language's library asset, made when a game reaches
// stage-two loading and replaced whenever the language setting changes. Scenes started afterwards read it;
// a scene already playing keeps its own copy.
//
//   const DialogueLibrary& lib = world.resource<DialogueLibrary>();
//   start_dialogue_scene(world, lib.tutorial.start);   // display_dialogue.hpp
#include <optional>

#include "app/app.hpp"
#include "core_game/event_manager/dialogue/dialogue_collection.hpp"
#include "dialogue_models/language_code.hpp"

namespace tw::asset {
class AssetServer;
}

namespace tarn {

struct SettingsGlobal;

// The player's language; EnUS without settings.
LanguageCode current_language(const SettingsGlobal* settings);

// EnUS selects the English library, every other language the German one.
const tw::asset::Handle<DialogueLibrary>& library_handle_for(const DialogueCollection& c, LanguageCode language);

// On entering stage-two loading: the library of the current language becomes the active one; sets the
// dialogue flag of StageTwoActivities.
void gather_dialogue(tw::ecs::World& world);

// Each frame the settings changed (while the library and the collection exist): replaces the active library
// when the language differs from the one last applied.
void sync_active_dialogue_language(tw::ecs::Res<SettingsGlobal> settings, tw::ecs::Res<tw::asset::AssetServer> server,
                                   tw::ecs::Res<DialogueCollection> collection, tw::ecs::Commands cmd,
                                   tw::ecs::Local<std::optional<LanguageCode>> applied);

// The dialogue's assets: the DialogueCollection with every game and the library loader.
void add_dialogue_assets(tw::app::App& app);

// The dialogue plug-in: the library loader, the two systems above and the playback (DisplayDialogue).
struct Dialogue {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
