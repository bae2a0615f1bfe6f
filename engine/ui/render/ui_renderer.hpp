#pragma once
// Batched quad renderer for the UI on OpenGL 4.5 (libepoxy). Draws over the bound framebuffer, after the
// 3D scene. Needs a current context for its whole life.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ui/draw.hpp"

namespace tw::ui {

class UiRenderer {
 public:
  // When the shaders do not compile or link the failure is logged ("gl" target) and draw() draws nothing.
  UiRenderer();
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  // Uploads an sRGB RGBA8 image; returns its texture id for ImageNode (never 0, the default image).
  std::uint32_t create_image(int width, int height, const std::uint8_t* rgba);
  void destroy_image(std::uint32_t id);

  // Draws `quads` in order with alpha blending. `target_srgb`: the framebuffer encodes linear colour
  // itself (an sRGB framebuffer with GL_FRAMEBUFFER_SRGB); otherwise the shader encodes to sRGB.
  // Uploads the atlas when it changed.
  void draw(const std::vector<UiQuad>& quads, GlyphAtlas& atlas, Vec2 viewport, bool target_srgb);

  std::size_t last_draw_calls() const { return draw_calls_; }

 private:
  unsigned program_ = 0, vao_ = 0, vbo_ = 0, white_ = 0, atlas_tex_ = 0;
  int atlas_w_ = 0, atlas_h_ = 0;
  std::size_t vbo_capacity_ = 0;
  int loc_viewport_ = -1, loc_encode_ = -1, loc_image_ = -1, loc_atlas_ = -1;
  std::unordered_map<std::uint32_t, unsigned> images_;
  std::uint32_t next_image_ = 1;
  std::size_t draw_calls_ = 0;
  std::vector<float> vertices_;
};

}  // namespace tw::ui
