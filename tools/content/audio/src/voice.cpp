/*
 * Reads the list of lines to be spoken and turns the synthesizer's WAV output into finished 48 kHz
 * samples. A list entry becomes a VoiceLine only after its path, language, text and optional
 * duration have passed their checks, so later steps can use these without checking again. Audio
 * passes through parse_wav, resample and finish_speech in that order, since finish_speech counts
 * in 48 kHz frames. The functions share no mutable state, which lets worker threads run them in
 * parallel, and bad input is reported by exception.
 */
#include "voice.hpp"

#include "dsp.hpp"

#include <cstring>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tw::content_audio {
namespace {

// Keeps empty columns, so n tabs give n + 1 entries: "a", tab, tab, "b" yields "a", "" and "b".
// The column count check in parse_voice_list relies on this.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      out.push_back(line.substr(start));
      return out;
    }
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string unescape(const std::string& s, int line_number) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (i + 1 >= s.size())
      throw std::runtime_error("voice list line " + std::to_string(line_number) + ": text ends in a lone backslash");
    const char c = s[++i];
    if (c == 't')
      out += '\t';
    else if (c == 'n')
      out += '\n';
    else if (c == '\\')
      out += '\\';
    else
      throw std::runtime_error("voice list line " + std::to_string(line_number) + ": unknown escape \\" +
                               std::string(1, c));
  }
  return out;
}

// The caller must ensure that four bytes exist at `at`; nothing is checked here. Each byte is
// widened before its shift, because a top byte of 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

// parse_voice_list applies this to each path, and the generator joins accepted paths to its
// content folder, so a ".." part would let a recording land outside it. The generator also checks
// its prune folder here by appending "/x.ogg".
bool is_safe_asset_path(const std::string& path) {
  if (path.empty() || path.size() > 1000 || path.front() == '/') return false;
  if (path.size() < 5 || path.compare(path.size() - 4, 4, ".ogg") != 0) return false;
  // Read as unsigned char so that UTF-8 bytes of 0x80 and above pass; as signed values they would
  // be negative and count as control characters.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The empty result doubles as the unknown-language signal that parse_voice_list tests, so a newly
// supported language needs an entry here only.
std::string espeak_voice_for(const std::string& language) {
  if (language == "en-US" || language == "EnUS") return "en-us";
  if (language == "de-DE" || language == "DeDE") return "de";
  return {};
}

std::vector<VoiceLine> parse_voice_list(const std::string& content) {
  std::vector<VoiceLine> out;
  std::set<std::string> seen;
  std::istringstream in(content);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Splitting comes before unescaping, so an escaped tab in the text can't start a new column.
    const auto cols = split_tabs(line);
    const std::string where = "voice list line " + std::to_string(number);
    if (cols.size() < 3 || cols.size() > 4) {
      throw std::runtime_error(where + ": expected 3 or 4 tab-separated columns, found " + std::to_string(cols.size()));
    }
    VoiceLine v;
    v.line_number = number;
    v.path = cols[0];
    v.language = cols[1];
    v.text = unescape(cols[2], number);
    if (!is_safe_asset_path(v.path))
      throw std::runtime_error(where + ": not a safe relative .ogg asset path: \"" + v.path + "\"");
    if (espeak_voice_for(v.language).empty())
      throw std::runtime_error(where + ": unknown language \"" + v.language + "\"");
    // Tested after unescaping, so a text made only of escaped tabs and line breaks also counts as
    // empty.
    if (v.text.find_first_not_of(" \t\n") == std::string::npos) throw std::runtime_error(where + ": empty text");
    // An empty fourth column or "-" means the duration is unknown and leaves the optional unset.
    if (cols.size() == 4 && !cols[3].empty() && cols[3] != "-") {
      const std::string& d = cols[3];
      // Nineteen digits reach at most 9999999999999999999, which still fits 64 bits, so stoull
      // can't overflow.
      if (d.size() > 19 || d.find_first_not_of("0123456789") != std::string::npos) {
        throw std::runtime_error(where + ": duration must be a whole number of ms, got \"" + d + "\"");
      }
      v.data_duration_ms = std::stoull(d);
    }
    if (!seen.insert(v.path).second) throw std::runtime_error(where + ": path given twice: " + v.path);
    out.push_back(std::move(v));
  }
  return out;
}

PcmMono parse_wav(const std::vector<std::uint8_t>& b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error("not a RIFF WAVE image");
  }
  PcmMono out;
  int channels = 0, bits = 0;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const std::uint32_t size = le32(b, pos + 4);
    const std::size_t body = pos + 8;
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > b.size()) throw std::runtime_error("WAV format chunk too short");
      if (le16(b, body) != 1) throw std::runtime_error("WAV is not integer PCM");
      channels = le16(b, body + 2);
      out.sample_rate = static_cast<int>(le32(b, body + 4));
      bits = le16(b, body + 14);
      if (channels < 1 || bits != 16 || out.sample_rate < 1000 || out.sample_rate > 384000) {
        throw std::runtime_error("unsupported WAV layout (need 16-bit PCM)");
      }
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      if (channels == 0) throw std::runtime_error("WAV data before its format chunk");
      std::size_t end = b.size();
      // The three listed sizes count as left open, and a size that runs past the image is handled
      // the same way: the samples then extend to the end of the image.
      if (size != 0xFFFFFFFFu && size != 0x7FFFF000u && size != 0x7FFFFFFFu && body + size <= b.size())
        end = body + size;
      const std::size_t frame = static_cast<std::size_t>(channels) * 2;
      // Steps by whole frames but reads only the first channel's sample; an incomplete frame at
      // the end is dropped.
      for (std::size_t at = body; at + frame <= end; at += frame) {
        out.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le16(b, at))) / 32768.0f);
      }
      return out;
    }
    // The loop condition keeps body within the image, so this subtraction can't wrap. A chunk
    // claiming more bytes than remain ends the search.
    if (size > b.size() - body) break;
    // RIFF chunks are padded to even length: a 5-byte body moves the position on by 6.
    pos = body + size + (size & 1u);
  }
  throw std::runtime_error("WAV has no data chunk");
}

