#pragma once
// Headless sound capture for tests: OpenAL Soft's "wave" driver renders everything the process plays into a
// wave file, which the test reads back and measures.
//
//   const tw::audio::test::WaveCapture capture("music");   // before the first OpenAL call (a global object)
//   ... play, then destroy the App (closing the device completes the file) ...
//   const auto wave = tw::audio::test::read_wave(capture.path());
//   wave.tone_level(440.0, 1.0, 1.5);
#include <cstdint>
#include <string>
#include <vector>

namespace tw::audio::test {

// Points OpenAL Soft at a per-process wave file (48 kHz, int16 stereo) through ALSOFT_CONF; `sources` > 0
// limits the device's voices.
class WaveCapture {
 public:
  explicit WaveCapture(const std::string& name, int sources = 0);
  const std::string& path() const { return path_; }
  // Seconds of sound the driver has written so far. The driver renders on its own thread and falls behind the
  // clock under load, so this, not the time since the device opened, tells what was mixed before a change.
  double written() const;

 private:
  std::string path_;
};

// An int16 wave file; levels are of the left channel, in full scale (1.0 = 32768).
struct Wave {
  std::vector<std::int16_t> samples;
  int channels = 0, rate = 0;
  double rms(double from, double to) const;
  // Amplitude (peak, full scale) of the sine at `hz` over [from, to) seconds.
  double tone_level(double hz, double from, double to) const;
  double first_sound(double threshold) const;
  double length() const { return channels ? double(samples.size() / channels) / rate : 0.0; }
};

Wave read_wave(const std::string& path);

// Seconds written so far to the wave file of the process's WaveCapture (0 before the device opens).
double captured_seconds();

}  // namespace tw::audio::test
