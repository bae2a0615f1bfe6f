#pragma once
// The game's synthesized sound effects, ambience and menu sounds, addressed by their asset path.

#include <cstddef>
#include <string>
#include <vector>

namespace tw::content_audio {

struct SoundSpec {
  std::string path;  // asset path, e.g. "core/audio/machines/SD_TW_FabricatorLoop_22905.ogg"
  int channels = 2;
  std::size_t frames = 0;  // exact length at 48 kHz
  bool loop = false;       // loops are rendered periodic so the end joins the start
};

// Every effect this generator makes (the music has its own generator).
const std::vector<SoundSpec>& sound_specs();
const SoundSpec* find_sound(const std::string& path);

// Renders interleaved samples (frames * channels) for a spec from sound_specs().
std::vector<float> render_sound(const SoundSpec& spec);

}  // namespace tw::content_audio
