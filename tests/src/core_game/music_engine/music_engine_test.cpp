// The music engine: the track waits for Start, plays, falls silent for the configured pause and starts again;
// Duck lowers it while a character speaks and Unduck restores it; the wind plays whenever the music does not
// sound. Timings run in virtual time; the captured wave shows the levels.
#include <cmath>

#include <gtest/gtest.h>

#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/game_modes.hpp"
#include "core_game/music_engine/music_assets.hpp"
#include "core_game/music_engine/music_engine.hpp"
#include "engine/audio/wave_capture.hpp"
#include "game_state.hpp"
#include "sound_world.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::audio::AudioSink;
using tw::ecs::Entity;

const tw::audio::test::WaveCapture capture("music_engine");

// At 10 ms a frame the track lasts 120 frames; the frame counts in the tests below rest on this.
constexpr double kTrackSecs = 1.2;
// Two different tones, so that the music and the wind can be measured apart in one recording.
constexpr double kMusicHz = 440, kWindHz = 660;

class Music : public test::SoundWorld {
 protected:
  // The order matters: the files and settings exist before the plugin is added, and the clips are
  // loaded and settled before the game state and then the mode are entered.
  void SetUp() override {
    build({{"core/audio/music/tarnwright_tier_1.ogg", kTrackSecs, kMusicHz},
           {"core/audio/ambient/SD_TW_wind.ogg", 1.0, kWindHz}});
    // The 0.8 is the level the unducked track is expected to play at, and the 400 is the pause
    // between plays in milliseconds.
    settings().sound = Sound{1.0f, 1.0f, 1.0f, 0.8f, 1.0f, 0.5f, 400};
    app->add_plugins(MusicEngine{kTrackSecs});
    load_collection();
    settle();
    enter(GameState::Game);
    mode(GameMode::StageTwoLoading);
  }
  // What the game's loading state does on entering a game (settle() then waits for the files).
  void load_collection() {
    // Only requests the clips and stores their handles; a caller that needs them ready has to
    // settle() afterwards.
    const auto& server = world().resource<tw::asset::AssetServer>();
    world().insert_resource(MusicAssets{server.load<tw::asset::AudioClip>("core/audio/music/tarnwright_tier_1.ogg"),
                                        server.load<tw::asset::AudioClip>("core/audio/ambient/SD_TW_wind.ogg")});
  }
  void enter(GameState s) {
    // Setting the next state only queues the change; the frames after it let the transition run
    // before a test looks at the world.
    world().resource_mut<tw::app::NextState<GameState>>().set(s);
    frames(2);
  }
  void mode(GameMode m) {
    world().resource_mut<tw::app::NextState<GameMode>>().set(m);
    frames(2);
  }
  // The frame lets the engine read the message, so its effect can be checked on return. That frame
  // also moves the clock, which the tests count as the first frame of play.
  void command(MusicCommand c) {
    world().resource_mut<tw::ecs::Messages<MusicCommand>>().write(c);
    frame();
  }
  // Looked up afresh each time, because a restart replaces the entity. For the same reason a
  // pointer from sink() should not be held across frames.
  Entity music() { return world().resource<MusicController>().entity; }
  const AudioSink* sink() { return world().get<AudioSink>(music()); }
  const MusicRepeater& repeater() { return world().resource<MusicRepeater>(); }
  // The flag alone is not enough: the recorded entity must also still exist in the world.
  bool wind_playing() {
    const auto& wind = world().resource<WindAudioState>();
    return wind.spawned && wind.entity && world().contains(*wind.entity);
  }
};

TEST_F(Music, SilentUntilStartThenPlaysPausesForTheDelayAndStartsAgain) {
  EXPECT_TRUE(world().resource<StageTwoActivities>().get(StageTwoActivities::MusicReady));
  ASSERT_TRUE(sink());
  EXPECT_TRUE(sink()->is_paused());
  EXPECT_FALSE(repeater().phase);
  EXPECT_TRUE(wind_playing()) << "the wind fills the silence from the start";
  EXPECT_EQ(world().get<tw::ecs::Name>(music())->value, "BGM::Tier1");

  command(MusicCommand::start());
  EXPECT_FALSE(sink()->is_paused());
  EXPECT_EQ(repeater().phase, MusicPhase::Playing);
  // The wind is checked one frame after the music starts, and below again one frame after it ends,
  // since it follows the music's state with a short lag.
  frame();
  EXPECT_FALSE(wind_playing()) << "the wind stops when the music sounds";

  frames(120);  // 1.2 s: the track has ended
  EXPECT_EQ(repeater().phase, MusicPhase::Delay);
  // The duration counts nanoseconds; the configured 400 ms must come out as 0.4 s.
  EXPECT_NEAR(repeater().timer.duration().count() / 1e9, 0.4, 1e-9);
  frame();
  EXPECT_TRUE(wind_playing());

  const Entity first = music();
  // 0.41 s, just past the 0.4 s pause.
  frames(41);
  EXPECT_EQ(repeater().phase, MusicPhase::Playing);
  EXPECT_NE(music(), first) << "the track restarts on a fresh entity";
  EXPECT_FALSE(world().contains(first));
  frames(2);
  ASSERT_TRUE(sink());
  EXPECT_FALSE(sink()->is_paused());
  EXPECT_FALSE(wind_playing());
}

