/*
 * Sends OpenAL Soft's output to a wave file by way of a config file and environment variables,
 * then parses and measures such files. The constructor must run before OpenAL reads its settings,
 * and it also registers the object that captured_seconds asks. Both written and read_wave rely on
 * parse_header: the first looks at a file that may still be growing, the second loads the samples
 * that the Wave methods measure.
 */
#include "wave_capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tw::audio::test {
namespace {

// Not owned. The WaveCapture constructed last is the one used, and it must outlive later calls to
// captured_seconds.
const WaveCapture* process_capture = nullptr;

struct Header {
  int channels = 0, rate = 0, bits = 0;
  std::size_t data = 0;  // offset of the first sample; 0 while the header is incomplete
  std::size_t data_len = 0;
};

// Walks the RIFF chunks up to "data". If that chunk is not reached, data stays 0, which callers
// take as no usable header.
Header parse_header(const std::vector<char>& d) {
  auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(d[at]) | std::uint8_t(d[at + 1]) << 8); };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  Header h;
  if (d.size() < 12 || std::string(d.data(), 4) != "RIFF") return h;
  std::size_t pos = 12;
  while (pos + 8 <= d.size()) {
    const std::string id(d.data() + pos, 4);
    const std::size_t len = u32(pos + 4);
    // 24 bytes are the 8-byte chunk header and the 16 bytes of basic format fields read below.
    if (id == "fmt " && pos + 24 <= d.size()) {
      h.channels = u16(pos + 10);
      h.rate = int(u32(pos + 12));
      h.bits = u16(pos + 22);
    } else if (id == "data") {
      h.data = pos + 8;
      h.data_len = len;
      return h;
    }
    // RIFF pads chunks to an even size: a chunk of length 5 takes 8 + 5 + 1 = 14 bytes.
    pos += 8 + len + (len & 1);
  }
  return h;
}

}  // namespace

WaveCapture::WaveCapture(const std::string& name, int sources) {
  const std::string base = "/tmp/tw_" + name + "_" + std::to_string(getpid());
  path_ = base + ".wav";
  const std::string conf = base + ".conf";
  std::ofstream f(conf);
  f << "[general]\ndrivers = wave\nfrequency = 48000\nsample-type = int16\nchannels = stereo\n";
  if (sources > 0) f << "sources = " << sources << "\n";
  f << "[wave]\nfile = " << path_ << "\n";
  f.close();
  // The final 1 replaces a value already present in the environment.
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  process_capture = this;
}

// Uses the file's size, not the length in the header, so the result follows the file as it grows.
// At 48 kHz int16 stereo a second is 192000 bytes, so 96000 bytes past the header give 0.5.
double WaveCapture::written() const {
  std::ifstream f(path_, std::ios::binary);
  std::vector<char> head(256);
  f.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(f.gcount()));
  const Header h = parse_header(head);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec || !h.data || !h.rate || !h.channels || h.bits < 8 || size < h.data) return 0.0;
  return double(size - h.data) / (double(h.channels) * (h.bits / 8) * h.rate);
}

double captured_seconds() { return process_capture ? process_capture->written() : 0.0; }

double Wave::rms(double from, double to) const {
  const std::size_t a = std::size_t(std::max(from, 0.0) * rate);
  const std::size_t b = std::min(std::size_t(std::max(to, 0.0) * rate), samples.size() / channels);
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(samples[i * channels]) * samples[i * channels];
  return b > a ? std::sqrt(sum / double(b - a)) / 32768.0 : 0.0;
}

// Correlates the samples with a cosine and a sine at hz, so the phase of the tone does not matter.
// The factor 2 / (b - a) turns the sum into a peak amplitude, most accurate when the window spans
// whole periods.
double Wave::tone_level(double hz, double from, double to) const {
  const std::size_t a = std::size_t(std::max(from, 0.0) * rate);
  const std::size_t b = std::min(std::size_t(std::max(to, 0.0) * rate), samples.size() / channels);
  if (b <= a) return 0.0;
  double re = 0, im = 0;
  const double w = 2.0 * M_PI * hz / rate;
  for (std::size_t i = a; i < b; ++i) {
    const double s = samples[i * channels] / 32768.0;
    re += s * std::cos(w * double(i));
    im -= s * std::sin(w * double(i));
  }
  return 2.0 * std::hypot(re, im) / double(b - a);
}

// Returns the time in seconds, or -1 if no left sample exceeds the threshold.
double Wave::first_sound(double threshold) const {
  for (std::size_t i = 0; i < samples.size() / channels; ++i)
    if (std::abs(samples[i * channels]) / 32768.0 > threshold) return double(i) / rate;
  return -1;
}

Wave read_wave(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Wave w;
  const Header h = parse_header(d);
  if (!h.data || h.bits != 16) return w;
  w.channels = h.channels;
  w.rate = h.rate;
  // The smaller of the declared length and the bytes present keeps the copy inside d.
  w.samples.resize(std::min(h.data_len, d.size() - h.data) / 2);
  std::memcpy(w.samples.data(), d.data() + h.data, w.samples.size() * 2);
  return w;
}

}  // namespace tw::audio::test
