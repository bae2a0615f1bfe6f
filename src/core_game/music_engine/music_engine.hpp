#pragma once
// The music engine: one background track per game, started by MusicCommand::Start, repeated after the
// configured silence, paused, resumed, stopped and ducked by command; a looping wind fills every moment the
// music is not actually sounding. Other features talk to it only through MusicCommand:
//
//   MessageWriter<MusicCommand> music;  music.write(MusicCommand::duck(0.75f));   // a character speaks
//   ...                                 music.write(MusicCommand::unduck());
//
// The repeater's state is what a save keeps (MusicState); the loader fills PendingMusicRestore and the engine
// applies it once the music entity is ready.
#include <cstdint>
#include <optional>

#include "app/app.hpp"
#include "serial/schema.hpp"

namespace tarn {

// The one message to the music engine.
struct MusicCommand {
  enum class Kind : std::uint8_t { Start, Pause, Resume, Stop, Duck, Unduck };
  Kind kind = Kind::Start;
  float amount = 0.0f;  // Duck only: fraction by which the volume is lowered, 0.0 to 1.0

  static MusicCommand start() { return {Kind::Start}; }
  static MusicCommand pause() { return {Kind::Pause}; }
  static MusicCommand resume() { return {Kind::Resume}; }
  static MusicCommand stop() { return {Kind::Stop}; }
  static MusicCommand duck(float amount) { return {Kind::Duck, amount}; }
  static MusicCommand unduck() { return {Kind::Unduck}; }
};

enum class MusicPhase : std::uint8_t { Playing, Delay };
TW_ENUM(MusicPhase, Playing, Delay)

// Length of the shipped tier-1 track; the repeater counts it instead of asking the audio.
inline constexpr double kTier1TrackSecs = 362.5;
inline constexpr float kDialogueDuck = 0.75f;

// Present while a game runs: the current music entity.
struct MusicController {
  tw::ecs::Entity entity;
};

// Present while a game runs. In Playing the timer runs for the track, in Delay for the replay pause.
struct MusicRepeater {
  tw::app::Timer timer;
  bool enabled = false;
  std::optional<MusicPhase> phase;  // none: never started, or stopped
};

struct MusicDuckState {
  float amount = 0.0f;
  bool ducked = false;
};

struct WindAudioState {
  std::optional<tw::ecs::Entity> entity;
  bool spawned = false;
};

// What a save keeps of the repeater.
struct MusicState {
  float timer_elapsed = 0.0f;   // seconds
  float timer_duration = 0.0f;  // seconds
  bool enabled = false;
  std::optional<MusicPhase> phase;
  friend bool operator==(const MusicState&, const MusicState&) = default;
};
TW_RECORD(MusicState, timer_elapsed, timer_duration, enabled, phase)

// Filled by the save loader; applied once the music entity has its sink.
struct PendingMusicRestore {
  std::optional<float> duck;  // re-applied after the restore
  float timer_elapsed = 0.0f;
  float timer_duration = 0.0f;
  bool enabled = false;
  std::optional<MusicPhase> phase;
  bool restore_pending = false;
};

// The music state a save records now.
MusicState music_state_of(const MusicRepeater& repeater);
// What the loader stores for a saved state; `ducked` when the save was taken during a voiced tutorial stage.
PendingMusicRestore pending_restore_of(const MusicState& saved, bool ducked);

// The length the repeater counts for one playing of the track (the shipped track's, unless a test shortens it).
struct MusicTrackLength {
  double seconds = kTier1TrackSecs;
};

// The music's assets: the MusicAssets collection with every game.
void add_music_assets(tw::app::App& app);

// Registers the command message, the resources and the systems; added by the game plug-in.
struct MusicEngine {
  double track_seconds = kTier1TrackSecs;
  void build(tw::app::App& app) const;
};

}  // namespace tarn
