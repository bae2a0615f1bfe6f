// tw_content_visual_gen <group> <content root> <list file> [--font <ttf>] [--threads N]
// Writes the files of one group under the content root and the sorted list of written paths to the list file.
// Two viewing aids write PNGs instead: "contact" lays textures out on a sheet, "modelsheet" renders models from
// four sides.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "visual/generate.hpp"

int main(int argc, char** argv) {
  using namespace tw::content;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s <models|glyphs|ui|skybox|terrain> <content root> <list file> [--font F] [--threads N]\n"
                 "       %s contact <content root> <out.png> <ktx2 paths...>\n"
                 "       %s modelsheet <out.png> [path filter]\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  const std::string group = argv[1];
  if (group == "modelsheet") {
    // modelsheet <out.png> [path filter]
    try {
      write_model_sheet(argv[2], argc > 3 ? argv[3] : "");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "model sheet failed: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (group == "contact") {
    // contact <content root> <out.png> <content paths of single-level KTX2 textures...>
    try {
      std::vector<std::string> paths(argv + 4, argv + argc);
      write_contact_sheet(argv[2], paths, argv[3]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "contact sheet failed: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <group> <content root> <list file> [--font F] [--threads N]\n", argv[0]);
    return 2;
  }
  OutputList out(argv[2]);
  GenContext ctx;
  ctx.out = &out;
  ctx.font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  for (int i = 4; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--font"))
      ctx.font_path = argv[i + 1];
    else if (!std::strcmp(argv[i], "--threads"))
      ctx.threads = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  try {
    if (group == "models")
      generate_models(ctx);
    else if (group == "glyphs")
      generate_glyphs(ctx);
    else if (group == "ui")
      generate_ui(ctx);
    else if (group == "skybox")
      generate_skybox(ctx);
    else if (group == "terrain")
      generate_terrain(ctx);
    else {
      std::fprintf(stderr, "unknown group %s\n", group.c_str());
      return 2;
    }
    out.save(argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "content generation (%s) failed: %s\n", group.c_str(), e.what());
    return 1;
  }
  return 0;
}
