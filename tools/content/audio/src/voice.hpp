#pragma once
// Pieces of the dialogue voice generator that are worth testing on their own: the voice-list reader, path
// checks, WAV parsing and resampling.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw::content_audio {

struct VoiceLine {
  std::string path;      // asset path of the recording, e.g. "core/audio_data/dialogue/tier1/x.ogg"
  std::string language;  // "en-US" or "de-DE" (the variant names EnUS and DeDE are accepted too)
  std::string text;      // what is spoken
  std::optional<std::uint64_t> data_duration_ms;  // the duration the dialogue data states, when known
  int line_number = 0;                            // in the list file, for messages
};

// Parses a voice list: one line per recording, tab-separated `path`, `language`, `text` and an optional fourth
// column with the data's duration in ms. Blank lines and lines starting with '#' are skipped. In the text,
// "\t", "\n" and "\\" stand for a tab, a line break and a backslash. Throws std::runtime_error naming the line
// on a malformed entry, an unsafe path or a path given twice.
std::vector<VoiceLine> parse_voice_list(const std::string& content);

// True for a relative asset path with "/" separators, no empty, "." or ".." component, no backslash or control
// character, ending in ".ogg".
bool is_safe_asset_path(const std::string& path);

// The speech synthesizer's voice for a language, or an empty string for an unknown language.
std::string espeak_voice_for(const std::string& language);

struct PcmMono {
  int sample_rate = 0;
  std::vector<float> samples;
};

// Reads a 16-bit PCM WAV file image (mono, or the first channel of several). Data chunks whose size field is
// left open (as when a WAV is streamed) run to the end of the image. Throws std::runtime_error on bad input.
PcmMono parse_wav(const std::vector<std::uint8_t>& bytes);

// Band-limited (windowed-sinc) resampling of a mono signal.
std::vector<float> resample(const std::vector<float>& in, int from_rate, int to_rate);

// Prepares synthesized speech for the game: trims silence beyond short margins, removes rumble, normalizes the
// level, adds short fades and pads with silence to a whole number of milliseconds at 48 kHz.
std::vector<float> finish_speech(std::vector<float> samples48k);

// 64-bit FNV-1a as 16 lowercase hex digits (cache keys).
std::string fnv1a64_hex(const std::string& text);

}  // namespace tw::content_audio
