/*
 * Flattens a computed layout into quads that a renderer can draw in sequence. build_quads walks
 * the layout's draw order, looks up each node's visuals under the same id and appends its parts,
 * each carrying the node's clip rectangle. image_measure works earlier, as the callback that tells
 * the layout how large an image wants to be.
 */
#include "ui/draw.hpp"

#include <cmath>

namespace tw::ui {

// Captures by value, so the callback may outlive the call. A 200 x 100 image at scale 1 with a
// known width of 50 gets a height of 50 * 100 / 200 = 25. A natural side of zero would divide by
// zero, so the other natural side is used instead.
MeasureFn image_measure(Vec2 image_size, float scale_factor) {
  return [image_size, scale_factor](std::optional<float> kw, std::optional<float> kh, std::optional<float>) {
    const Vec2 natural{image_size.x * scale_factor, image_size.y * scale_factor};
    if (kw && kh) return Vec2{*kw, *kh};
    if (kw) return Vec2{*kw, natural.x > 0 ? *kw * natural.y / natural.x : natural.y};
    if (kh) return Vec2{natural.y > 0 ? *kh * natural.x / natural.y : natural.x, *kh};
    return natural;
  };
}

void build_quads(const LayoutResult& layout, const std::vector<NodeVisual>& visuals, FontLibrary& fonts,
                 GlyphAtlas& atlas, std::vector<UiQuad>& out) {
  out.clear();
  for (std::uint32_t id : layout.draw_order) {
    // Nodes beyond the end of visuals have nothing to draw.
    if (id >= visuals.size()) continue;
    const ComputedNode& n = layout.computed[id];
    const NodeVisual& v = visuals[id];
    if (!n.visible || n.clip_min.x >= n.clip_max.x || n.clip_min.y >= n.clip_max.y) continue;
    const Vec2 p0 = n.position;
    const Vec2 p1{n.position.x + n.size.x, n.position.y + n.size.y};
    auto solid = [&](Vec2 a, Vec2 b, Color c) {
      if (c.a <= 0 || b.x <= a.x || b.y <= a.y) return;
      UiQuad q;
      q.min = a;
      q.max = b;
      q.color = c;
      q.clip_min = n.clip_min;
      q.clip_max = n.clip_max;
      out.push_back(q);
    };
    if (v.background) solid(p0, p1, *v.background);
    if (v.image) {
      // Images fill the content box.
      UiQuad q;
      q.min = {p0.x + n.border.left + n.padding.left, p0.y + n.border.top + n.padding.top};
      q.max = {p1.x - n.border.right - n.padding.right, p1.y - n.border.bottom - n.padding.bottom};
      q.uv_min = v.image->uv_min;
      q.uv_max = v.image->uv_max;
      q.color = v.image->tint;
      q.kind = QuadKind::Image;
      q.texture = v.image->texture;
      q.clip_min = n.clip_min;
      q.clip_max = n.clip_max;
      if (q.max.x > q.min.x && q.max.y > q.min.y) out.push_back(q);
    }
    if (v.text) {
      const Vec2 origin{p0.x + n.border.left + n.padding.left, p0.y + n.border.top + n.padding.top};
      for (const PositionedGlyph& g : v.text->glyphs) {
        auto ag = atlas.get(fonts, g.font, g.glyph, g.size_px, v.smoothing);
        // Glyphs without a bitmap, such as spaces, need no quad.
        if (!ag || ag->w == 0 || ag->h == 0) continue;
        UiQuad q;
        // Snap the pen to whole pixels so glyph bitmaps are sampled texel for texel.
        q.min = {std::round(origin.x + g.origin.x) + ag->bearing_x, std::round(origin.y + g.origin.y) - ag->bearing_y};
        q.max = {q.min.x + ag->w, q.min.y + ag->h};
        q.uv_min = {float(ag->x), float(ag->y)};  // texels; normalised by the renderer (the atlas may grow)
        q.uv_max = {float(ag->x + ag->w), float(ag->y + ag->h)};
        q.color = v.text_color;
        q.kind = QuadKind::Glyph;
        q.texture = ag->page;
        q.clip_min = n.clip_min;
        q.clip_max = n.clip_max;
        out.push_back(q);
      }
    }
    if (v.border_color) {
      const BorderColor& bc = *v.border_color;
      const Edges& b = n.border;
      // Top and bottom span the full width, while left and right fit between them. No corner is
      // covered twice, which would show with a translucent border.
      solid(p0, {p1.x, p0.y + b.top}, bc.top);
      solid({p0.x, p1.y - b.bottom}, p1, bc.bottom);
      solid({p0.x, p0.y + b.top}, {p0.x + b.left, p1.y - b.bottom}, bc.left);
      solid({p1.x - b.right, p0.y + b.top}, {p1.x, p1.y - b.bottom}, bc.right);
    }
  }
}

}  // namespace tw::ui
