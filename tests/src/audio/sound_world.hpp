#pragma once
// A game-shaped app for the sound tests: the real audio output (rendered to a wave file by the process's
// WaveCapture), an asset server serving test tones under game paths, the game's states, the settings record and
// the audio mix. Frames can be stepped in virtual time (timing checks) or in real time (what the wave file hears).
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "asset/source.hpp"
#include "settings/settings.hpp"

namespace tarn::test {

// A sine tone encoded as Ogg Vorbis, served at `path`.
struct Tone {
  std::string path;
  double secs = 1.0;
  double hz = 440.0;
  float amplitude = 0.5f;
};

class SoundWorld : public ::testing::Test {
 protected:
  // Builds the app with these files; call from SetUp of the test (or the derived fixture).
  void build(const std::vector<Tone>& tones);
  void TearDown() override { app.reset(); }

  tw::ecs::World& world() { return app->world(); }
  SettingsGlobal& settings() { return world().resource_mut<SettingsGlobal>(); }
  void frame(std::chrono::milliseconds dt = std::chrono::milliseconds(10)) { app->update(dt); }
  void frames(int n, std::chrono::milliseconds dt = std::chrono::milliseconds(10)) {
    for (int i = 0; i < n; ++i) frame(dt);
  }
  // Steps frames in real time for `d`: what plays meanwhile lands in the wave file.
  void run_for(std::chrono::milliseconds d);
  // Where the wave file has got to, in seconds. The driver renders on its own thread and lags the clock under
  // load: what is in the file before this was mixed before now, what comes after will hear a change made now.
  double now() const;
  // Steps frames in real time until the wave file reaches `secs` (failing the test if that takes 20 s).
  void run_until_heard(double secs);
  // Waits for the asset workers, then runs a frame so finished loads are published.
  void settle();

  std::unique_ptr<tw::app::App> app;

 private:
  std::vector<std::vector<std::uint8_t>> bytes_;
  std::vector<std::string> paths_;
  std::vector<tw::asset::EmbeddedEntry> entries_;
};

}  // namespace tarn::test