std::vector<float> resample(const std::vector<float>& in, int from_rate, int to_rate) {
  if (from_rate <= 0 || to_rate <= 0) throw std::runtime_error("resample: bad rate");
  if (from_rate == to_rate || in.empty()) return in;
  const double ratio = static_cast<double>(to_rate) / from_rate;
  const auto out_len = static_cast<std::size_t>(std::llround(static_cast<double>(in.size()) * ratio));
  // Output frame j lies at input position j * M / L; its fractional part takes one of L values, so the
  // Blackman-windowed sinc kernel is tabulated once per phase (polyphase form).
  const std::int64_t g = std::gcd(from_rate, to_rate);
  // For 22050 to 48000 Hz, g is 150, so L = 320 and M = 147.
  const std::int64_t L = to_rate / g, M = from_rate / g;
  // Bounds the table, which holds L * 48 floats.
  if (L > 1 << 16) throw std::runtime_error("resample: rates too unrelated");
  // Cut-off just below the lower of the two Nyquist frequencies, in input-sample units.
  const double cutoff = 0.94 * std::min(1.0, ratio);
  const int half = 24, taps = 2 * half;
  std::vector<float> table(static_cast<std::size_t>(L * taps));
  for (std::int64_t ph = 0; ph < L; ++ph) {
    double norm = 0;
    std::vector<double> row(static_cast<std::size_t>(taps));
    for (int t = 0; t < taps; ++t) {
      // Distance from tap t's input sample to the output position, in input samples. It must match
      // the index k in the loop below, where tap half - 1 falls on the centre sample.
      const double d = static_cast<double>(ph) / static_cast<double>(L) + (half - 1 - t);
      const double w = 0.42 + 0.5 * std::cos(kPi * d / half) + 0.08 * std::cos(2 * kPi * d / half);
      const double arg = kPi * cutoff * d;
      row[static_cast<std::size_t>(t)] = (std::fabs(arg) < 1e-9 ? 1.0 : std::sin(arg) / arg) * w;
      norm += row[static_cast<std::size_t>(t)];
    }
    for (int t = 0; t < taps; ++t) {
      // Dividing by the row's sum gives each phase unit gain for a constant signal; otherwise the
      // level would ripple from one output sample to the next.
      table[static_cast<std::size_t>(ph * taps + t)] = static_cast<float>(row[static_cast<std::size_t>(t)] / norm);
    }
  }
  std::vector<float> out(out_len);
  const auto n = static_cast<std::int64_t>(in.size());
  for (std::size_t j = 0; j < out_len; ++j) {
    const std::int64_t num = static_cast<std::int64_t>(j) * M;
    // With L = 320 and M = 147, output frame 3 gives num = 441, so centre = 1 and ph = 121.
    // Integer arithmetic keeps long signals free of drift.
    const std::int64_t centre = num / L, ph = num % L;
    const float* h = &table[static_cast<std::size_t>(ph * taps)];
    double acc = 0;
    for (int t = 0; t < taps; ++t) {
      const std::int64_t k = centre - half + 1 + t;
      // Samples beyond either end count as zero.
      if (k >= 0 && k < n) acc += static_cast<double>(h[t]) * in[static_cast<std::size_t>(k)];
    }
    out[j] = static_cast<float>(acc);
  }
  return out;
}

std::vector<float> finish_speech(std::vector<float> s) {
  const double threshold = 0.003;  // about -50 dBFS
  // first == s.size() means that no sample has passed the threshold yet; an empty input ends up in
  // the same silent case.
  std::size_t first = s.size(), last = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) > threshold) {
      if (first == s.size()) first = i;
      last = i;
    }
  }
  if (first == s.size()) {
    s.assign(48 * 200, 0.0f);  // silent synthesis: 200 ms of silence keeps the length sane
    return s;
  }
  const std::size_t lead = ms_to_frames(40), tail = ms_to_frames(150);
  const std::size_t from = first > lead ? first - lead : 0;
  const std::size_t to = std::min(s.size(), last + 1 + tail);
  std::vector<float> v(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to));
  Biquad hp = Biquad::highpass(80);
  for (auto& x : v) x = static_cast<float>(hp.process(x));
  // Runs after the high-pass because filtering changes the peak.
  normalize_peak(v, 0.7);
  fade_edges(v, ms_to_frames(4), ms_to_frames(20));
  const std::size_t rem = v.size() % 48;
  // Padding follows the fade, so the added zeros join a faded end. 10000 frames leave a remainder
  // of 16 and grow by 32 to 10032, exactly 209 ms.
  if (rem != 0) v.resize(v.size() + 48 - rem, 0.0f);
  return v;
}

// The result names the cached recordings, so any change to it makes existing cache entries
// unfindable.
std::string fnv1a64_hex(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char* kHex = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the last digit backwards, lowest four bits first, so leading zeros stay and the
  // length is always 16.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kHex[h & 15];
    h >>= 4;
  }
  return out;
}

}  // namespace tw::content_audio