TEST_F(Music, DuckLowersTheMusicAndEveryChannelButDialogueUnduckRestores) {
  command(MusicCommand::start());
  frame();
  EXPECT_FLOAT_EQ(sink()->volume(), 0.8f);
  command(MusicCommand::duck(0.75f));
  // A duck takes away its share of the volume: 0.8 * (1 - 0.75) = 0.2.
  EXPECT_FLOAT_EQ(sink()->volume(), 0.2f);
  EXPECT_FLOAT_EQ(world().resource<AudioMixSettings>().music_duck, 0.75f);
  EXPECT_TRUE(world().resource<MusicDuckState>().ducked);
  // A second duck without an unduck between them. The single unduck that follows must bring back
  // the full 0.8, not the 0.2 that was in force before.
  command(MusicCommand::duck(1.0f));
  EXPECT_EQ(sink()->volume(), 0.0f);
  command(MusicCommand::unduck());
  EXPECT_FLOAT_EQ(sink()->volume(), 0.8f);
  EXPECT_FALSE(world().resource<MusicDuckState>().ducked);
}

TEST_F(Music, DuckOutsideZeroToOneStopsTheProgram) {
  // The threadsafe style starts the test program anew for the dying child instead of carrying on
  // from a bare fork, which matters when other threads may be running. The child runs SetUp again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // NaN compares false with both bounds, so a check written as "below 0 or above 1" would let it
  // through.
  for (float bad : {1.5f, -0.1f, std::nanf("")})
    EXPECT_DEATH(command(MusicCommand::duck(bad)), "MusicCommand::Duck amount must be between 0.0 and 1.0 inclusive");
}

TEST_F(Music, PauseFreezesTrackAndRepeaterAndLetsTheWindIn) {
  command(MusicCommand::start());
  frames(30);
  command(MusicCommand::pause());
  EXPECT_TRUE(sink()->is_paused());
  const double elapsed = repeater().timer.elapsed_secs();
  // One second on top of the 0.3 s already played would pass the end of the 1.2 s track, so a
  // phase still at Playing shows that the repeater stood still too.
  frames(100);
  EXPECT_DOUBLE_EQ(repeater().timer.elapsed_secs(), elapsed);
  EXPECT_EQ(repeater().phase, MusicPhase::Playing);
  EXPECT_TRUE(wind_playing());
  command(MusicCommand::resume());
  frame();
  EXPECT_FALSE(wind_playing());
  EXPECT_GT(repeater().timer.elapsed_secs(), elapsed);
}

TEST_F(Music, ZeroReplayDelayRestartsOnTheFrameAfterTheEnd) {
  settings().sound.music_replay_delay_ms = 0;
  command(MusicCommand::start());
  const Entity first = music();
  // Starts at one because the Start command has already run a frame.
  int frames_played = 1;
  // The cap ends the loop if the pause never comes; the count below then fails the test.
  while (repeater().phase != MusicPhase::Delay && frames_played < 200) {
    frame();
    ++frames_played;
  }
  EXPECT_NEAR(frames_played, 120, 2);
  // Even a zero pause is seen as the Delay phase for one frame; the restart comes on the next.
  frame();
  EXPECT_EQ(repeater().phase, MusicPhase::Playing);
  EXPECT_NE(music(), first);
}

