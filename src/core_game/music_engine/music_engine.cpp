/*
 * Plays the music track with a silent pause between plays, ducks it on request and fills its
 * silence with a wind loop. Requests arrive as MusicCommand messages, which handle_music_commands
 * turns into sink calls and changes to MusicRepeater. The repeater's timer, not the sink, decides
 * when a play or a pause is over. MusicController names the current music entity; a restart
 * replaces that entity, so it has to be read from the resource each time. setup_music creates both
 * resources and cleanup_music removes them, while the duck, wind and restore state are only reset.
 */
#include "core_game/music_engine/music_engine.hpp"

#include <cmath>
#include <string>

#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/asset_handles/game_loading.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/music_engine/music_assets.hpp"
#include "core_game/panic.hpp"
#include "game_state.hpp"
#include "settings/settings.hpp"
#include "transform/transform.hpp"

namespace tarn {

using namespace tw::ecs;
using namespace tw::app;
using tw::audio::AudioPlayer;
using tw::audio::AudioSink;
using tw::audio::PlaybackSettings;

namespace {

// The names appear in panic messages; the final return covers a value outside the enum.
const char* command_name(MusicCommand::Kind k) {
  switch (k) {
    case MusicCommand::Kind::Start:
      return "Start";
    case MusicCommand::Kind::Pause:
      return "Pause";
    case MusicCommand::Kind::Resume:
      return "Resume";
    case MusicCommand::Kind::Stop:
      return "Stop";
    case MusicCommand::Kind::Duck:
      return "Duck";
    case MusicCommand::Kind::Unduck:
      return "Unduck";
  }
  return "?";
}

Timer one_shot(double secs) { return Timer::from_seconds(secs, TimerMode::Once); }

// The music sounds when its sink plays something and the repeater is not waiting out the replay pause.
bool music_sounding(const AudioSink* sink, const MusicRepeater* repeater) {
  // A null sink counts as silence, which lets the wind play while the music entity has no sink
  // yet.
  if (sink == nullptr || sink->is_paused() || sink->is_empty()) return false;
  return repeater == nullptr || repeater->phase == MusicPhase::Playing;
}

Entity spawn_music(Commands& cmd, const MusicAssets& assets, const tw::asset::AssetServer& server, bool paused) {
  // Played once, not looped: MusicRepeater starts each further play, which is what makes room for
  // the pause in between.
  PlaybackSettings settings = PlaybackSettings::once().with_volume(1.0f).with_speed(1.0f);
  if (paused) settings.start_paused();
  return cmd
      .spawn(Name{"BGM::Tier1"}, AudioPlayer{server.get_shared(assets.music)}, settings, MusicAudio{},
             DespawnOnExit(GameState::Game))
      .id();
}

void setup_music(World& w) {
  Commands cmd = w.commands();
  // The track is spawned paused and the repeater disabled without a phase, so nothing sounds or
  // counts down until a Start command or a restore.
  const Entity music =
      spawn_music(cmd, w.resource<MusicAssets>(), w.resource<tw::asset::AssetServer>(), /*paused=*/true);
  cmd.insert_resource(MusicController{music});
  cmd.insert_resource(MusicRepeater{one_shot(0.0), false, std::nullopt});
  w.flush();
  // Set after the flush, so whoever waits for MusicReady finds both resources in place.
  w.resource_mut<StageTwoActivities>().set(StageTwoActivities::MusicReady);
}

// Without a sound device no sink ever appears: the engine then keeps its state and skips the sink.
bool sound_output(const std::optional<Res<tw::audio::AudioOutput>>& out) { return out && (*out)->available(); }

using MusicSinks = Query<Mut<AudioSink>>;

// What the music commands of one frame act on. A stopped track counts as gone for the commands after it.
struct MusicTarget {
  const MusicController* controller;
  MusicRepeater* repeater;
  MusicSinks& sinks;
  bool sound;
  std::optional<Entity> stopped;

