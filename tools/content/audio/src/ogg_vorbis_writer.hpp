#pragma once
// Ogg Vorbis encoding of synthesized PCM. The stream's final granule position equals the number of frames given,
// so decoders see exactly the intended length (machine sounds and loops rely on exact lengths).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tw::content_audio {

struct OggEncodeOptions {
  int channels = 2;
  long sample_rate = 48000;
  float quality = 0.4f;      // libvorbis VBR quality, -0.1 .. 1.0
  std::uint32_t serial = 1;  // fixed stream serial keeps the output reproducible
  std::string title;         // written as the TITLE comment when not empty
};

// Encodes interleaved float samples (frames * channels values, nominal range -1..1) to an Ogg Vorbis stream.
// Throws std::runtime_error on invalid options or encoder failure.
std::vector<std::uint8_t> encode_ogg_vorbis(const float* interleaved, std::size_t frames,
                                            const OggEncodeOptions& options);

// Writes bytes to path through a temporary file and a rename, so an interrupted build never leaves a truncated
// file that looks up to date. Creates missing parent folders. Throws std::runtime_error on failure.
void write_file_atomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Stable 32-bit FNV-1a hash, used for stream serials and seeds derived from names.
std::uint32_t fnv1a32(const std::string& text);

}  // namespace tw::content_audio
