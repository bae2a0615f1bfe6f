/*
 * Tests the way from dialogue text to recorded voice: parsing the voice list, reading and
 * resampling WAV data, finishing the speech, and extracting the list from the dialogue files. WAV
 * images and signals are built in memory, while the extractor runs as a separate Python process on
 * a scratch copy of the fixtures. The test of the generated voices works on the real content tree
 * and holds the voice list, the durations table and the decoded recordings against each other.
 */
#include "ogg_decode.hpp"

#include "dsp.hpp"
#include "run_command.hpp"
#include "voice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace tw::content_audio {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that line endings survive for the byte-exact comparisons. A file that
// cannot be opened gives an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---- voice list ----------------------------------------------------------------------------------------------

TEST(VoiceList, ParsesColumnsEscapesAndComments) {
  const auto lines = parse_voice_list(
      "# comment\n"
      "\n"
      "core/a/x.ogg\ten-US\tHello\\tthere\\\\ \\nnow\t1234\n"
      "core/a/y.ogg\tDeDE\tGrüße – 3 × 3\t-\r\n"
      "core/a/z.ogg\tde-DE\tOhne Dauer\n");
  // Only the three entries count; the comment and the blank line are skipped.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Hello\tthere\\ \nnow");
  EXPECT_EQ(lines[0].data_duration_ms, 1234u);
  // Line numbers are those of the file, so the skipped lines above are counted too.
  EXPECT_EQ(lines[0].line_number, 3);
  // This line ends in CR LF and has "-" as its duration, which stands for none, just like the
  // absent column in the next entry.
  EXPECT_EQ(lines[1].text, "Grüße – 3 × 3");
  EXPECT_FALSE(lines[1].data_duration_ms.has_value());
  EXPECT_FALSE(lines[2].data_duration_ms.has_value());
  // The "DeDE" spelling is accepted and has to lead to the German voice as "de-DE" does.
  EXPECT_EQ(espeak_voice_for(lines[1].language), "de");
}

