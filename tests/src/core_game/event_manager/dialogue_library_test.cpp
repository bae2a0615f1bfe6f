// The active dialogue library: the player's language's library when a game reaches stage-two loading, and the
// other one as soon as the language setting changes; other settings changes leave it alone.
#include <gtest/gtest.h>

#include "asset/server.hpp"
#include "core_game/event_manager/dialogue/dialogue_library.hpp"
#include "core_game/game_modes.hpp"
#include "game_state.hpp"
#include "sound_world.hpp"

namespace tarn {
namespace {

// The smallest library that can be told apart: one moment with one line and one pairing, whose
// text serves as the marker that first_line reads back.
DialogueLibrary library(const std::string& first_line) {
  DialogueLibrary lib;
  DialoguePairing p;
  p.display_text = first_line;
  p.audio_duration_ms = 1000;
  lib.tutorial.start.dialogue_scenes = {{{DialogueLine{{p}, 0, 0}}, 0, 0}};
  return lib;
}

// Uses at() throughout, so a library without that line throws instead of reading out of bounds.
std::string first_line(const DialogueLibrary& lib) {
  return lib.tutorial.start.dialogue_scenes.at(0).dialogue_lines.at(0).dialogue_pairings.at(0).display_text;
}

class Library : public test::SoundWorld {
 protected:
  // The app has to be built before the plugin and the asset server can be used. The collection
  // takes the English library first and the German one second.
  void SetUp() override {
    build({});
    app->add_plugins(Dialogue{});
    const auto& server = world().resource<tw::asset::AssetServer>();
    world().insert_resource(DialogueCollection{server.add(library("Hello.")), server.add(library("Hallo."))});
    frame();
  }
  // The language is set before the state changes, because the library is picked when the game
  // reaches StageTwoLoading. The frames between the requests let each transition take effect.
  void start_game(LanguageCode language) {
    settings().language.language_code = language;
    world().resource_mut<tw::app::NextState<GameState>>().set(GameState::Game);
    frames(2);
    world().resource_mut<tw::app::NextState<GameMode>>().set(GameMode::StageTwoLoading);
    frames(2);
  }
  std::string active() { return first_line(world().resource<DialogueLibrary>()); }
};

TEST_F(Library, AGermanGameGathersTheGermanLibrary) {
  EXPECT_FALSE(world().contains_resource<DialogueLibrary>()) << "absent until the first game";
  start_game(LanguageCode::DeDE);
  EXPECT_EQ(active(), "Hallo.");
  // Choosing the library must also report the activity as done, not only insert the resource.
  EXPECT_TRUE(world().resource<StageTwoActivities>().get(StageTwoActivities::DialogueGathered));
}

TEST_F(Library, SwitchingTheLanguageMidGameLoadsTheOtherSetAndBackAndForthKeepsTheLast) {
  start_game(LanguageCode::EnUS);
  EXPECT_EQ(active(), "Hello.");
  settings().language.language_code = LanguageCode::DeDE;
  frame();
  EXPECT_EQ(active(), "Hallo.");
  // Each change gets its own frame, so the library is exchanged twice more and the last language
  // must win.
  settings().language.language_code = LanguageCode::EnUS;
  frame();
  settings().language.language_code = LanguageCode::DeDE;
  frame();
  EXPECT_EQ(active(), "Hallo.");
}

TEST_F(Library, AVolumeChangeLeavesTheActiveLibraryAlone) {
  start_game(LanguageCode::EnUS);
  frame();
  // Marked so a replacement would show.
  world().resource_mut<DialogueLibrary>().tutorial.start.dialogue_scenes.clear();
  // Changes the settings without touching the language; the emptied scenes must survive.
  settings().sound.music_volume = 0.1f;
  frames(2);
  EXPECT_TRUE(world().resource<DialogueLibrary>().tutorial.start.dialogue_scenes.empty());
}

TEST_F(Library, ALanguageWhoseLibraryIsNotLoadedStopsTheProgram) {
  // In this style GoogleTest runs the test again from its start in a fresh process, instead of
  // carrying on from a fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start_game(LanguageCode::EnUS);
  // Keeps the English handle and leaves the German one empty. English is already active, so the
  // lookup first fails in the frame after the language changes.
  world().insert_resource(DialogueCollection{world().resource<DialogueCollection>().en_us, {}});
  settings().language.language_code = LanguageCode::DeDE;
  EXPECT_DEATH(frame(), "Dialogue library not loaded for DeDE");
}

}  // namespace
}  // namespace tarn
