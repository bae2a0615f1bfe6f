// Checks the generated sounds in the content tree: every path the game loads exists, decodes as 48 kHz Ogg
// Vorbis with the right channel count and exact length, loops join seamlessly and one-shots start and end quietly.
#include "ogg_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <regex>
#include <string>

namespace tw::content_audio {
namespace {

using testing::decode_file;
using testing::Decoded;

// One row per sound; `loop` decides whether the seam or the quiet start and end are checked.
struct SoundCase {
  const char* path;
  int channels;
  bool loop;
  std::int64_t frames;  // 0: take the length from the "_NNNNN" (ms) in the name; -1: any length
};

// Dialogue aside, these are every sound of the content tree.
const SoundCase kSounds[] = {
    {"core/audio/ambient/SD_TW_wind.ogg", 2, true, -1},
    {"core/audio/machines/SD_TW_CoreCrafting_11251.ogg", 2, true, 0},
    {"core/audio/machines/SD_TW_FabricatorLoop_22905.ogg", 2, true, 0},
    {"core/audio/machines/SD_TW_FabricatorStart_4080.ogg", 2, false, 0},
    {"core/audio/machines/SD_TW_FurnaceLoop_36886.ogg", 2, true, 0},
    {"core/audio/machines/SD_TW_FurnaceStart_5488.ogg", 2, false, 0},
    {"core/audio/machines/SD_TW_GasExtractorLoop_23645.ogg", 2, true, 0},
    {"core/audio/machines/SD_TW_GasExtractorStart_6455.ogg", 2, false, 0},
    {"core/audio/machines/SD_TW_MinerLoop_22975.ogg", 2, true, 0},
    {"core/audio/machines/SD_TW_MinerStart_5399.ogg", 2, false, 0},
    {"core/audio/mekframes/SD_TW_Handmining.ogg", 2, true, -1},
    {"core/audio/mekframes/SD_TW_MekframeWalk.ogg", 2, true, -1},
    {"core/audio/mekframes/SD_TW_MekframeWalk_quieter.ogg", 2, true, -1},
    {"core/audio/menu/SD_TW_build.ogg", 2, false, -1},
    {"core/audio/menu/SD_TW_rotateWoosh.ogg", 2, false, -1},
    {"core/audio/music/tarnwright_tier_1.ogg", 2, false, 17'400'000},
    {"main_menu/sound/mouse_click.ogg", 1, false, -1},
    {"main_menu/sound/mouse_over.ogg", 1, false, -1},
};

std::string content(const std::string& rel) { return std::string(TW_CONTENT_DIR) + "/" + rel; }

// A number in the name is a length in milliseconds, at 48 frames each: "_11251.ogg" gives 540048
// frames. A row with a non-zero `frames` never reaches the pattern, which matters for
// "tarnwright_tier_1.ogg", whose "_1" would otherwise be read as 1 ms. Without a number the result
// is -2, which the caller treats like -1, as any length.
std::int64_t expected_frames(const SoundCase& c) {
  if (c.frames != 0) return c.frames;
  std::smatch m;
  const std::string p = c.path;
  if (!std::regex_search(p, m, std::regex("_([0-9]+)\\.ogg$"))) return -2;
  return std::stoll(m[1].str()) * 48;
}

// Level over the frames from `from` up to but not including `to`, all channels taken together.
// `to` has to be greater than `from`, since the sum is divided by their difference.
double rms(const Decoded& d, std::size_t from, std::size_t to) {
  double s = 0;
  for (std::size_t i = from * static_cast<std::size_t>(d.channels); i < to * static_cast<std::size_t>(d.channels);
       ++i) {
    s += static_cast<double>(d.samples[i]) * d.samples[i];
  }
  return std::sqrt(s / static_cast<double>((to - from) * static_cast<std::size_t>(d.channels)));
}

class GeneratedSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(GeneratedSound, DecodesWithTheStatedLayoutAndLength) {
  const SoundCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(content(c.path))) << c.path;
  const Decoded d = decode_file(content(c.path));
  ASSERT_TRUE(d.ok) << c.path << " does not decode";
  EXPECT_EQ(d.rate, 48000);
  EXPECT_EQ(d.channels, c.channels);
  EXPECT_EQ(static_cast<std::int64_t>(d.frames()), d.pcm_total) << "granule position and decoded length differ";
  const std::int64_t want = expected_frames(c);
  if (want >= 0) {
    // Within 1 ms of the stated length (in practice exact).
    EXPECT_NEAR(static_cast<double>(d.pcm_total), static_cast<double>(want), 48.0);
    // The check above lets 48 frames pass and this one none, so a sound that is a few frames off
    // fails only here.
    EXPECT_EQ(d.pcm_total, want);
  } else {
    // For sounds without a stated length, at least more than 20 ms (960 frames) has to be there.
    EXPECT_GT(d.pcm_total, 48 * 20);
  }
}

TEST_P(GeneratedSound, IsCleanAndAudible) {
  const SoundCase& c = GetParam();
  const Decoded d = decode_file(content(c.path));
  ASSERT_TRUE(d.ok);
  float peak = 0;
  for (float x : d.samples) peak = std::max(peak, std::fabs(x));
  EXPECT_LT(peak, 0.99f) << "clipping";
  EXPECT_GT(peak, 0.05f) << "nearly silent";
  const double level = rms(d, 0, d.frames());
  EXPECT_GT(level, 0.01);  // above -40 dBFS
  EXPECT_LT(level, 0.3);   // below about -10 dBFS
  // No DC offset.
  for (int ch = 0; ch < d.channels; ++ch) {
    // The mean is taken per channel, because opposite offsets in left and right would cancel in a
    // common mean.
    double mean = 0;
    for (std::size_t i = 0; i < d.frames(); ++i) mean += d.at(i, ch);
    EXPECT_LT(std::fabs(mean / static_cast<double>(d.frames())), 0.01);
  }
}

TEST_P(GeneratedSound, LoopsJoinAndOneShotsFade) {
  const SoundCase& c = GetParam();
  const Decoded d = decode_file(content(c.path));
  ASSERT_TRUE(d.ok);
  const std::size_t n = d.frames();
  // Too short a sound would leave the percentile below without meaning, and n - 1 would wrap
  // around for an empty one.
  ASSERT_GT(n, 1000u);
  for (int ch = 0; ch < d.channels; ++ch) {
    if (c.loop) {
      // Played in a loop, the step from the last frame to the first must look like an ordinary step.
      std::vector<double> steps;
      for (std::size_t i = 1; i < n; ++i) steps.push_back(std::fabs(double(d.at(i, ch)) - d.at(i - 1, ch)));
      // Only the element at this index has to be in its sorted place, so a full sort is not
      // needed. For 48000 frames there are 47999 steps and the index is 47951, which leaves 47
      // larger steps above it.
      std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() * 999 / 1000),
                       steps.end());
      const double p999 = steps[steps.size() * 999 / 1000];
      // Taking the 99.9th percentile instead of the maximum keeps a single click inside the loop
      // from excusing one at the seam. The floor of 0.01 keeps very smooth loops from failing over
      // an inaudible step.
      EXPECT_LE(std::fabs(double(d.at(0, ch)) - d.at(n - 1, ch)), std::max(p999, 0.01)) << "click at the loop seam";
    } else {
      // 0.02 is about -34 dBFS.
      EXPECT_LT(std::fabs(d.at(0, ch)), 0.02f) << "one-shot starts with a click";
      EXPECT_LT(std::fabs(d.at(n - 1, ch)), 0.02f) << "one-shot is cut off at its end";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Content, GeneratedSound, ::testing::ValuesIn(kSounds),
                         [](const ::testing::TestParamInfo<SoundCase>& p) {
                           // The test name is built from the file name alone, so two sounds with
                           // the same name in different folders would collide, which GoogleTest
                           // refuses.
                           std::string name = std::filesystem::path(p.param.path).stem().string();
                           for (auto& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(GeneratedSound, QuieterWalkIsQuieterThanTheWalk) {
  const Decoded loud = decode_file(content("core/audio/mekframes/SD_TW_MekframeWalk.ogg"));
  const Decoded quiet = decode_file(content("core/audio/mekframes/SD_TW_MekframeWalk_quieter.ogg"));
  ASSERT_TRUE(loud.ok && quiet.ok);
  // A factor of 0.7 asks for a difference of at least about 3 dB.
  EXPECT_LT(rms(quiet, 0, quiet.frames()), 0.7 * rms(loud, 0, loud.frames()));
}

// The music is tonal (chords and melody), not noise, and keeps sounding until its fade-out.
TEST(GeneratedMusic, IsTonalThroughout) {
  const Decoded d = decode_file(content("core/audio/music/tarnwright_tier_1.ogg"));
  ASSERT_TRUE(d.ok);
  // The transform below halves its blocks down to pairs, so the window has to be a power of two.
  // At 48 kHz, 8192 frames last about 171 ms and give bins 5.86 Hz apart.
  const std::size_t window = 8192;
  std::vector<std::complex<double>> buf(window);
  // In-place radix-2 transform: the input is first put into bit-reversed order, then blocks of 2,
  // 4, 8 and so on are merged up to the full length.
  auto fft = [](std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // j counts along with i but with its bits reversed; for n = 8 it runs 4, 2, 6 while i runs 1,
    // 2, 3. Swapping only when i < j exchanges each pair once and not back again.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
      const double ang = -2 * 3.14159265358979323846 / static_cast<double>(len);
      const std::complex<double> wl(std::cos(ang), std::sin(ang));
      for (std::size_t i = 0; i < n; i += len) {
        std::complex<double> w(1);
        for (std::size_t k = 0; k < len / 2; ++k) {
          // Both values are read before either is written, since the results go back into the same
          // two places.
          const auto u = a[i + k], v = a[i + k + len / 2] * w;
          a[i + k] = u + v;
          a[i + k + len / 2] = u - v;
          w *= wl;
        }
      }
    }
  };
  // One window every 10 s up to the fade-out: spectral flatness (1 for white noise) must stay low.
  for (std::size_t start = 48000; start + window < d.frames() - 48000 * 6; start += 48000 * 10) {
    // With 17400000 frames the windows start at 1 s, 11 s and so on up to 351 s, 36 in all.
    for (std::size_t i = 0; i < window; ++i) {
      // The Hann window fades both ends to zero; without it the cut edges would spread each tone
      // over many bins and raise the flatness.
      const double hann = 0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * double(i) / window);
      buf[i] = 0.5 * (d.at(start + i, 0) + d.at(start + i, 1)) * hann;
    }
    fft(buf);
    double log_sum = 0, sum = 0;
    // Only about 60 Hz to 8 kHz is judged, which is bins 10 to 1364.
    const std::size_t lo = window * 60 / 48000, hi = window * 8000 / 48000;
    for (std::size_t k = lo; k < hi; ++k) {
      // The tiny offset keeps the logarithm finite for an empty bin.
      const double p = std::norm(buf[k]) + 1e-20;
      log_sum += std::log(p);
      sum += p;
    }
    const double count = static_cast<double>(hi - lo);
    // Geometric mean over arithmetic mean: equal powers give 1, while two bins with powers 1 and
    // 100 give 10 / 50.5, about 0.2. A few strong peaks therefore push it towards 0.
    const double flatness = std::exp(log_sum / count) / (sum / count);
    EXPECT_LT(flatness, 0.05) << "noise-like spectrum at " << start / 48000 << " s";
    // Flatness does not depend on loudness, so the level needs a check of its own.
    EXPECT_GT(rms(d, start, start + window), 0.01) << "silence at " << start / 48000 << " s";
  }
}

}  // namespace
}  // namespace tw::content_audio
