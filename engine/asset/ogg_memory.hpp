#pragma once
// Ogg Vorbis streams read from memory: libvorbisfile's callbacks over a span of bytes, for the clip loader and
// the audio layer's decoders alike.
//
//   OggMemoryStream stream{bytes};
//   ov_open_callbacks(&stream, &vf, nullptr, 0, ogg_memory_callbacks());
#include <cstddef>
#include <cstdint>
#include <span>

#include <vorbis/vorbisfile.h>

namespace tw::asset {

struct OggMemoryStream {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

// Read, seek and tell over an `OggMemoryStream`; no close (the stream does not own the bytes).
ov_callbacks ogg_memory_callbacks();

}  // namespace tw::asset