TEST_F(Music, ASaveDuringThePauseKeepsTheRestAndOneDuringPlayingRestarts) {
  command(MusicCommand::start());
  frames(121);
  frames(10);  // 0.1 s into the 0.4 s pause
  // Taken before leaving the game, as a copy that the next game's repeater does not change.
  const MusicState saved = music_state_of(repeater());
  EXPECT_EQ(saved.phase, MusicPhase::Delay);
  EXPECT_NEAR(saved.timer_duration, 0.4f, 1e-6f);

  // A new game, restored from that state with a tutorial dialogue pending.
  enter(GameState::Menu);
  EXPECT_FALSE(world().contains_resource<MusicController>());
  EXPECT_FALSE(world().contains_resource<MusicAssets>()) << "the music's collection goes with the game";
  enter(GameState::Game);
  // Leaving the game dropped the collection, so it has to be loaded again before the music can be
  // restored.
  load_collection();
  settle();
  // The pending state is put in place before the mode change that sets up the music, and its flag
  // is cleared once it has been used.
  world().insert_resource(pending_restore_of(saved, /*ducked=*/true));
  mode(GameMode::StageTwoLoading);
  frames(2);
  EXPECT_FALSE(world().resource<PendingMusicRestore>().restore_pending);
  EXPECT_EQ(repeater().phase, MusicPhase::Delay);
  // The allowance of 0.02 s covers the two frames run since the mode change.
  EXPECT_NEAR(repeater().timer.elapsed_secs(), saved.timer_elapsed, 0.02);
  EXPECT_TRUE(sink()->is_paused());
  EXPECT_TRUE(wind_playing());
  EXPECT_FLOAT_EQ(world().resource<AudioMixSettings>().music_duck, 0.75f) << "the duck is re-applied";

  // Playing: the track starts from its beginning with a full timer.
  MusicState playing{0.3f, float(kTrackSecs), true, MusicPhase::Playing};
  // The saved 0.3 s of play must be dropped: after two frames the timer reads well under 0.05 s.
  // Only a pause is resumed part way.
  world().insert_resource(pending_restore_of(playing, false));
  const Entity before = music();
  frames(2);
  EXPECT_NE(music(), before);
  EXPECT_EQ(repeater().phase, MusicPhase::Playing);
  EXPECT_LT(repeater().timer.elapsed_secs(), 0.05);
}

TEST_F(Music, LeavingTheGameWhileDuckedStartsTheNextUnducked) {
  command(MusicCommand::start());
  command(MusicCommand::duck(0.75f));
  enter(GameState::Menu);
  // The mix settings outlive the game's own music resources, so without a reset on leaving, the
  // duck would carry over into the next game.
  EXPECT_EQ(world().resource<AudioMixSettings>().music_duck, 0.0f);
  EXPECT_FALSE(world().resource<MusicDuckState>().ducked);
  EXPECT_FALSE(world().resource<WindAudioState>().spawned);
}

TEST_F(Music, TheCapturedWaveHearsStartDuckUnduckAndTheWindInTheSilence) {
  // Records a stretch with the wind alone before the music starts, for the check on the wind
  // further down.
  run_until_heard(now() + 0.4);
  const double wind_only = now();
  command(MusicCommand::start());
  const double started = now();
  run_until_heard(started + 0.4);
  command(MusicCommand::duck(0.75f));
  const double ducked = now();
  // The duck runs from about 0.4 s to 0.7 s after the start, which leaves about half a second of
  // restored music before the track ends at 1.2 s.
  run_until_heard(ducked + 0.3);  // leaves the unducked stretch before the end of the track
  command(MusicCommand::unduck());
  const double unducked = now();
  run_until_heard(started + kTrackSecs + 0.4);  // past the end of the track, into the 0.4 s pause
  const double paused = now();
  // The app is taken down before its recording is read, so every time mark has to be taken above
  // this line.
  app.reset();
  const auto wave = tw::audio::test::read_wave(capture.path());
  ASSERT_GT(wave.length(), paused - 0.1);
  // Cut from the edges of each window, so that no measurement straddles a change of level.
  const double m = 0.1;  // frame and mixing latency
  const double before = wave.tone_level(kMusicHz, started + m, ducked - m);
  const double during = wave.tone_level(kMusicHz, ducked + m, unducked - m);
  const double after = wave.tone_level(kMusicHz, unducked + m, started + kTrackSecs - m);
  ASSERT_GT(before, 0.05);
  // Ratios to the unducked level, so the absolute loudness of the recording does not matter: a
  // duck of 0.75 leaves 0.25.
  EXPECT_NEAR(during / before, 0.25, 0.05);
  EXPECT_NEAR(after / before, 1.0, 0.08);
  // The wind sounds before the start and in the pause, not while the track plays.
  EXPECT_GT(wave.tone_level(kWindHz, wind_only - 0.25, wind_only - m), 0.05);
  // The same window in which the music was measured at its full level, so the wind must be absent
  // there and not merely quieter.
  EXPECT_LT(wave.tone_level(kWindHz, started + m, ducked - m), 0.01);
  EXPECT_GT(wave.tone_level(kWindHz, started + kTrackSecs + m, paused - m), 0.05);
  EXPECT_LT(wave.tone_level(kMusicHz, started + kTrackSecs + m, paused - m), 0.01);
}

}  // namespace
}  // namespace tarn
