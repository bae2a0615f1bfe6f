#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/audio.hpp"
#include "ogg_encode.hpp"
#include "support/log_capture.hpp"
#include "wave_capture.hpp"

using namespace tw;
using namespace tw::audio;
using ecs::Entity;
using transform::Transform;
using namespace std::chrono_literals;

namespace {

// Every test process renders into its own wave file; the configuration is read once, at the first OpenAL
// call, so it is set up before main. 16 voices, so a test can run the device out of them.
const tw::audio::test::WaveCapture wave_capture("audio_test", 16);
std::string wave_path() { return wave_capture.path(); }

// A clip as the asset loader makes it: the encoded file with its probed stream facts.
std::shared_ptr<const AudioClip> sine_clip(double secs, float amplitude = 0.5f, int channels = 1) {
  std::vector<std::uint8_t> bytes = tw::audio::test::encode_sine(secs, 440.0, amplitude, channels);
  auto probed = asset::probe_ogg_vorbis(bytes);
  EXPECT_TRUE(probed);
  AudioClip clip = probed ? std::move(*probed) : AudioClip{};
  clip.encoded = std::move(bytes);
  return std::make_shared<AudioClip>(std::move(clip));
}

struct AudioApp : ::testing::Test {
  std::unique_ptr<app::App> app = std::make_unique<app::App>();
  void SetUp() override {
    app->add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, AudioPlugin{});
    ASSERT_TRUE(w().resource<AudioOutput>().available()) << "the wave driver should open";
    app->update(16ms);
  }
  ecs::World& w() { return app->world(); }
  // Steps frames in real time (the device plays in real time) until `done` or the time is up.
  template <class F>
  bool run_until(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      app->update(10ms);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void run_for(std::chrono::milliseconds d) {
    run_until([] { return false; }, d);
  }
  // Where the wave file has got to, in seconds. The driver renders on its own thread, falls behind the clock
  // under load and then catches up in a burst, so spans of sound are measured here, never on the clock.
  static double heard() { return wave_capture.written(); }
  // Steps frames until the wave file reaches `secs` (failing the test if that takes 20 s).
  void run_until_heard(double secs) {
    EXPECT_TRUE(run_until([&] { return heard() >= secs; }, 20s))
        << "the wave file stopped at " << heard() << " s, short of " << secs << " s";
  }
};

TEST(OggDecode, DecodesWhatWasEncodedAndRejectsDamage) {
  const auto bytes = tw::audio::test::encode_sine(0.5, 440.0, 0.5f, 2);
  DecodeResult ok = decode_ogg_vorbis(bytes);
  ASSERT_TRUE(ok.audio) << ok.error;
  EXPECT_EQ(ok.audio->channels, 2u);
  EXPECT_EQ(ok.audio->sample_rate, 48000u);
  EXPECT_NEAR(ok.audio->duration_secs(), 0.5, 0.01);
  std::int16_t peak = 0;
  for (std::int16_t s : ok.audio->samples) peak = std::max<std::int16_t>(peak, std::int16_t(std::abs(s)));
  EXPECT_NEAR(peak / 32768.0, 0.5, 0.05);

  struct Bad {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Bad> bad = {
      {"empty", {}}, {"text", {'h', 'e', 'l', 'l', 'o'}}, {"ogg magic only", {'O', 'g', 'g', 'S', 0, 2}}};
  bad.push_back({"first page only", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 60)});
  for (const Bad& b : bad) {
    DecodeResult r = decode_ogg_vorbis(b.bytes);
    EXPECT_FALSE(r.audio) << b.name;
    EXPECT_FALSE(r.error.empty()) << b.name;
  }
}

TEST(AudioDevice, OpensSomeOutputWithoutConfiguredDrivers) {
  // A fresh process with no driver choice: on a machine without sound hardware (CI) this must still give a
  // working device (the null output), so that sinks appear.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("ALSOFT_DRIVERS");
        unsetenv("ALSOFT_CONF");
        AudioOutput out;
        std::exit(out.available() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The device opens on its own thread while the frames go on: a failure there is logged as before, the program
// runs on without sound, and no player gets a sink.
TEST(AudioDevice, ADeviceThatCannotOpenIsLoggedAndTheFramesGoOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("ALSOFT_CONF");
        setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
        tw::test::LogCapture log;
        app::App app;
        app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, AudioPlugin{});
        const Entity e = app.world().spawn(AudioPlayer{sine_clip(0.2)}, PlaybackSettings::once()).id();
        const auto& out = app.world().resource<AudioOutput>();
        for (int i = 0; i < 400 && !out.opened(); ++i) app.update(10ms);
        app.update(10ms);
        const std::string warn = tw::test::log_line(log.text(), "No audio device could be opened; sound is off");
        const bool ok = out.opened() && !out.available() && !app.world().has<AudioSink>(e) &&
                        warn.find("warn") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A sound asked for while the device is still opening waits for it instead of being dropped.
TEST(AudioDevice, APlayerSpawnedBeforeTheDeviceIsOpenGetsItsSink) {
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, AudioPlugin{});
  const Entity e = app.world().spawn(AudioPlayer{sine_clip(0.2)}, PlaybackSettings::once()).id();
  const auto& out = app.world().resource<AudioOutput>();
  for (int i = 0; i < 400 && !out.opened(); ++i) {
    app.update(10ms);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(out.available()) << "the wave driver should open";
  app.update(10ms);
  EXPECT_TRUE(app.world().has<AudioSink>(e));
}

TEST(OggDecode, DecodesAGeneratedGameSound) {
  // The start-up sound of the fabricator: 4080 ms at 48 kHz.
  std::ifstream f(std::string(TW_CONTENT_DIR) + "/core/audio/machines/SD_TW_FabricatorStart_4080.ogg",
                  std::ios::binary);
  ASSERT_TRUE(f) << "generated content missing";
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  DecodeResult r = decode_ogg_vorbis(bytes);
  ASSERT_TRUE(r.audio) << r.error;
  EXPECT_EQ(r.audio->sample_rate, 48000u);
  EXPECT_NEAR(r.audio->duration_secs(), 4.080, 0.01);
}

TEST_F(AudioApp, SinkAppearsInTheFrameTheClipIsThereAndFiresItsObserver) {
  int added = 0;
  app->add_observer([&added](ecs::On<ecs::Add, AudioSink> ev, ecs::Query<AudioSink&> q) {
    ++added;
    if (auto s = q.get(ev.entity())) s->set_volume(0.25f);  // what a mixer does
  });
  Entity e = w().spawn(AudioPlayer{}, PlaybackSettings::loop()).id();  // clip still loading
  app->update(10ms);
  EXPECT_FALSE(w().has<AudioSink>(e));
  w().get_mut<AudioPlayer>(e)->clip = sine_clip(0.2);
  app->update(10ms);
  ASSERT_TRUE(w().has<AudioSink>(e));
  EXPECT_EQ(added, 1);
  EXPECT_FLOAT_EQ(w().get<AudioSink>(e)->volume(), 0.25f);
  app->update(10ms);
  EXPECT_EQ(added, 1);
}

TEST_F(AudioApp, SinkOperationsReachTheSource) {
  Entity e =
      w().spawn(AudioPlayer{sine_clip(0.3)}, PlaybackSettings::loop().with_volume(0.8f).with_speed(1.5f).start_paused())
          .id();
  app->update(10ms);
  AudioSink sink = *w().get<AudioSink>(e);
  EXPECT_TRUE(sink.is_paused());
  EXPECT_FALSE(sink.is_empty());
  EXPECT_FLOAT_EQ(sink.volume(), 0.8f);
  EXPECT_FLOAT_EQ(sink.speed(), 1.5f);
  sink.play();
  EXPECT_FALSE(sink.is_paused());
  sink.set_volume(0.3f);
  EXPECT_FLOAT_EQ(sink.volume(), 0.3f);
  sink.set_volume(-1.0f);
  EXPECT_FLOAT_EQ(sink.volume(), 0.0f);
  sink.pause();
  EXPECT_TRUE(sink.is_paused());
  EXPECT_FALSE(sink.is_empty());
  sink.stop();
  EXPECT_TRUE(sink.is_empty());
  sink.play();  // a stopped sink stays empty
  EXPECT_TRUE(sink.is_empty());
}

TEST_F(AudioApp, PlaybackModesAtTheEnd) {
  Entity despawn = w().spawn(AudioPlayer{sine_clip(0.15)}, PlaybackSettings::despawn()).id();
  Entity remove = w().spawn(AudioPlayer{sine_clip(0.15)}, PlaybackSettings::remove()).id();
  Entity once = w().spawn(AudioPlayer{sine_clip(0.15)}, PlaybackSettings::once()).id();
  Entity loop = w().spawn(AudioPlayer{sine_clip(0.1)}, PlaybackSettings::loop()).id();
  const double started = heard();
  app->update(10ms);
  ASSERT_TRUE(w().has<AudioSink>(despawn));
  ASSERT_TRUE(run_until([&] { return !w().contains(despawn); }, 20s)) << "the 0.15 s sound never ended";
  EXPECT_GE(heard() - started, 0.1) << "despawned before the sound could have played";
  run_for(100ms);
  EXPECT_TRUE(w().contains(remove));
  EXPECT_FALSE(w().has<AudioSink>(remove));
  EXPECT_FALSE(w().has<AudioPlayer>(remove));
  ASSERT_TRUE(w().has<AudioSink>(once));
  EXPECT_TRUE(w().get<AudioSink>(once)->is_empty());
  // The loop is far past its clip length and still plays.
  ASSERT_TRUE(w().has<AudioSink>(loop));
  EXPECT_FALSE(w().get<AudioSink>(loop)->is_empty());
}

TEST_F(AudioApp, DespawningOrRemovingThePlayerStopsTheSound) {
  Entity a = w().spawn(AudioPlayer{sine_clip(0.2)}, PlaybackSettings::loop()).id();
  Entity b = w().spawn(AudioPlayer{sine_clip(0.2)}, PlaybackSettings::loop()).id();
  app->update(10ms);
  std::weak_ptr<detail::Voice> va = w().get<AudioSink>(a)->voice();
  std::weak_ptr<detail::Voice> vb = w().get<AudioSink>(b)->voice();
  ASSERT_FALSE(va.expired());
  w().despawn(a);
  w().remove<AudioPlayer>(b);
  app->update(10ms);
  EXPECT_TRUE(va.expired());
  EXPECT_TRUE(vb.expired());
  EXPECT_FALSE(w().has<AudioSink>(b));
}

TEST_F(AudioApp, SpatialSourcesFollowTheirEntityRelativeToTheListener) {
  Entity ears = w().spawn(Transform{}, SpatialListener{}).id();
  EXPECT_FLOAT_EQ(w().get<SpatialListener>(ears)->left_ear.x, -0.5f);
  EXPECT_FLOAT_EQ(w().get<SpatialListener>(ears)->right_ear.x, 0.5f);
  Entity src = w().spawn(Transform::from_xyz(10, 0, 0), AudioPlayer{sine_clip(0.3, 0.5f, 2)},
                         PlaybackSettings::loop().with_spatial(true).with_spatial_scale(glm::vec3(0.12f)))
                   .id();
  Entity flat = w().spawn(Transform::from_xyz(10, 0, 0), AudioPlayer{sine_clip(0.3)}, PlaybackSettings::loop()).id();
  app->update(10ms);
  auto at = [&](Entity e) { return w().get<AudioSink>(e)->source_position(); };
  EXPECT_NEAR(at(src).x, 1.2f, 1e-4f);
  EXPECT_NEAR(glm::length(at(flat)), 0.0f, 1e-6f);
  w().get_mut<Transform>(src)->translation = {0, 0, -20};
  app->update(10ms);
  EXPECT_NEAR(at(src).z, -2.4f, 1e-4f);
  // The listener turned round: what was ahead is behind it.
  w().get_mut<Transform>(ears)->rotation = glm::angleAxis(3.14159265f, glm::vec3(0, 1, 0));
  app->update(10ms);
  EXPECT_NEAR(at(src).z, 2.4f, 1e-3f);
  EXPECT_NEAR(at(src).x, 0.0f, 1e-3f);
}

using tw::audio::test::read_wave;
using tw::audio::test::Wave;

TEST_F(AudioApp, WaveCaptureShowsTheSoundStartingAndDucking) {
  Entity e = w().spawn(AudioPlayer{sine_clip(0.25, 0.5f)}, PlaybackSettings::loop()).id();
  app->update(10ms);
  ASSERT_TRUE(w().has<AudioSink>(e));
  run_until_heard(heard() + 0.4);
  w().get_mut<AudioSink>(e)->set_volume(0.25f);  // ducked by 0.75
  run_until_heard(heard() + 0.1 + 0.35);         // past the mixer's latency, then the ducked window
  const double played_to = heard();
  app.reset();  // closes the device, which completes the file
  const Wave wave = read_wave(wave_path());
  ASSERT_EQ(wave.channels, 2);
  ASSERT_EQ(wave.rate, 48000);
  ASSERT_GE(wave.length(), played_to);
  const double start = wave.first_sound(0.01);
  ASSERT_GE(start, 0.0) << "nothing was played";
  const double full = wave.rms(start + 0.05, start + 0.3);
  const double ducked = wave.rms(played_to - 0.3, played_to - 0.05);
  // A centred mono source reaches each channel at about 1/sqrt(2) of its level; the sine's RMS is peak/sqrt(2).
  EXPECT_GT(full, 0.15);
  EXPECT_NEAR(ducked / full, 0.25, 0.04);
}

// Zero crossings of the left channel per second over [from, to).
double crossings_per_sec(const Wave& w, double from, double to) {
  const std::size_t a = std::size_t(from * w.rate), b = std::size_t(to * w.rate);
  int n = 0;
  for (std::size_t i = a + 1; i < b; ++i)
    if ((w.samples[(i - 1) * w.channels] < 0) != (w.samples[i * w.channels] < 0)) ++n;
  return n / (to - from);
}

// The quietest 10 ms stretch of [from, to): a gap in the sound (an underrun, a late loop) shows as silence there.
struct Quietest {
  double level = 1e9, at = -1.0;
};
Quietest quietest_window(const Wave& w, double from, double to) {
  Quietest q;
  for (double t = from; t + 0.01 <= to; t += 0.005)
    if (const double l = w.rms(t, t + 0.01); l < q.level) q = {l, t};
  return q;
}

TEST_F(AudioApp, ALongSoundStreamsWithoutDecodingOnTheMainThread) {
  const double secs = 20.0;  // past the streaming length of 8 s, as the music and the wind are
  auto clip = sine_clip(secs, 0.5f);
  Entity e = w().spawn(AudioPlayer{clip}, PlaybackSettings::once()).id();
  const double spawned = heard();  // the 20 s clip took a while to encode after the device opened
  app->update(10ms);
  ASSERT_TRUE(w().has<AudioSink>(e));  // the sink is there in the first frame all the same
  // Read through the world, not kept: a copy would hold the device open past the app.
  const auto sink = [&] { return w().get<AudioSink>(e); };
  EXPECT_TRUE(sink()->is_streamed());
  // The first frame handed the device at most a block or so: the rest is decoded on the worker.
  EXPECT_LT(sink()->buffered_secs(), 1.5);
  double most = 0.0;
  bool fed = run_until([&] { return sink()->buffered_secs() > 0.0; }, 20s);
  ASSERT_TRUE(fed) << "the worker fed nothing";
  const bool played = run_until(
      [&] {
        most = std::max(most, sink()->buffered_secs());
        return heard() > spawned + 1.6;
      },
      20s);
  EXPECT_TRUE(played) << "the wave file stopped at " << heard() << " s";
  EXPECT_GT(most, 0.3);
  EXPECT_LT(most, 1.5) << "the source should hold about a second, never the whole " << secs << " s";
  EXPECT_FALSE(sink()->is_empty());
  // What was mixed while frames fed the source; the stream runs dry in the teardown after it.
  const double played_to = heard();
  app.reset();
  const Wave wave = read_wave(wave_path());
  const double start = wave.first_sound(0.01);
  ASSERT_GE(start, 0.0) << "nothing was played";
  EXPECT_LT(start - spawned, 0.5);
  ASSERT_GE(wave.length(), played_to);
  const double end = played_to - 0.05;
  ASSERT_GT(end - start, 1.0);
  // The right samples, without a gap: a steady 440 Hz at full level all along.
  EXPECT_NEAR(crossings_per_sec(wave, start + 0.05, end), 880.0, 10.0);
  const Quietest gap = quietest_window(wave, start + 0.05, end);
  EXPECT_GT(gap.level, 0.15) << "at " << gap.at << " s of " << start << " to " << end << " s";
}

TEST_F(AudioApp, StreamedSoundsLoopWithoutAGapAndEndWhenPlayedOnce) {
  w().resource_mut<AudioOutput>().set_stream_above_secs(0.1);  // stream even short test clips
  Entity looped = w().spawn(AudioPlayer{sine_clip(0.3, 0.5f)}, PlaybackSettings::loop()).id();
  Entity once = w().spawn(AudioPlayer{sine_clip(0.3, 0.0f)}, PlaybackSettings::despawn()).id();
  app->update(10ms);
  ASSERT_TRUE(w().has<AudioSink>(looped) && w().get<AudioSink>(looped)->is_streamed());
  const double playing = heard();
  EXPECT_TRUE(run_until([&] { return !w().contains(once); }, 20s)) << "a streamed sound played once ends";
  run_until_heard(playing + 1.1);
  EXPECT_FALSE(w().get<AudioSink>(looped)->is_empty());
  const double played_to = heard();  // mixed while frames fed the stream; the teardown after it runs dry
  app.reset();
  const Wave wave = read_wave(wave_path());
  const double start = wave.first_sound(0.01);
  ASSERT_GE(start, 0.0);
  ASSERT_GE(wave.length(), played_to);
  const double end = played_to - 0.05;
  ASSERT_GT(end - start, 0.9);  // three turns of the loop at least
  const Quietest gap = quietest_window(wave, start + 0.05, end);
  EXPECT_GT(gap.level, 0.1) << "at " << gap.at << " s of " << start << " to " << end << " s";
}

TEST_F(AudioApp, ShortSoundsStayDecodedWhileTheirClipLives) {
  auto clip = sine_clip(0.1, 0.3f);
  for (int round = 0; round < 2; ++round) {
    Entity e = w().spawn(AudioPlayer{clip}, PlaybackSettings::despawn()).id();
    app->update(10ms);
    EXPECT_TRUE(w().has<AudioSink>(e));
    EXPECT_FALSE(w().get<AudioSink>(e)->is_streamed());
    EXPECT_NEAR(w().get<AudioSink>(e)->buffered_secs(), 0.1, 0.03);
    ASSERT_TRUE(run_until([&] { return !w().contains(e); }, 20s)) << "the 0.1 s sound never ended";
    // No voice uses it now, yet the decoded sound is kept for the next start (a walk loop restarting).
    EXPECT_EQ(w().resource<AudioOutput>().cached_sounds(), 1u) << "round " << round;
  }
  clip.reset();
  app->update(10ms);
  EXPECT_EQ(w().resource<AudioOutput>().cached_sounds(), 0u) << "a released clip's samples are freed";
}

TEST_F(AudioApp, MoreSoundsThanVoicesWaitAndAreLoggedOnce) {
  tw::test::LogCapture log;
  auto clip = sine_clip(0.2, 0.1f);
  std::vector<Entity> sounds;
  for (int i = 0; i < 20; ++i) sounds.push_back(w().spawn(AudioPlayer{clip}, PlaybackSettings::loop()).id());
  for (int i = 0; i < 10; ++i) app->update(10ms);
  auto playing = [&] {
    return std::count_if(sounds.begin(), sounds.end(), [&](Entity e) { return w().has<AudioSink>(e); });
  };
  EXPECT_EQ(playing(), 16);
  // Four voices come free: the waiting sounds take them.
  for (int i = 0; i < 4; ++i) w().despawn(sounds[std::size_t(i)]);
  sounds.erase(sounds.begin(), sounds.begin() + 4);
  app->update(10ms);
  app->update(10ms);
  EXPECT_EQ(playing(), 16);
  const std::string text = log.text();
  std::size_t count = 0;
  for (std::size_t at = text.find("than the device has voices"); at != std::string::npos;
       at = text.find("than the device has voices", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << text;
}

}  // namespace
