#pragma once
// Dialogue playback: one scene at a time as subtitles in a window at the bottom of the screen while the lines'
// voice recordings play, with fades, the pauses drawn for the scene and skipping of the current line.
//
// A starter draws the scene's random choices, inserts the request and ducks the music:
//
//   start_dialogue_scene(world, world.resource<DialogueLibrary>().tutorial.start);
//   // == insert StartDialogueRequest{moments, pregenerate_dialogue_choices(moments, rng)}
//   //    and write MusicCommand::duck(0.75)
//
// and reads DialogueSceneComplete when the scene has ended (then it unducks and gives input back). Playback
// itself writes no MusicCommand. Only one scene plays: a request arriving while one plays is dropped, unless it
// waits for the scene (a story stage's instructions must not be lost); then it plays after it, and a later
// waiting request replaces it.
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "core_game/event_manager/dialogue/dialogue_data.hpp"

namespace tarn {

struct BaseUiAssets;
struct MusicCommand;

// Everything random about one playback, drawn before it starts. Indexed [moment][line].
struct PreGeneratedDialogueChoices {
  std::vector<std::vector<std::size_t>> pairing_choices;  // 0 for a line without pairings
  std::vector<std::vector<std::uint64_t>> line_delays_ms;
  std::vector<std::uint64_t> moment_delays_ms;
  friend bool operator==(const PreGeneratedDialogueChoices&, const PreGeneratedDialogueChoices&) = default;
};

// Present from the starter's insertion until playback takes it.
struct StartDialogueRequest {
  std::vector<DialogueMoment> scenes;
  PreGeneratedDialogueChoices choices;
  bool waits_for_scene = false;
  std::uint64_t id = 0;  // named again by the scene's DialogueSceneComplete
};

// Which scene a request or completion is about: the starters number their scenes from 1.
struct DialogueSceneIds {
  std::uint64_t last = 0;
};

// The random source of the starters (seeded from the system by default; a test seeds its own).
struct DialogueRandom {
  std::mt19937_64 engine{std::random_device{}()};
};

enum class DialoguePhase : std::uint8_t {
  Idle,
  WindowFadeIn,
  TextFadeIn,
  Speaking,
  TextFadeOut,
  LineDelay,
  MomentDelay,
  WindowFadeOut,
  Skipping,
};
const char* to_string(DialoguePhase p);
// The phases in which a press of the skip binding cuts the current line short.
bool phase_accepts_skip(DialoguePhase p);
// Whether the subtitle window is drawn. While the game is paused under a menu (not `playing`) it is drawn only
// with a line in it: paused between two lines, it would stand empty over the game for the whole visit.
bool subtitle_window_drawn(bool playing, std::string_view text, float text_alpha);

struct DialogueDisplayState {
  std::optional<std::vector<DialogueMoment>> scene;
  std::optional<PreGeneratedDialogueChoices> choices;
  tw::app::Timer line_timer;  // the current line's recording length
  tw::app::Timer fade_timer;  // the current fade or pause
  std::optional<tw::ecs::Entity> window;
  std::optional<tw::ecs::Entity> text;
  std::size_t moment_index = 0;
  std::size_t line_index = 0;
  DialoguePhase phase = DialoguePhase::Idle;
  std::uint64_t scene_id = 0;
  std::optional<StartDialogueRequest> waiting;  // plays when this scene has ended
};

// Messages.
struct SkipLineRequest {};
struct DialogueSceneComplete {
  std::uint64_t scene_id = 0;
  bool another_follows = false;  // a waiting scene starts now, so the music stays ducked
};

// Markers: the subtitle window, its text, and every voice of the playing scene.
struct SubtitleWindow {};
struct SubtitleText {};
struct DialogueAudioEntity {};

// Fixed timings, seconds.
inline constexpr float kWindowFadeSecs = 0.8f;
inline constexpr float kTextFadeSecs = 0.4f;
inline constexpr float kSkipFadeSecs = 0.2f;
inline constexpr float kWindowAlpha = 0.85f;
inline constexpr float kSubtitleFontSize = 24.0f;
inline constexpr float kDialogueMusicDuck = 0.75f;

// Uniform draws, for each moment in order: for each line its pairing index (0..n-1, or 0 without pairings) and
// its pause in [min, max]; then the moment's pause. Ranges are inclusive.
PreGeneratedDialogueChoices pregenerate_dialogue_choices(const std::vector<DialogueMoment>& moments,
                                                         std::mt19937_64& rng);

// The request for one scene, its choices drawn from `rng`.
StartDialogueRequest make_dialogue_request(const DialogueGroupData& group, std::mt19937_64& rng);

// Spawns the subtitle window and its text, faded out, and notes both in `st` (the playback does on a scene's
// start).
void spawn_subtitle_window(tw::ecs::World& world, DialogueDisplayState& st);
void spawn_subtitle_window(tw::ecs::Commands& cmd, const BaseUiAssets* fonts, DialogueDisplayState& st);

enum class WhileAScenePlays : std::uint8_t { Dropped, Waits };

// What a starter does: inserts the request (choices from DialogueRandom, the next id from DialogueSceneIds) and
// writes MusicCommand Duck 0.75. Returns the scene's id.
std::uint64_t start_dialogue_scene(tw::ecs::World& world, const DialogueGroupData& group,
                                   WhileAScenePlays meanwhile = WhileAScenePlays::Dropped);
// The same from a system's parameters: the request is inserted when the system's commands are applied.
std::uint64_t start_dialogue_scene(tw::ecs::Commands& cmd, DialogueRandom& random, DialogueSceneIds& ids,
                                   tw::ecs::MessageWriter<MusicCommand>& music, const DialogueGroupData& group,
                                   WhileAScenePlays meanwhile = WhileAScenePlays::Dropped);

// The playback plug-in: the messages, DialogueDisplayState and the five chained systems (skip input, skip
// handling, progression, fades, clean-up), running only while GameMode is Global or Mekframe.
struct DisplayDialogue {
  void build(tw::app::App& app) const;
};

}  // namespace tarn
