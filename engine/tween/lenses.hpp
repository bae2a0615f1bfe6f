#pragma once
// Lenses for the UI and for transforms.
#include "tween/tween.hpp"
#include "ui/style.hpp"
#include "ui/text_style.hpp"

namespace tw::tween {

// Same-kind values interpolate; a change of kind (Auto to Px, say) switches at the end.
inline ui::Val lerp_val(ui::Val a, ui::Val b, float t) {
  if (a.kind == b.kind) return ui::Val{a.kind, lerp(a.value, b.value, t)};
  return t >= 1.0f ? b : a;
}

// The position offsets (left, right, top, bottom) of a node.
struct UiPositionLens {
  ui::UiRect start, end;
  void operator()(ui::Node& n, float t) const {
    n.left = lerp_val(start.left, end.left, t);
    n.right = lerp_val(start.right, end.right, t);
    n.top = lerp_val(start.top, end.top, t);
    n.bottom = lerp_val(start.bottom, end.bottom, t);
  }
};

inline ui::Color lerp_color(ui::Color a, ui::Color b, float t) {
  return ui::Color{lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}

// Background colour, interpolated in linear space.
struct UiBackgroundColorLens {
  ui::Color start, end;
  void operator()(ui::BackgroundColor& c, float t) const { c.color = lerp_color(start, end, t); }
};

// Only the alpha of a text colour.
struct TextColorAlphaLens {
  float start = 0, end = 1;
  void operator()(ui::TextColor& c, float t) const { c.color.a = lerp(start, end, t); }
};

// The scale of any transform with a `scale` member of x, y, z floats.
template <class Vec3>
struct TransformScaleLens {
  Vec3 start, end;
  template <class Transform>
  void operator()(Transform& tr, float t) const {
    tr.scale.x = lerp(start.x, end.x, t);
    tr.scale.y = lerp(start.y, end.y, t);
    tr.scale.z = lerp(start.z, end.z, t);
  }
};

}  // namespace tw::tween
