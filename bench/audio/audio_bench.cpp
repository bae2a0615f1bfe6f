// Starting the shipped music track: the frame that starts it (streamed: the worker decodes), against decoding the
// whole track as a start frame did before streaming. Runs on OpenAL Soft's null output.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "audio/audio.hpp"

using namespace tw;
using namespace tw::audio;

namespace {

std::shared_ptr<const AudioClip> music() {
  static const std::shared_ptr<const AudioClip> clip = [] {
    std::ifstream f(std::string(TW_CONTENT_DIR) + "/core/audio/music/tarnwright_tier_1.ogg", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto probed = asset::probe_ogg_vorbis(bytes);
    AudioClip c = probed ? std::move(*probed) : AudioClip{};
    c.encoded = std::move(bytes);
    return std::make_shared<const AudioClip>(std::move(c));
  }();
  return clip;
}

void BM_MusicStartFrame(benchmark::State& state) {
  setenv("ALSOFT_DRIVERS", "null", 1);
  app::App app;
  app.add_plugins(app::MinimalPlugins{}, transform::TransformPlugin{}, AudioPlugin{});
  app.update(std::chrono::milliseconds(16));
  const auto clip = music();
  if (clip->frames == 0) {
    state.SkipWithError("music track not generated");
    return;
  }
  for (auto _ : state) {
    const ecs::Entity e = app.world().spawn(AudioPlayer{clip}, PlaybackSettings::once()).id();
    app.update(std::chrono::milliseconds(16));  // the frame the music starts in
    state.PauseTiming();
    app.world().despawn(e);
    app.update(std::chrono::milliseconds(16));
    state.ResumeTiming();
  }
  state.counters["track_s"] = clip->duration_secs();
}
BENCHMARK(BM_MusicStartFrame)->Unit(benchmark::kMillisecond);

void BM_DecodeWholeMusic(benchmark::State& state) {
  const auto clip = music();
  for (auto _ : state) {
    DecodeResult r = decode_ogg_vorbis(clip->encoded);
    benchmark::DoNotOptimize(r.audio);
  }
}
BENCHMARK(BM_DecodeWholeMusic)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
