#pragma once
// Turns a laid-out tree and its visuals into a flat list of quads, back to front. No GL here.
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/layout.hpp"
#include "ui/text.hpp"

namespace tw::ui {

// An image shown by a node, tinted. Texture 0 is the default image (one white texel).
struct ImageNode {
  std::uint32_t texture = 0;
  Color tint = Color::white();
  Vec2 uv_min{0, 0}, uv_max{1, 1};
  Vec2 natural_size{0, 0};  // logical pixels; the node's content size when its style leaves it open
};

// Content size of an image node: the image's size in logical pixels, scaled; one dimension given keeps the
// aspect ratio.
MeasureFn image_measure(Vec2 image_size, float scale_factor);

struct NodeVisual {
  std::optional<Color> background;
  std::optional<BorderColor> border_color;
  std::optional<ImageNode> image;
  const TextLayoutInfo* text = nullptr;  // laid out for the node's content box
  Color text_color = Color::white();
  FontSmoothing smoothing = FontSmoothing::AntiAliased;
};

enum class QuadKind : std::uint8_t { Solid, Image, Glyph };

struct UiQuad {
  Vec2 min, max;  // physical pixels, y down
  Vec2 uv_min{0, 0}, uv_max{1, 1};
  Color color;     // linear; multiplies the texture
  QuadKind kind = QuadKind::Solid;
  std::uint32_t texture = 0;  // Image quads only
  Vec2 clip_min, clip_max;
};

// Quads for every visible node in draw order: background, image, text, then the four borders. Glyphs are
// rasterised into `atlas` on demand; a glyph that does not fit is skipped.
void build_quads(const LayoutResult& layout, const std::vector<NodeVisual>& visuals, FontLibrary& fonts,
                 GlyphAtlas& atlas, std::vector<UiQuad>& out);

}  // namespace tw::ui
