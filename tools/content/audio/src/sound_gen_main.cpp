// tw_sound_gen: renders the synthesized effects, ambience and menu sounds to Ogg Vorbis.
//   tw_sound_gen --list                      prints every asset path it can make
//   tw_sound_gen <content-dir> <path>...     writes each named sound to <content-dir>/<path>
#include "ogg_vorbis_writer.hpp"
#include "sounds.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  using namespace tw::content_audio;
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const auto& s : sound_specs()) std::printf("%s\n", s.path.c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s --list | %s <content-dir> <asset-path>...\n", argv[0], argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  try {
    for (int a = 2; a < argc; ++a) {
      const SoundSpec* spec = find_sound(argv[a]);
      if (spec == nullptr) {
        std::fprintf(stderr, "tw_sound_gen: no generator for \"%s\"\n", argv[a]);
        return 1;
      }
      const auto pcm = render_sound(*spec);
      OggEncodeOptions opt;
      opt.channels = spec->channels;
      opt.serial = fnv1a32(spec->path);
      opt.quality = 0.4f;
      opt.title = std::filesystem::path(spec->path).stem().string();
      write_file_atomically(root / spec->path, encode_ogg_vorbis(pcm.data(), spec->frames, opt));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_sound_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
