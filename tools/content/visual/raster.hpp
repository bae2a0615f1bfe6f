#pragma once
// A tiny CPU rasteriser that renders a model description into an icon: orthographic three-quarter view,
// depth-buffered, one directional light plus ambient, emissive added. Icons of buildings and items are made this
// way so they always match their models.

#include "common/image.hpp"
#include "visual/model.hpp"

namespace tw::content {

struct IconView {
  float yaw = 0.7853982f;    // around +Y, from +Z towards +X
  float pitch = 0.5235988f;  // looking down
  Color background{0, 0, 0, 0};
  glm::vec3 tint{1.0f};  // multiplies every base colour (used to tell icon variants apart)
};

// Renders at size * 4 and shrinks to size x size.
Image render_icon(const ModelDef& model, int size, const IconView& view = {});

}  // namespace tw::content
