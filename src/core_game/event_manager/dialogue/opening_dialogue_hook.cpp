/*
 * Two independent systems bracket the opening: one starts the library's tutorial.start scene on
 * entering GameMode::Global, the other restores the music once a DialogueSceneComplete arrives.
 * They share no state, so the second answers the completion of any scene.
 */
#include "core_game/event_manager/dialogue/opening_dialogue_hook.hpp"

#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "log/log.hpp"

namespace tarn::core_game::event_manager::dialogue {

using namespace tw::ecs;
using namespace tw::app;
using music_engine::MusicCommand;

namespace {

void play_opening_dialogue(World& w, Local<bool> played) {
  // The flag is set only once a library exists, so an entry without one leaves the opening for a
  // later entry.
  if (*played || !w.contains_resource<DialogueLibrary>()) return;
  *played = true;
  tw::log::target("tarnwright::dialogue")->info("Playing the opening dialogue");
  start_dialogue_scene(w, w.resource<DialogueLibrary>().tutorial.start);
}

void finish_opening_dialogue(MessageReader<DialogueSceneComplete> done, MessageWriter<MusicCommand> music) {
  if (done.read().empty()) return;
  music.write(MusicCommand::unduck());
  music.write(MusicCommand::start());
}

}  // namespace

void OpeningDialogueHook::build(App& app) const {
  app.add_systems(OnEnter(GameMode::Global), play_opening_dialogue);
  app.add_systems(Update, finish_opening_dialogue);
}

}  // namespace tarn::core_game::event_manager::dialogue
