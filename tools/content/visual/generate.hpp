#pragma once
// The generator groups of the visual content. Each writes its files through the output list; the build runs the
// groups as separate commands so they proceed in parallel.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/files.hpp"
#include "common/image.hpp"

namespace tw::content {

struct GenContext {
  OutputList* out = nullptr;
  std::string font_path;  // bold sans font for labels
  int threads = 4;
};

void generate_models(GenContext& ctx);   // every GLB and the building, item and mekframe icons
void generate_glyphs(GenContext& ctx);   // keyboard, mouse and gamepad control glyphs
void generate_ui(GenContext& ctx);       // crosshairs, logo, main-menu background, window icon files
void generate_skybox(GenContext& ctx);   // the sky cube map
void generate_terrain(GenContext& ctx);  // terrain maps, ground textures and decoration tables

// Lays the first level of each KTX2 texture out on a grid over a checker background and writes a PNG, so that
// generated icons and glyphs can be looked at.
void write_contact_sheet(const std::string& root, const std::vector<std::string>& paths, const std::string& png_path);

// Renders every model whose path contains filter from four sides (front-right, back-right, back-left,
// front-left), one row per model, into a PNG.
void write_model_sheet(const std::string& png_path, const std::string& filter);
void write_png(const std::string& path, const Image& img);

// Texture helpers shared by the groups.
std::vector<std::uint8_t> ktx2_single(const Image& img, bool srgb = true);

// Runs fn(i) for i in [0, count) on up to `threads` threads; rethrows the first exception.
void parallel_for(int count, int threads, const std::function<void(int)>& fn);

}  // namespace tw::content
