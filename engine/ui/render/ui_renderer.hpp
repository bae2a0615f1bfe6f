#pragma once
// Batched quad renderer for the UI on OpenGL 4.5 (libepoxy). Draws over the bound framebuffer, after the
// 3D scene. Needs a current context for its whole life.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/draw.hpp"

namespace tw::ui {

class UiRenderer {
 public:
  // When the shaders do not compile or link the failure is logged ("shader" target) and draw() draws nothing.
  UiRenderer();
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  // Uploads an sRGB RGBA8 image with mipmaps; returns its texture id for ImageVisual (never 0, the default).
  std::uint32_t create_image(int width, int height, const std::uint8_t* rgba);
  // Uploads a decoded image (RGBA8 sRGB or linear, RGBA32F) with its own mip levels, or generated ones when
  // it has only one. Throws std::invalid_argument for an empty image, a cube map or missing pixel data.
  std::uint32_t create_image(const asset::Image& image);
  void destroy_image(std::uint32_t id);

  // Textures of image assets, keyed by asset id: uploads the loaded images of `in_use` that have none yet
  // and frees the textures of assets not in it. An image that cannot be uploaded is logged once.
  struct AssetImage {
    std::uint64_t asset_id = 0;
    const asset::Image* image = nullptr;  // nullptr while the asset is not loaded
  };
  void sync_asset_images(const std::vector<AssetImage>& in_use);
  // The texture of an uploaded image asset; none while it is not uploaded.
  std::optional<std::uint32_t> asset_image(std::uint64_t asset_id) const;
  std::size_t asset_image_count() const { return asset_images_.size(); }

  // Draws `quads` in order with alpha blending. `target_srgb`: the framebuffer encodes linear colour
  // itself (an sRGB framebuffer with GL_FRAMEBUFFER_SRGB); otherwise the shader encodes to sRGB.
  // Uploads the atlas pages that changed.
  void draw(const std::vector<UiQuad>& quads, GlyphAtlas& atlas, Vec2 viewport, bool target_srgb);

  std::size_t last_draw_calls() const { return draw_calls_; }

 private:
  void upload_atlas(GlyphAtlas& atlas);

  struct PageTexture {
    unsigned tex = 0;
    int width = 0, height = 0;
  };
  unsigned program_ = 0, vao_ = 0, vbo_ = 0, white_ = 0;
  std::vector<PageTexture> pages_;
  std::size_t vbo_capacity_ = 0;
  int loc_viewport_ = -1, loc_encode_ = -1, loc_image_ = -1, loc_atlas_ = -1;
  std::unordered_map<std::uint32_t, unsigned> images_;
  std::uint32_t next_image_ = 1;
  std::unordered_map<std::uint64_t, std::uint32_t> asset_images_;  // asset id -> image id
  std::unordered_set<std::uint64_t> failed_assets_;
  std::size_t draw_calls_ = 0;
  std::vector<float> vertices_;
};

}  // namespace tw::ui
