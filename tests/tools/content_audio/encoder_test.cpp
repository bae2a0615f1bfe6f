/*
 * Round-trip checks for the Ogg Vorbis encoder: synthetic tones are encoded in memory, decoded
 * again with decode_memory and compared with the input in length, layout and sample values.
 * Further tests cover repeatable output, refused options, circular filtering of loops and atomic
 * file writes. The tests share the tone generator but no state, so they can run in any order.
 */
#include "ogg_decode.hpp"

#include "dsp.hpp"
#include "ogg_vorbis_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include <unistd.h>

namespace tw::content_audio {
namespace {

using testing::decode_memory;

// Interleaved sines at half of full scale with a different pitch per channel (440 Hz, then 550
// Hz), so swapped channels show up as an error.
std::vector<float> tone(std::size_t frames, int channels) {
  std::vector<float> v(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      v[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          static_cast<float>(0.5 * std::sin(kTwoPi * (440.0 + 110.0 * c) * static_cast<double>(i) / kSampleRate));
    }
  }
  return v;
}

struct LengthCase {
  std::size_t frames;
  int channels;
};

class OggExactLength : public ::testing::TestWithParam<LengthCase> {};

// The last granule position and the decoded sample count must both equal the frames given, including counts
// that are not a multiple of any block size.
TEST_P(OggExactLength, DecodesToExactlyTheFramesWritten) {
  const auto [frames, channels] = GetParam();
  const auto pcm = tone(frames, channels);
  OggEncodeOptions opt;
  opt.channels = channels;
  const auto bytes = encode_ogg_vorbis(pcm.data(), frames, opt);
  const auto d = decode_memory(bytes);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.channels, channels);
  EXPECT_EQ(d.rate, 48000);
  EXPECT_EQ(d.pcm_total, static_cast<std::int64_t>(frames));
  EXPECT_EQ(d.frames(), frames);
}

// 4096 and 4097 differ by one frame, 195840 is 4080 ms at 48 frames per ms, and 48007 is seven
// frames past a full second.
INSTANTIATE_TEST_SUITE_P(Counts, OggExactLength,
                         ::testing::Values(LengthCase{1, 1}, LengthCase{47, 2}, LengthCase{2048, 1},
                                           LengthCase{4096, 2}, LengthCase{4097, 2}, LengthCase{195840, 2},
                                           LengthCase{48000 + 7, 1}));

TEST(OggEncoder, KeepsTheSignal) {
  const std::size_t frames = 48000;
  const auto pcm = tone(frames, 2);
  OggEncodeOptions opt;
  const auto d = decode_memory(encode_ogg_vorbis(pcm.data(), frames, opt));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.frames(), frames);
  double err = 0, sig = 0;
  for (std::size_t i = 0; i < d.samples.size(); ++i) {
    err += (d.samples[i] - pcm[i]) * (d.samples[i] - pcm[i]);
    sig += pcm[i] * pcm[i];
  }
  // The limit also catches a shift in time. One frame late turns 440 Hz by 0.058 rad and 550 Hz by
  // 0.072 rad, an error ratio of about 0.004, four times what is allowed.
  EXPECT_LT(err / sig, 1e-3) << "decoded audio is not the encoded signal, sample-aligned";
}

TEST(OggEncoder, SameInputGivesSameBytes) {
  const auto pcm = tone(10000, 2);
  OggEncodeOptions opt;
  opt.serial = 77;
  EXPECT_EQ(encode_ogg_vorbis(pcm.data(), 10000, opt), encode_ogg_vorbis(pcm.data(), 10000, opt));
}

TEST(OggEncoder, RejectsBadOptions) {
  const auto pcm = tone(100, 2);
  OggEncodeOptions opt;
  opt.channels = 3;
  EXPECT_THROW(encode_ogg_vorbis(pcm.data(), 100, opt), std::runtime_error);
  // Each fault is undone before the next one is set, so a throw can only come from the option
  // under test.
  opt.channels = 2;
  opt.sample_rate = 10;
  EXPECT_THROW(encode_ogg_vorbis(pcm.data(), 100, opt), std::runtime_error);
  opt.sample_rate = 48000;
  EXPECT_THROW(encode_ogg_vorbis(nullptr, 100, opt), std::runtime_error);
}

// A circularly processed loop must equal the steady state of the same filter over the loop repeated: that is
// what makes the end join the start.
TEST(CircularProcessing, MatchesTheSteadyStateOfTheRepeatedLoop) {
  Rng rng(5);
  const std::size_t n = 30000;
  const auto input = white_noise(n, rng);
  auto loop = input;
  Biquad f1 = Biquad::lowpass(300, 2.0);
  // The filter is captured by reference, so its state carries on from one sample to the next.
  process_circular(loop, [&](double x) { return f1.process(x); });

  Biquad f2 = Biquad::lowpass(300, 2.0);
  std::vector<float> reference(n);
  // The state of f2 is kept across the passes and each pass overwrites the reference, so what
  // remains is the fourth pass, after the start-up transient has died away.
  for (int rep = 0; rep < 4; ++rep) {
    for (std::size_t i = 0; i < n; ++i) reference[i] = static_cast<float>(f2.process(input[i]));
  }
  for (std::size_t i = 0; i < n; i += 997) EXPECT_NEAR(loop[i], reference[i], 1e-5) << i;
  // The join: the step from the last frame to the first is like any other step.
  double max_step = 0;
  for (std::size_t i = 1; i < n; ++i) max_step = std::max(max_step, std::fabs(double(loop[i]) - loop[i - 1]));
  EXPECT_LE(std::fabs(double(loop[0]) - loop[n - 1]), max_step);
}

TEST(WriteFileAtomically, CreatesFoldersAndReplaces) {
  const auto dir = std::filesystem::temp_directory_path() / ("tw_caudio_" + std::to_string(::getpid()));
  const auto path = dir / "a" / "b.bin";
  write_file_atomically(path, {1, 2, 3});
  // The second content is shorter than the first, so a size of 1 proves that the file was replaced
  // and not appended to or partly overwritten.
  write_file_atomically(path, {4});
  EXPECT_EQ(std::filesystem::file_size(path), 1u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "a")) ++entries;
  EXPECT_EQ(entries, 1u) << "temporary files left behind";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw::content_audio
