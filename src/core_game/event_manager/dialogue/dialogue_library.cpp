#include "core_game/event_manager/dialogue/dialogue_library.hpp"

#include <fmt/format.h>

#include "asset/server.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/event_manager/dialogue/dialogue_loading.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/panic.hpp"
#include "settings/settings.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;

LanguageCode current_language(const SettingsGlobal* s) {
  return s ? LanguageCode(s->language.language_code) : LanguageCode::EnUS;
}

namespace {

LanguageCode current_language(const World& w) { return current_language(w.get_resource<SettingsGlobal>()); }

const DialogueLibrary* library_asset(const World& w, LanguageCode language) {
  const auto& server = w.resource<tw::asset::AssetServer>();
  return server.get(library_handle_for(w.resource<DialogueCollection>(), language));
}

}  // namespace

const tw::asset::Handle<DialogueLibrary>& library_handle_for(const DialogueCollection& c, LanguageCode language) {
  return language == LanguageCode::EnUS ? c.en_us : c.de_de;
}

void gather_dialogue(World& w) {
  const DialogueLibrary* lib = library_asset(w, current_language(w));
  // The loading state finishes only with both libraries in.
  if (lib == nullptr) panic("Dialogue library not loaded when stage-two loading began");
  w.insert_resource(DialogueLibrary(*lib));
  w.resource_mut<StageTwoActivities>().set(StageTwoActivities::DialogueGathered);
}

void sync_active_dialogue_language(Res<SettingsGlobal> settings, Res<tw::asset::AssetServer> server,
                                   Res<DialogueCollection> collection, Commands cmd,
                                   Local<std::optional<LanguageCode>> applied) {
  const LanguageCode language = current_language(&*settings);
  if (*applied == language) return;
  const DialogueLibrary* lib = server->get(library_handle_for(*collection, language));
  if (lib == nullptr) panic(fmt::format("Dialogue library not loaded for {}", ::tarn::language_code_name(language)));
  cmd.insert_resource(DialogueLibrary(*lib));
  *applied = language;
}

void add_dialogue_assets(App& app) {
  add_game_collection<DialogueCollection>(app);
  if (const auto* server = app.world().get_resource<tw::asset::AssetServer>()) register_dialogue_loaders(*server);
}

void Dialogue::build(App& app) const {
  add_dialogue_assets(app);
  app.add_plugins(DisplayDialogue{});
  // gather_dialogue: once per game, when stage two begins (the collection is loaded by then).
  app.add_systems(OnEnter(GameMode::StageTwoLoading), gather_dialogue);
  // The language follows the settings at run time; the first run copies the library even when the language
  // did not change, since nothing has been applied yet.
  app.add_systems(Update, systems(sync_active_dialogue_language)
                              .run_if(resource_exists<DialogueLibrary>() && resource_exists<DialogueCollection>() &&
                                      resource_changed<SettingsGlobal>()));
}

}  // namespace tarn
