#pragma once
// Test sounds: sine tones encoded to Ogg Vorbis with libvorbisenc.
#include <cstdint>
#include <vector>

namespace tw::audio::test {

// `secs` of a sine at `hz` with peak `amplitude` (0..1), `channels` identical channels.
std::vector<std::uint8_t> encode_sine(double secs, double hz, float amplitude, int channels = 1, int rate = 48000);

}  // namespace tw::audio::test
