// tw_music_gen: renders the tier-1 background track to <content-dir>/core/audio/music/tarnwright_tier_1.ogg.
#include "music.hpp"
#include "ogg_vorbis_writer.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
  using namespace tw::content_audio;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <content-dir>\n", argv[0]);
    return 2;
  }
  try {
    // hardware_concurrency may return 0 when the core count is unknown, so the lower clamp still
    // asks for one thread; above eight cores the request stays at 8.
    const auto pcm = render_music(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    OggEncodeOptions opt;
    opt.channels = 2;
    // The serial comes from the constant path, so repeated runs stamp the same number into the Ogg
    // pages.
    opt.serial = fnv1a32(kMusicPath);
    opt.quality = 0.4f;
    opt.title = "tarnwright_tier_1";
    write_file_atomically(std::filesystem::path(argv[1]) / kMusicPath,
                          encode_ogg_vorbis(pcm.data(), kMusicFrames, opt));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_music_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
