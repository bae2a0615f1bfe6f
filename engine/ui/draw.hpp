#pragma once
// Turns a laid-out tree and its visuals into a flat list of quads, back to front. No GL here.
#include <cstdint>
#include <optional>
#include <vector>

#include "asset/handle.hpp"
#include "asset/image.hpp"
#include "ui/layout.hpp"
#include "ui/text.hpp"

namespace tw::ui {

// An image shown by a node, tinted. The UI uploads the image asset on its render step (with mipmaps) and
// frees the texture when no node shows it any more; the node is drawn once the asset is loaded. Without an
// image the node shows the default image, one white texel (a tinted box). The image's size in pixels is the
// node's natural size in logical pixels (scaled by the part uv_min..uv_max shows).
struct ImageNode {
  asset::Handle<asset::Image> image;
  Color tint = Color::white();
  Vec2 uv_min{0, 0}, uv_max{1, 1};
};

// What a node's image draws with: a texture of the UI renderer (0: the default image).
struct ImageVisual {
  std::uint32_t texture = 0;
  Color tint = Color::white();
  Vec2 uv_min{0, 0}, uv_max{1, 1};
};

// Content size of an image node: the image's size in logical pixels, scaled; one dimension given keeps the
// aspect ratio.
MeasureFn image_measure(Vec2 image_size, float scale_factor);

struct NodeVisual {
  std::optional<Color> background;
  std::optional<BorderColor> border_color;
  std::optional<ImageVisual> image;
  const TextLayoutInfo* text = nullptr;  // laid out for the node's content box
  Color text_color = Color::white();
  FontSmoothing smoothing = FontSmoothing::AntiAliased;
};

enum class QuadKind : std::uint8_t { Solid, Image, Glyph };

struct UiQuad {
  Vec2 min, max;  // physical pixels, y down
  Vec2 uv_min{0, 0}, uv_max{1, 1};
  Color color;  // linear; multiplies the texture
  QuadKind kind = QuadKind::Solid;
  std::uint32_t texture = 0;  // Image quads: the renderer's image id; Glyph quads: the atlas page
  Vec2 clip_min, clip_max;
};

// Quads for every visible node in draw order: background, image, text, then the four borders. Glyphs are
// rasterised into `atlas` on demand (a glyph the atlas refuses is logged there and left out).
void build_quads(const LayoutResult& layout, const std::vector<NodeVisual>& visuals, FontLibrary& fonts,
                 GlyphAtlas& atlas, std::vector<UiQuad>& out);

}  // namespace tw::ui
