/*
 * Builds the app the sound tests run in and steps it either by the real clock or until the
 * captured wave is long enough. Two clocks are in play: frames advance by measured time, while the
 * wave file advances at the audio driver's own pace, so waiting for sound means polling the file's
 * length between short runs of frames. build has to come first, since the other methods use the
 * app it creates.
 */
#include "sound_world.hpp"

#include <thread>

#include "asset/plugin.hpp"
#include "asset/server.hpp"
#include "audio/audio.hpp"
#include "audio/audio_mix.hpp"
#include "core_game/game_modes.hpp"
#include "engine/audio/ogg_encode.hpp"
#include "engine/audio/wave_capture.hpp"
#include "game_state.hpp"
#include "transform/transform.hpp"

namespace tarn::test {

void SoundWorld::build(const std::vector<Tone>& tones) {
  for (const Tone& t : tones) {
    bytes_.push_back(tw::audio::test::encode_sine(t.secs, t.hz, t.amplitude, 1));
    paths_.push_back(t.path);
  }
  // The entries point into the path strings and byte buffers, so they are made only after both
  // vectors have stopped growing; a later push_back could move the strings and leave the pointers
  // dangling.
  for (std::size_t i = 0; i < tones.size(); ++i)
    entries_.push_back({paths_[i].c_str(), bytes_[i].data(), bytes_[i].size()});
  app = std::make_unique<tw::app::App>();
  app->add_plugins(tw::app::MinimalPlugins{},
                   tw::asset::EmbeddedAssetPlugin{tw::asset::EmbeddedTable{entries_.data(), entries_.size()}},
                   tw::asset::AssetPlugin{}, tw::transform::TransformPlugin{}, tw::audio::AudioPlugin{});
  ASSERT_TRUE(world().resource<tw::audio::AudioOutput>().available()) << "the wave driver should open";
  app->init_state<GameState>();
  app->add_sub_state<GameMode>(GameState::Game);
  app->init_resource<StageTwoActivities>();
  app->insert_resource(SettingsGlobal{});
  app->add_plugins(audio_engine_plugin);
}

void SoundWorld::run_for(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  // Each update receives the time since the one before it, so a sleep that overruns its 5 ms is
  // passed on as a longer frame.
  auto last = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t = std::chrono::steady_clock::now();
    app->update(std::chrono::duration_cast<std::chrono::milliseconds>(t - last));
    last = t;
  }
}

double SoundWorld::now() const { return tw::audio::test::captured_seconds(); }

void SoundWorld::run_until_heard(double secs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (now() < secs) {
    // The limit uses the steady clock and not the wave's, because a stalled driver would stop the
    // latter and the loop would never end.
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the wave file stopped at " << now() << " s";
    run_for(std::chrono::milliseconds(10));
  }
}

void SoundWorld::settle() {
  world().resource<tw::asset::AssetServer>().wait_idle();
  frame();
}

}  // namespace tarn::test
