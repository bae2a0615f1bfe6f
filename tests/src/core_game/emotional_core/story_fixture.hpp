#pragma once
// A game-shaped app for the story tests: the real input overrides, dialogue playback and story plug-ins, a
// short voice line for every tutorial scene, the permission singletons and the shipped tier-1 trigger files in
// the catalog. Frames step in virtual time (10 ms); the "player" writes the messages the game's writers send.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "core_game/base_ui/base_ui_assets.hpp"
#include "core_game/building_management/model.hpp"
#include "core_game/building_management/neighbour_services.hpp"
#include "core_game/emotional_core/emotional_core_plugin.hpp"
#include "core_game/emotional_core/emotional_events.hpp"
#include "core_game/emotional_core/story_access.hpp"
#include "core_game/emotional_core/tiered_triggers.hpp"
#include "core_game/emotional_core/tutorial.hpp"
#include "core_game/event_manager/dialogue/display_dialogue.hpp"
#include "core_game/event_manager/input_overrides/input_overrides.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "game_state.hpp"
#include "input/input.hpp"
#include "sound_world.hpp"
#include "splash_screen/controller_global/action_bindings.hpp"
#include "src/core_game/definition_files.hpp"
#include "tween/plugin.hpp"

namespace tarn::test {

// Every MusicCommand written, in order.
struct HeardMusic {
  std::vector<MusicCommand::Kind> kinds;
};

inline DialogueGroupData one_line_scene(const std::string& text) {
  DialoguePairing p;
  p.display_text = text;
  p.audio_path = "voice/line.ogg";
  p.audio_duration_ms = 100;
  return DialogueGroupData{{{{DialogueLine{{p}, 0, 0}}, 0, 0}}};
}

// MekframeBuilt as the mekframe crafting writes it.
template <class M = MekframeBuilt>
M tier0_mekframe_built() {
  M m{};
  if constexpr (requires { m.kind; }) m.kind = std::string(kTier0MekframeType);
  return m;
}

class StoryWorld : public SoundWorld {
 protected:
  void SetUp() override {
    build({{"voice/line.ogg", 0.1, 500}});
    app->add_plugins(tw::tween::TweenPlugin{});
    app->init_resource<tw::input::ButtonInput<tw::input::KeyCode>>()
        .init_resource<tw::input::ButtonInput<tw::input::MouseButton>>()
        .init_resource<ActiveActionBindings>();
    app->add_message<MusicCommand>();
    app->init_resource<HeardMusic>();
    app->add_systems(tw::app::Update, [](tw::ecs::MessageReader<MusicCommand> r, tw::ecs::ResMut<HeardMusic> h) {
      for (const MusicCommand& c : r.read()) h->kinds.push_back(c.kind);
    });
    app->add_plugins(InputOverrides{}, DisplayDialogue{}, EmotionalCore{});
    world().insert_resource(DialogueRandom{std::mt19937_64(7)});
    BaseUiAssets ui;
    ui.iosevka_aile_medium =
        world().resource<tw::asset::AssetServer>().load<tw::asset::Font>("fonts/IosevkaAile-Medium.ttf");
    world().insert_resource(ui);
    DialogueLibrary lib;
    lib.tutorial = {one_line_scene("start"),       one_line_scene("look around"), one_line_scene("mekframe"),
                    one_line_scene("camera swap"), one_line_scene("resources"),   one_line_scene("ore")};
    world().insert_resource(lib);
    fill_catalog();
  }

  void fill_catalog() {
    TriggerCatalog catalog;
    const std::string folder = asset_file_path(kTier1TriggerFolder);
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(folder)) files.push_back(f.path().filename().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      auto asset = load_shipped<DialogueTriggerAsset>(std::string(kTier1TriggerFolder) + "/" + f);
      // The shipped definitions with a short line per language, so that a test hears each trigger quickly.
      for (auto& [language, scenes] : asset.dialogue.variants) scenes = one_line_scene(asset.metadata.id);
      catalog.add(asset.metadata, asset.dialogue);
    }
    world().insert_resource(std::move(catalog));
  }

  // A new game: Game, its permission singletons, then the overview.
  void new_game() {
    state(GameState::Game);
    world().spawn(BuildPermissions{}, BuildPermissionsSingleton{}, RecipePermissions{}, RecipePermissionsSingleton{},
                  tw::app::DespawnOnExit(GameState::Game));
    mode(GameMode::Global);
  }
  void state(GameState s) {
    world().resource_mut<tw::app::NextState<GameState>>().set(s);
    frames(2);
  }
  void mode(GameMode m) {
    world().resource_mut<tw::app::NextState<GameMode>>().set(m);
    frames(2);
  }
  template <class M>
  void send(M m) {
    world().resource_mut<tw::ecs::Messages<M>>().write(std::move(m));
    frame();
  }
  // Frames until no dialogue is shown or waiting (at most 10 s).
  void finish_dialogue() {
    for (int i = 0; i < 1000 && dialogue_showing(); ++i) frame();
    ASSERT_FALSE(dialogue_showing()) << "the dialogue should end";
    frames(4);  // completion, the next stage's request, its entry, its restrictions applied
  }
  bool dialogue_showing() {
    return world().resource<DialogueDisplayState>().scene.has_value() ||
           world().contains_resource<StartDialogueRequest>();
  }

  const Memories& memories() { return *single<Memories>(world()); }
  const Mood& mood() { return *single<Mood>(world()); }
  TutorialState stage() { return world().resource<tw::app::State<TutorialState>>().get(); }
  TriggerSet trigger_set() { return world().resource<tw::app::State<TriggerSet>>().get(); }
  const TutorialStageTracker& tracker() { return world().resource<TutorialStageTracker>(); }
  const InputOverrideState& overrides() { return world().resource<InputOverrideState>(); }
  bool allowed(InputCategory c) { return input_allowed(overrides(), c); }
  const TriggerSetRuntime& tier1() { return *single<TieredTriggerRuntime>(world())->find(TriggerSet::Tier1); }
  const BuildPermissions& build_permissions() { return *single<BuildPermissions>(world()); }
  const RecipePermissions& recipe_permissions() { return *single<RecipePermissions>(world()); }
  const std::vector<MusicCommand::Kind>& music() { return world().resource<HeardMusic>().kinds; }
};

}  // namespace tarn::test
