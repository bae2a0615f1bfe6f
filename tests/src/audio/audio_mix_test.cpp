// The audio mix: each marked sound plays at its channel's volume from the sound settings times the master
// volume, lowered by the music duck on every channel but dialogue; unmarked and doubly marked sounds are left
// alone. Heard in the captured wave: a settings change moves its own channel only.
#include <gtest/gtest.h>

#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "engine/audio/wave_capture.hpp"
#include "sound_world.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using tw::audio::AudioPlayer;
using tw::audio::AudioSink;
using tw::audio::PlaybackSettings;
using tw::ecs::Entity;

const tw::audio::test::WaveCapture capture("audio_mix");

TEST(AudioMixRules, EffectiveVolumePerChannel) {
  AudioMixSettings mix{0.5f, 0.8f, 0.6f, 0.3f, 0.9f, 0.4f, 0.0f};
  struct Case {
    AudioChannel channel;
    float plain, ducked;  // duck 0 and duck 0.75
  };
  const Case cases[] = {
      {AudioChannel::Menu, 0.4f, 0.1f},      {AudioChannel::Machine, 0.3f, 0.075f},
      {AudioChannel::Music, 0.15f, 0.0375f}, {AudioChannel::Dialogue, 0.45f, 0.45f},  // never ducked
      {AudioChannel::Ambient, 0.2f, 0.05f},
  };
  for (const Case& c : cases) {
    mix.music_duck = 0.0f;
    EXPECT_FLOAT_EQ(effective_volume(mix, c.channel), c.plain) << int(c.channel);
    mix.music_duck = 0.75f;
    EXPECT_FLOAT_EQ(effective_volume(mix, c.channel), c.ducked) << int(c.channel);
  }
  mix.master_volume = 0.0f;
  for (const Case& c : cases) EXPECT_EQ(effective_volume(mix, c.channel), 0.0f);
}

TEST(AudioMixRules, ExactlyOneMarkerNamesTheChannel) {
  EXPECT_EQ(channel_of_markers(false, false, false, false, false), std::nullopt);
  EXPECT_EQ(channel_of_markers(false, false, true, false, true), std::nullopt);
  EXPECT_EQ(channel_of_markers(true, true, true, true, true), std::nullopt);
  EXPECT_EQ(channel_of_markers(true, false, false, false, false), AudioChannel::Menu);
  EXPECT_EQ(channel_of_markers(false, true, false, false, false), AudioChannel::Machine);
  EXPECT_EQ(channel_of_markers(false, false, true, false, false), AudioChannel::Music);
  EXPECT_EQ(channel_of_markers(false, false, false, true, false), AudioChannel::Dialogue);
  EXPECT_EQ(channel_of_markers(false, false, false, false, true), AudioChannel::Ambient);
}

// One looping tone per channel (distinct pitches, so the wave tells them apart), one unmarked and one with two
// markers.
class Mix : public test::SoundWorld {
 protected:
  static constexpr double kHz[5] = {300, 500, 700, 900, 1100};  // menu, machine, music, dialogue, ambient
  static constexpr double kPlainHz = 1300;                      // the unmarked and the doubly marked sound
  void SetUp() override {
    build({{"menu.ogg", 1.0, kHz[0]},
           {"machine.ogg", 1.0, kHz[1]},
           {"music.ogg", 1.0, kHz[2]},
           {"dialogue.ogg", 1.0, kHz[3]},
           {"ambient.ogg", 1.0, kHz[4]},
           {"plain.ogg", 1.0, kPlainHz}});
    settings().sound = Sound{1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1000};
    frame();
    const auto& server = world().resource<tw::asset::AssetServer>();
    auto clip = [&](const char* path) {
      auto h = server.load<tw::asset::AudioClip>(path);
      server.wait_idle();
      frame();
      return server.get_shared(h);
    };
    auto loop = [](float v) { return PlaybackSettings::loop().with_volume(v); };
    auto& cmd = world();
    menu = cmd.spawn(AudioPlayer{clip("menu.ogg")}, loop(0.9f), MenuAudio{}).id();
    machine = cmd.spawn(AudioPlayer{clip("machine.ogg")}, loop(0.9f), MachineAudio{}).id();
    music = cmd.spawn(AudioPlayer{clip("music.ogg")}, loop(0.9f), MusicAudio{}).id();
    dialogue = cmd.spawn(AudioPlayer{clip("dialogue.ogg")}, loop(0.9f), DialogueAudio{}).id();
    ambient = cmd.spawn(AudioPlayer{clip("ambient.ogg")}, loop(0.9f), AmbientAudio{}).id();
    plain = cmd.spawn(AudioPlayer{clip("plain.ogg")}, loop(0.9f)).id();
    doubled = cmd.spawn(AudioPlayer{clip("plain.ogg")}, loop(0.6f), MusicAudio{}, AmbientAudio{}).id();
    frame();
  }
  float volume(Entity e) {
    const AudioSink* s = world().get<AudioSink>(e);
    EXPECT_TRUE(s);
    return s ? s->volume() : -1.0f;
  }
  Entity menu, machine, music, dialogue, ambient, plain, doubled;
};