TEST(VoiceList, RejectsBadLinesNamingTheLine) {
  const struct {
    const char* content;
    const char* message_part;
  } cases[] = {
      {"core/a.ogg\ten-US\n", "line 1"},
      {"core/a.ogg\ten-GB\tHi\n", "unknown language"},
      {"../a.ogg\ten-US\tHi\n", "safe"},
      {"/etc/a.ogg\ten-US\tHi\n", "safe"},
      {"core/a.wav\ten-US\tHi\n", "safe"},
      {"core/a.ogg\ten-US\t   \n", "empty text"},
      {"core/a.ogg\ten-US\tHi\t12ms\n", "duration"},
      {"core/a.ogg\ten-US\tHi\\q\n", "escape"},
      {"core/a.ogg\ten-US\tHi\n# x\ncore/a.ogg\tde-DE\tHallo\n", "line 3: path given twice"},
  };
  for (const auto& c : cases) {
    // The message has to be examined, so the exception is caught by hand. One of another type
    // leaves the test and fails it.
    try {
      parse_voice_list(c.content);
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

// An accepted path is relative, ends in .ogg and has no empty, "." or ".." part, no backslash and
// no line break.
TEST(VoiceList, SafePaths) {
  EXPECT_TRUE(is_safe_asset_path("core/audio_data/dialogue/tier1/a_b.ogg"));
  for (const char* bad :
       {"", "a.ogg/", "a//b.ogg", "./a.ogg", "a/../b.ogg", "a\\b.ogg", "a\nb.ogg", "/a.ogg", "a.ogg.txt"}) {
    EXPECT_FALSE(is_safe_asset_path(bad)) << bad;
  }
}

// ---- WAV, resampling, finishing -------------------------------------------------------------------------------

std::vector<std::uint8_t> wav_image(const std::vector<std::int16_t>& pcm, int rate, std::uint32_t data_size_field) {
  // Builds a mono 16-bit PCM image with a 44-byte header. `data_size_field` is written as given
  // and not derived from the samples, so a test can state an open size.
  std::vector<std::uint8_t> b;
  // WAV numbers are little-endian: 22050 (0x5622) is stored as 22 56 00 00.
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // This is the open data size 0x7FFFF000 used below plus the 36 header bytes that follow this
  // field up to the samples. It stays the same for sized images, so the reader may not rely on it.
  put32(0x7FFFF024u);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(1);
  put32(static_cast<std::uint32_t>(rate));
  // Bytes per second, with two bytes per mono frame; the next two fields are bytes per frame and
  // bits per sample.
  put32(static_cast<std::uint32_t>(rate * 2));
  put16(2);
  put16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(data_size_field);
  for (auto s : pcm) put16(static_cast<std::uint16_t>(s));
  return b;
}

TEST(Wav, ReadsSizedAndStreamedData) {
  const std::vector<std::int16_t> pcm = {0, 16384, -16384, 32767};
  // Four samples of two bytes make the 8. Samples are scaled by 1/32768, so 16384 becomes 0.5.
  const auto sized = parse_wav(wav_image(pcm, 22050, 8));
  EXPECT_EQ(sized.sample_rate, 22050);
  ASSERT_EQ(sized.samples.size(), 4u);
  EXPECT_FLOAT_EQ(sized.samples[1], 0.5f);
  EXPECT_FLOAT_EQ(sized.samples[2], -0.5f);
  // A streamed WAV leaves the size open; the data runs to the end.
  EXPECT_EQ(parse_wav(wav_image(pcm, 22050, 0x7FFFF000u)).samples.size(), 4u);
}

TEST(Wav, RejectsDamagedImages) {
  auto good = wav_image({1, 2, 3}, 22050, 6);
  EXPECT_THROW(parse_wav({}), std::runtime_error);
  // The format fields take up bytes 20 to 35, so 30 bytes end in the middle of them.
  EXPECT_THROW(parse_wav(std::vector<std::uint8_t>(good.begin(), good.begin() + 30)), std::runtime_error);
  auto float_format = good;
  // Byte 20 is the low byte of the format code, where 1 is PCM and 3 is floating point. Each kind
  // of damage goes into its own copy, so only one thing is wrong at a time.
  float_format[20] = 3;
  EXPECT_THROW(parse_wav(float_format), std::runtime_error);
  auto bits8 = good;
  // Byte 34 is the low byte of the bits per sample.
  bits8[34] = 8;
  EXPECT_THROW(parse_wav(bits8), std::runtime_error);
}

TEST(Resample, KeepsPitchLevelAndLength) {
  const int from = 22050;
  std::vector<float> in(from);  // one second of 1 kHz
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(0.5 * std::sin(kTwoPi * 1000.0 * double(i) / from));
  const auto out = resample(in, from, 48000);
  ASSERT_EQ(out.size(), 48000u);
  // Away from the edges the output is the same sine sampled at 48 kHz.
  double err = 0;
  // The first and last 1000 frames are left out, since the filter has no full set of input samples
  // there.
  for (std::size_t j = 1000; j < 47000; ++j) {
    const double want = 0.5 * std::sin(kTwoPi * 1000.0 * double(j) / 48000.0);
    err = std::max(err, std::fabs(out[j] - want));
  }
  // The limit also rules out a delay: one output frame at 1 kHz is 0.13 rad, an error of up to
  // 0.065 at this amplitude.
  EXPECT_LT(err, 0.01);
}

TEST(Resample, RemovesImagesAboveTheSourceBand) {
  // A 10 kHz tone at 22.05 kHz must not leave its mirror image (12.05 kHz) in the 48 kHz result.
  const int from = 22050;
  std::vector<float> in(from);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<float>(0.5 * std::sin(kTwoPi * 10000.0 * double(i) / from));
  const auto out = resample(in, from, 48000);
  // Correlates with both cosine and sine, so the result does not depend on the phase the resampler
  // leaves.
  auto power_at = [&](double f) {
    double re = 0, im = 0;
    for (std::size_t j = 4000; j < 44000; ++j) {
      re += out[j] * std::cos(kTwoPi * f * double(j) / 48000.0);
      im += out[j] * std::sin(kTwoPi * f * double(j) / 48000.0);
    }
    return re * re + im * im;
  };
  // The image has to lie at least 30 dB below the tone.
  EXPECT_LT(power_at(12050.0), power_at(10000.0) * 1e-3);
}

TEST(FinishSpeech, TrimsSilencePadsToWholeMillisecondsAndFades) {
  // Two seconds of silence with speech in frames 30000 to 60000. That is 30001 frames, one more
  // than 625 whole milliseconds, so the rounding up has something to do.
  std::vector<float> s(48000 * 2, 0.0f);
  for (std::size_t i = 30000; i < 60001; ++i) s[i] = static_cast<float>(0.3 * std::sin(double(i) * 0.05));
  const auto out = finish_speech(s);
  EXPECT_EQ(out.size() % 48, 0u);
  // 30001 frames of speech plus at most 40 ms before and 150 ms after, rounded up to a millisecond.
  EXPECT_GE(out.size(), 30001u);
  // The upper limit is 39169 frames against 96000 put in, so this fails if the silence is not
  // trimmed.
  EXPECT_LE(out.size(), 30001u + 48 * 190 + 48);
  EXPECT_NEAR(std::fabs(out.front()), 0.0, 1e-6);
  EXPECT_NEAR(std::fabs(out.back()), 0.0, 1e-6);
  // The input peaks at 0.3, so reaching 0.7 shows that the level is raised to a fixed peak.
  EXPECT_NEAR(peak_of(out), 0.7, 0.01);
}

// ---- the generated voices --------------------------------------------------------------------------------------

std::map<std::string, std::int64_t> read_durations() {
  // Maps each path to its length in milliseconds. Blank lines, comments and lines without a tab
  // are skipped; a value that is not a number makes stoll throw and fails the test.
  std::map<std::string, std::int64_t> m;
  std::istringstream in(read_text(TW_VOICE_DURATIONS_FILE));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    m[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
  }
  return m;
}

// Every recording of the voice list exists as mono 48 kHz Ogg, its length is the table's, and the table agrees
// with the durations the dialogue data states.
TEST(GeneratedVoices, MatchTheListAndTheDurationsTable) {
  const auto lines = parse_voice_list(read_text(TW_VOICE_LIST_FILE));
  const auto table = read_durations();
  // With an empty list the loop below would check nothing and still pass.
  ASSERT_FALSE(lines.empty());
  // The parser refuses repeated paths, so equal sizes together with the lookup of each path below
  // mean that the table has no entry beyond the list.
  EXPECT_EQ(table.size(), lines.size());
  for (const auto& l : lines) {
    SCOPED_TRACE(l.path);
    const auto d = testing::decode_file(std::string(TW_CONTENT_DIR) + "/" + l.path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, 48000);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(static_cast<std::int64_t>(d.frames()), d.pcm_total);
    // Has to stop the test here, because at() throws for a path that is not in the table.
    ASSERT_TRUE(table.count(l.path));
    const std::int64_t ms = table.at(l.path);
    // 48 frames make one millisecond; the table holds whole milliseconds, so up to 1 ms of
    // difference is allowed.
    EXPECT_NEAR(static_cast<double>(d.pcm_total) / 48.0, static_cast<double>(ms), 1.0);
    EXPECT_GT(ms, 200);
    float peak = 0;
    for (float x : d.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_LT(peak, 0.99f) << "clipping";
    EXPECT_GT(peak, 0.3f) << "too quiet";
    // Lines whose dialogue data states no duration are checked against the table alone.
    if (l.data_duration_ms) {
      EXPECT_EQ(static_cast<std::int64_t>(*l.data_duration_ms), ms)
          << "audio_duration_ms in the dialogue data differs from the recording; run "
             "tools/content/audio/extract_voice_list.py --sync-durations (docs/content.md)";
    }
  }
}

// ---- the voice-list extractor -----------------------------------------------------------------------------------

class Extractor : public ::testing::Test {
 protected:
  // The process id and the test name make the folder unique, so tests running side by side do not
  // meet. The assets are copied because the sync test rewrites them in place.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tw_extract_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy(fs::path(TW_FIXTURES) / "assets", dir_ / "assets", fs::copy_options::recursive);
  }
  // GoogleTest calls this after a failed assertion too, so the folder goes away either way.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Runs the extractor as a command and reads its output back with parse_voice_list, so the two have
// to agree on the file format.
TEST_F(Extractor, ListsSpokenTextsInFileOrderAndLeavesOutUnshippedLines) {
  const auto out = dir_ / "voices.tsv";
  ASSERT_EQ(run({TW_PYTHON, TW_EXTRACTOR, "--assets", (dir_ / "assets").string(), "--unshipped",
                 std::string(TW_FIXTURES) + "/unshipped.tsv", "--out", out.string()},
                (dir_ / "err.txt").string()),
            0)
      << read_text(dir_ / "err.txt");
  const auto lines = parse_voice_list(read_text(out));
  // The entries are read by index below, so a wrong count has to stop the test.
  ASSERT_EQ(lines.size(), 6u);
  // tts_text (not display_text) is spoken; escapes in RON strings are resolved.
  EXPECT_EQ(lines[0].path, "core/audio_data/dialogue/tutorial/start/a_en.ogg");
  EXPECT_EQ(lines[0].text, "Welcome back, \"Tarnwright\".");
  EXPECT_EQ(lines[0].data_duration_ms, 1200u);
  EXPECT_EQ(lines[1].language, "de-DE");
  EXPECT_EQ(lines[2].text, "Zeile zwei – Größe 3 × 3");
  EXPECT_EQ(lines[2].data_duration_ms, 900u);
  // Trigger groups: the map's languages in a fixed order, every alternative pairing, unshipped line 2 skipped.
  EXPECT_EQ(lines[3].path, "core/audio_data/dialogue/tier1/t1_de_CLONE.ogg");
  EXPECT_EQ(lines[4].path, "core/audio_data/dialogue/tier1/t1a_en.ogg");
  EXPECT_EQ(lines[5].text, "Also one");
}

TEST_F(Extractor, FailsOnAStaleUnshippedEntryAndOnBrokenRon) {
  const auto stale = dir_ / "stale.tsv";
  // The temporary stream closes at the end of this statement, so the entry is on disk before the
  // extractor starts.
  std::ofstream(stale) << "core/audio/en-US.dialogue_library.dialogue.ron\ten-US\tfirst_ore\t5\n";
  const auto err = (dir_ / "err.txt").string();
  EXPECT_EQ(run({TW_PYTHON, TW_EXTRACTOR, "--assets", (dir_ / "assets").string(), "--unshipped", stale.string(),
                 "--out", (dir_ / "o.tsv").string()},
                err),
            1);
  EXPECT_NE(read_text(err).find("match no dialogue line"), std::string::npos);

  std::ofstream(dir_ / "assets/core/event_data/dialogue/tier1/broken.d_group.ron") << "(metadata: (id: \"x\", \n";
  EXPECT_EQ(
      run({TW_PYTHON, TW_EXTRACTOR, "--assets", (dir_ / "assets").string(), "--out", (dir_ / "o.tsv").string()}, err),
      1);
  // The second run overwrites the error file, so this message cannot come from the first one.
  EXPECT_NE(read_text(err).find("broken.d_group.ron:2"), std::string::npos) << read_text(err);
  // Both failed runs were given this output path, so neither may leave a list behind.
  EXPECT_FALSE(fs::exists(dir_ / "o.tsv"));
}

TEST_F(Extractor, SyncWritesMeasuredDurationsAndNothingElse) {
  const auto table = dir_ / "durations.tsv";
  // One duration differs from the dialogue data (800 there, 4321 here) and one is equal (1200),
  // which covers both the changed and the untouched file.
  std::ofstream(table) << "# path\tms\ncore/audio_data/dialogue/tier1/t1b_en.ogg\t4321\n"
                          "core/audio_data/dialogue/tutorial/start/a_en.ogg\t1200\n";
  const auto file = dir_ / "assets/core/event_data/dialogue/tier1/unlock_thing.d_group.ron";
  const std::string before = read_text(file);
  ASSERT_EQ(run({TW_PYTHON, TW_EXTRACTOR, "--assets", (dir_ / "assets").string(), "--sync-durations", table.string()},
                (dir_ / "err.txt").string()),
            0);
  const std::string after = read_text(file);
  std::string expected = before;
  const std::string old_text = "t1b_en.ogg\", audio_duration_ms: 800";
  // The expected text is the old file with this one number changed. If the fixture no longer holds
  // the old text, find() gives npos and replace() throws, so the test cannot pass by accident.
  expected.replace(expected.find(old_text), old_text.size(), "t1b_en.ogg\", audio_duration_ms: 4321");
  EXPECT_EQ(after, expected);
  // An unchanged duration leaves its file byte for byte as it was.
  EXPECT_EQ(read_text(dir_ / "assets/core/audio/en-US.dialogue_library.dialogue.ron"),
            read_text(fs::path(TW_FIXTURES) / "assets/core/audio/en-US.dialogue_library.dialogue.ron"));
}

}  // namespace
}  // namespace tw::content_audio