  // Returns null when there is no controller, when the track was stopped earlier in this batch or
  // when the entity has no sink. With a sound device present that is a broken state and panics;
  // without one the caller gets the null.
  AudioSink* sink(const char* during) {
    AudioSink* s = nullptr;
    if (controller && controller->entity != stopped)
      if (auto m = sinks.get(controller->entity)) s = &m->get_mut();
    if (!s && sound) panic(std::string("AudioSink missing on music entity") + during);
    return s;
  }
};

// The playing controls: each needs the controller, the repeater and the music entity's sink.
void apply_transport(MusicTarget& t, MusicCommand::Kind kind, double track_seconds, Commands& cmd) {
  const std::string during = std::string(" during ") + command_name(kind);
  if (!t.controller) panic("MusicController missing" + during);
  if (!t.repeater) panic("MusicRepeater missing" + during);
  MusicRepeater* repeater = t.repeater;
  AudioSink silent;  // no device: the operations act on nothing
  AudioSink* sink = t.sink(during.c_str());
  if (!sink) sink = &silent;
  switch (kind) {
    case MusicCommand::Kind::Start:
      sink->play();
      // The timer runs for the length of the track from now, and tick_music_repeater takes its end
      // as the end of the play.
      repeater->timer = one_shot(track_seconds);
      repeater->enabled = true;
      repeater->phase = MusicPhase::Playing;
      break;
    case MusicCommand::Kind::Pause:
      sink->pause();
      // Disabling the repeater also freezes its timer, so a track paused at 40 s of 120 s still
      // has 80 s to count after Resume.
      repeater->enabled = false;
      break;
    case MusicCommand::Kind::Resume:
      sink->play();
      // Only enabled changes: timer and phase carry on from before, so this relies on an earlier
      // Start or restore having set the phase.
      repeater->enabled = true;
      break;
    case MusicCommand::Kind::Stop:
      sink->stop();
      cmd.entity(t.controller->entity).try_despawn();
      // The despawn is only queued and the entity is still found by the query, so it is remembered
      // here to keep later commands of the batch off it.
      t.stopped = t.controller->entity;
      repeater->enabled = false;
      repeater->phase.reset();
      break;
    default:
      break;
  }
}

// Duck and Unduck: the mix's music duck always; the music sink's volume when a controller exists.
void apply_duck(MusicTarget& t, MusicCommand c, AudioMixSettings& mix, MusicDuckState& duck_state) {
  const bool duck = c.kind == MusicCommand::Kind::Duck;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (duck && !(c.amount >= 0.0f && c.amount <= 1.0f))
    panic("MusicCommand::Duck amount must be between 0.0 and 1.0 inclusive");
  // The mix is updated before the sink, since effective_volume reads the new duck from it. Unduck
  // ignores its amount and sets 0.
  mix.music_duck = duck ? c.amount : 0.0f;
  if (t.controller)
    if (AudioSink* sink = t.sink((std::string(" during ") + command_name(c.kind)).c_str()))
      sink->set_volume(effective_volume(mix, AudioChannel::Music));
  duck_state = MusicDuckState{mix.music_duck, duck};
}

void handle_music_commands(MessageReader<MusicCommand> commands, std::optional<Res<MusicController>> controller,
                           std::optional<ResMut<MusicRepeater>> repeater, MusicSinks sinks,
                           std::optional<Res<tw::audio::AudioOutput>> output, Res<MusicTrackLength> length,
                           ResMut<AudioMixSettings> mix, ResMut<MusicDuckState> duck_state, Commands cmd) {
  if (commands.is_empty()) return;
  // One target serves the whole batch, in message order, so that a Stop is seen by the commands
  // that follow it.
  MusicTarget t{get_ptr(controller), get_ptr(repeater), sinks, sound_output(output), std::nullopt};
  for (const MusicCommand& c : commands.read()) {
    if (c.kind == MusicCommand::Kind::Duck || c.kind == MusicCommand::Kind::Unduck)
      apply_duck(t, c, *mix, *duck_state);
    else
      apply_transport(t, c.kind, length->seconds, cmd);
  }
}

// The track always restarts from its beginning, on a fresh entity.
void restart_music(Commands& cmd, MusicController& controller, const MusicAssets& assets,
                   const tw::asset::AssetServer& server) {
  cmd.entity(controller.entity).try_despawn();
  controller.entity = spawn_music(cmd, assets, server, /*paused=*/false);
}

// Alternates between two phases, each timed by a fresh one-shot timer. With a 120 s track and a
// delay of 30000 ms it stays in Playing for 120 s and in Delay for 30 s, then spawns the track
// anew and returns to Playing. A disabled repeater does not advance.
void tick_music_repeater(ResMut<MusicRepeater> repeater, Res<Time<>> time, std::optional<Res<SettingsGlobal>> settings,
                         ResMut<MusicController> controller, Res<MusicTrackLength> length, Res<MusicAssets> assets,
                         Res<tw::asset::AssetServer> server, Commands cmd) {
  if (!repeater.get().enabled) return;
  repeater->timer.tick(time->delta());
  if (!repeater->timer.finished()) return;
  // Start and restore set the phase along with enabled, and Stop clears both; an enabled repeater
  // whose timer has ended must therefore have one.
  if (!repeater->phase) panic("MusicRepeater has no phase while enabled");
  if (*repeater->phase == MusicPhase::Playing) {
    // Without a settings resource, the default of Sound applies.
    const std::uint64_t delay_ms = settings ? (*settings)->sound.music_replay_delay_ms : Sound{}.music_replay_delay_ms;
    repeater->timer = one_shot(double(delay_ms) / 1000.0);
    repeater->phase = MusicPhase::Delay;
    return;
  }
  restart_music(cmd, *controller, *assets, *server);
  repeater->timer = one_shot(length->seconds);
  repeater->phase = MusicPhase::Playing;
}

// Carries a loaded save over to the running music once, then clears the request. A saved Playing
// phase begins the track anew with a full timer; another phase keeps the existing entity and takes
// over the repeater's state.
void apply_pending_music_restore_if_ready(ResMut<PendingMusicRestore> pending, ResMut<MusicController> controller,
                                          ResMut<MusicRepeater> repeater, Query<Has<AudioSink>, With<MusicAudio>> music,
                                          Res<MusicTrackLength> length, Res<MusicAssets> assets,
                                          Res<tw::asset::AssetServer> server, MessageWriter<MusicCommand> out,
                                          Commands cmd) {
  if (!pending.get().restore_pending) return;
  const auto has_sink = music.get(controller.get().entity);
  if (!has_sink) panic("MusicAudio missing on music entity during restore (update)");
  const PendingMusicRestore saved = pending.get();
  if (saved.phase == MusicPhase::Playing) {
    // A save taken while the track played restarts it; the saved elapsed time is not used.
    restart_music(cmd, *controller, *assets, *server);
    *repeater = MusicRepeater{one_shot(length->seconds), saved.enabled, MusicPhase::Playing};
  } else {
    // Nothing has been changed up to here, so the pending request stays whole for the next
    // attempt.
    if (!*has_sink) return;  // retried next frame
    repeater->enabled = saved.enabled;
    repeater->phase = saved.phase;
    if (saved.phase == MusicPhase::Delay) {
      // A save can only hold finite, non-negative times; anything else restarts the pause from zero.
      const auto secs = [](float v) { return std::isfinite(v) && v >= 0.0f && v < 1e9f ? double(v) : 0.0; };
      repeater->timer = one_shot(secs(saved.timer_duration));
      // Elapsed time is capped at the duration: a save with duration 5 and elapsed 7 resumes at 5,
      // so the pause ends at the next tick.
      repeater->timer.set_elapsed(duration_from_secs(std::min(secs(saved.timer_elapsed), secs(saved.timer_duration))));
    }
  }
  // Sent as a command so that apply_duck sets the mix, the sink's volume and MusicDuckState
  // together.
  if (pending->duck) out.write(MusicCommand::duck(*pending->duck));
  pending->duck.reset();
  pending->restore_pending = false;
}

// Keeps one wind loop alive while the music is silent, whether stopped, paused, in the replay
// pause or not yet set up, and removes it once the music sounds.
void drive_wind_audio(ResMut<WindAudioState> wind, std::optional<Res<MusicController>> controller,
                      Query<const AudioSink&> sinks, std::optional<Res<MusicRepeater>> repeater,
                      Res<MusicAssets> assets, Res<tw::asset::AssetServer> server, Commands cmd) {
  // A spawned flag without an entity refers to no wind at all; clearing it lets the code below
  // start one.
  if (wind.get().spawned && !wind.get().entity) wind->spawned = false;
  const AudioSink* sink = nullptr;
  if (controller)
    if (auto s = sinks.get((*controller)->entity)) sink = &*s;
  if (music_sounding(sink, get_ptr(repeater))) {
    if (wind.get().entity) cmd.entity(*wind.get().entity).try_despawn();
    // The state is reset together with the despawn, so the next silence spawns a new loop. It is
    // written only when there is something to reset.
    if (wind.get().entity || wind.get().spawned) *wind = WindAudioState{};
    return;
  }
  // Without this check, a new wind entity would be added every frame of silence.
  if (wind.get().spawned) return;
  wind->entity = cmd.spawn(Name{"Ambient::Wind"}, AudioPlayer{server->get_shared(assets->wind)},
                           PlaybackSettings::loop().with_volume(1.0f).with_speed(1.0f), AmbientAudio{},
                           tw::transform::Transform{}, DespawnOnExit(GameState::Game))
                     .id();
  wind->spawned = true;
}

void cleanup_music(World& w) {
  const Entity music = w.resource<MusicController>().entity;
  // The entity may already be gone, for instance after a Stop, so it is checked before its sink is
  // looked up.
  AudioSink* sink = w.contains(music) ? w.get_mut<AudioSink>(music) : nullptr;
  const auto* out = w.get_resource<tw::audio::AudioOutput>();
  if (!sink && out && out->available()) panic("AudioSink missing on music entity during cleanup");
  if (sink) sink->stop();
  w.commands().entity(music).try_despawn();
  w.commands().remove_resource<MusicController>();
  w.commands().remove_resource<MusicRepeater>();
  // Both outlive the game, so a duck still active on leaving would otherwise lower the music of
  // the next one.
  w.resource_mut<MusicDuckState>() = MusicDuckState{};
  w.resource_mut<AudioMixSettings>().music_duck = 0.0f;
}

void cleanup_wind_audio(World& w) {
  auto& wind = w.resource_mut<WindAudioState>();
  // Takes the entity out of the state before despawning it, so no stale id is left behind; without
  // a wind this does nothing more.
  const std::optional<Entity> e = std::exchange(wind.entity, std::nullopt);
  wind.spawned = false;
  if (e) w.commands().entity(*e).try_despawn();
}

}  // namespace

// Times are saved in seconds as float, narrowed from the timer's own values.
MusicState music_state_of(const MusicRepeater& r) {
  return MusicState{float(r.timer.elapsed_secs()), float(as_secs(r.timer.duration())), r.enabled, r.phase};
}

// The saved state tells only whether the music was ducked, not how far, so kDialogueDuck supplies
// the amount. restore_pending is what makes apply_pending_music_restore_if_ready act on the
// result.
PendingMusicRestore pending_restore_of(const MusicState& saved, bool ducked) {
  PendingMusicRestore p;
  p.duck = ducked ? std::optional<float>(kDialogueDuck) : std::nullopt;
  p.timer_elapsed = saved.timer_elapsed;
  p.timer_duration = saved.timer_duration;
  p.enabled = saved.enabled;
  p.phase = saved.phase;
  p.restore_pending = true;
  return p;
}

void add_music_assets(App& app) { add_game_collection<MusicAssets>(app); }

void MusicEngine::build(App& app) const {
  add_music_assets(app);
  // Messages: MusicCommand, the one way other features reach the music.
  app.add_message<MusicCommand>();
  // Resources: the duck, wind and pending-restore state outlive a game (the game's clean-up resets them);
  // MusicController and MusicRepeater exist from stage-two loading until the game is left.
  app.insert_resource(MusicTrackLength{track_seconds});
  add_per_game_resource<PendingMusicRestore>(app);
  add_per_game_resource<MusicDuckState>(app);
  add_per_game_resource<WindAudioState>(app);
  // Keeps a mix that was inserted earlier instead of overwriting it with defaults.
  if (!app.world().contains_resource<AudioMixSettings>()) app.init_resource<AudioMixSettings>();

  app.add_systems(OnEnter(GameMode::StageTwoLoading), setup_music);
  // cleanup_music reads MusicController unconditionally, so it is skipped when the game is left
  // before setup_music has run.
  app.add_systems(OnExit(GameState::Game), systems(cleanup_music).run_if(resource_exists<MusicController>()));
  app.add_systems(OnExit(GameState::Game), cleanup_wind_audio);
  // In a game, no order among them: commands act on the sink at once, the repeater and the restore only read
  // the controller, and the wind follows whatever the music does within a frame.
  const Condition in_game = in_state(GameState::Game);
  // Both systems take these resources as required parameters, while handle_music_commands takes
  // them as optional and runs without this condition.
  const Condition music_ready = resource_exists<MusicRepeater>() && resource_exists<MusicController>();
  app.add_systems(Update, systems(handle_music_commands).run_if(in_game));
  app.add_systems(Update,
                  systems(tick_music_repeater, apply_pending_music_restore_if_ready).run_if(in_game && music_ready));
  // The wind needs only its assets, not the music resources, so it can already play before the
  // track is set up.
  app.add_systems(Update, systems(drive_wind_audio).run_if(in_game && resource_exists<MusicAssets>()));
}

}  // namespace tarn
