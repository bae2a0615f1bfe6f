// What a game leaves behind for a play-through to check: the sound it played (through the wave writer) and the
// files it wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../game_executable.hpp"

namespace e2e {

// OpenAL Soft's wave writer in place of a sound device, so the test hears what the game plays.
inline std::vector<std::string> wave_audio_env(const fs::path& home) {
  const fs::path conf = home / "alsoft.conf";
  std::ofstream(conf) << "[wave]\nfile = " << (home / "audio.wav").string() << "\n";
  return {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf.string()};
}

// The loudest 16-bit sample of the captured audio past the RIFF header; 0 for silence or no file.
inline int loudest_sample(const fs::path& wav) {
  const std::string data = slurp(wav);
  int loudest = 0;
  for (std::size_t i = 44; i + 1 < data.size(); i += 2) {
    const auto s =
        static_cast<std::int16_t>(std::uint16_t(std::uint8_t(data[i])) | std::uint16_t(std::uint8_t(data[i + 1])) << 8);
    loudest = std::max(loudest, std::abs(int(s)));
  }
  return loudest;
}

inline std::vector<fs::path> files_below(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == extension) found.push_back(it->path());
  return found;
}

}  // namespace e2e