TEST_F(Mix, SoundsStartAtTheirChannelVolumeAndFollowTheSettingsAndTheDuck) {
  for (Entity e : {menu, machine, music, dialogue, ambient}) EXPECT_FLOAT_EQ(volume(e), 0.5f);
  EXPECT_FLOAT_EQ(volume(plain), 0.9f);
  EXPECT_FLOAT_EQ(volume(doubled), 0.6f);

  // Master 0.5, music 0.3: the playing music follows at once.
  settings().sound.master_volume = 0.5f;
  settings().sound.music_volume = 0.3f;
  frames(2);
  EXPECT_FLOAT_EQ(volume(music), 0.15f);
  EXPECT_FLOAT_EQ(volume(menu), 0.25f);

  world().resource_mut<AudioMixSettings>().music_duck = 0.75f;
  frames(2);
  EXPECT_FLOAT_EQ(volume(music), 0.0375f);
  EXPECT_FLOAT_EQ(volume(menu), 0.0625f);
  EXPECT_FLOAT_EQ(volume(machine), 0.0625f);
  EXPECT_FLOAT_EQ(volume(ambient), 0.0625f);
  EXPECT_FLOAT_EQ(volume(dialogue), 0.25f);
  EXPECT_FLOAT_EQ(volume(plain), 0.9f);
  EXPECT_FLOAT_EQ(volume(doubled), 0.6f);

  // A settings change keeps the duck; master 0 silences every marked sound, not the others.
  settings().sound.master_volume = 0.0f;
  frames(2);
  for (Entity e : {menu, machine, music, dialogue, ambient}) EXPECT_EQ(volume(e), 0.0f);
  EXPECT_FLOAT_EQ(volume(plain), 0.9f);
  EXPECT_FLOAT_EQ(world().resource<AudioMixSettings>().music_duck, 0.75f);
}

TEST_F(Mix, ASoundStartedLaterGetsTheCurrentMix) {
  settings().sound.menu_volume = 0.2f;
  frames(2);
  const auto& server = world().resource<tw::asset::AssetServer>();
  const auto clip = server.load<tw::asset::AudioClip>("menu.ogg");
  settle();
  const Entity later =
      world().spawn(AudioPlayer{server.get_shared(clip)}, PlaybackSettings::once().with_volume(1.0f), MenuAudio{}).id();
  frames(2);
  EXPECT_FLOAT_EQ(volume(later), 0.2f);
}

TEST_F(Mix, OneChannelsSettingMovesOnlyThatChannelInTheCapturedWave) {
  const double playing = now();  // the tones started in SetUp
  run_until_heard(playing + 0.6);
  const double before_from = playing + 0.15, before_to = playing + 0.55;
  settings().sound.machine_volume = 0.125f;  // a quarter of 0.5
  frames(2);
  const double after_from = now() + 0.1, after_to = after_from + 0.4;  // past the mixer's latency
  run_until_heard(after_to + 0.05);
  app.reset();  // closing the device completes the file
  const auto wave = tw::audio::test::read_wave(capture.path());
  ASSERT_GT(wave.length(), after_to - 0.1);
  // Each channel's change is taken against the unmarked tone's in the same windows: a starved machine can leave
  // a few milliseconds of every voice out of the file, which moves all tones alike.
  const auto change = [&](double hz) {
    const double before = wave.tone_level(hz, before_from, before_to);
    EXPECT_GT(before, 0.02) << hz << " Hz not heard";
    return wave.tone_level(hz, after_from, after_to) / before;
  };
  const double unmarked = change(kPlainHz);
  EXPECT_NEAR(unmarked, 1.0, 0.15);
  for (int ch = 0; ch < 5; ++ch)
    EXPECT_NEAR(change(kHz[ch]) / unmarked, ch == 1 ? 0.25 : 1.0, 0.06) << "channel " << ch;
}

}  // namespace
}  // namespace tarn
