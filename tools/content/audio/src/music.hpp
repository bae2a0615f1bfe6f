#pragma once
// The generative tier-1 background track: a calm ambient/industrial piece in D major.

#include <cstddef>
#include <vector>

namespace tw::content_audio {

inline constexpr const char* kMusicPath = "core/audio/music/tarnwright_tier_1.ogg";
// 362.5 s at 48 kHz: 116 bars of 3.125 s (76.8 beats per minute).
inline constexpr std::size_t kMusicFrames = 17'400'000;

// Renders the whole track as interleaved stereo (kMusicFrames * 2 values). Instruments render in parallel on
// up to `threads` threads; the result does not depend on the thread count.
std::vector<float> render_music(unsigned threads);

}  // namespace tw::content_audio
