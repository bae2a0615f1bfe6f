/*
 * Finds a font size at which a label fits a given width by measuring it unwrapped at ever smaller
 * sizes.
 */
#include "ui/text_fit.hpp"

#include <algorithm>
#include <optional>

#include "asset/server.hpp"
#include "ui/plugin.hpp"

namespace tw::ui {

float fitted_font_size(ecs::World& world, const std::string& text, const TextFont& font, float max_width,
                       float min_size) {
  auto* fonts = world.get_resource_mut<UiFonts>();
  if (!fonts) return font.font_size;
  return fitted_font_size(*fonts, world.get_resource<asset::AssetServer>(), text, font, max_width, min_size);
}

float fitted_font_size(UiFonts& fonts, const asset::AssetServer* server, const std::string& text, const TextFont& font,
                       float max_width, float min_size) {
  std::optional<TextFont> face = fonts.resolve(font, server);
  if (!face) return font.font_size;
  // From 20 with a minimum of 10, this measures 20, 19.5 and so on to 10.5; the minimum itself is
  // returned unmeasured.
  for (; face->font_size > min_size; face->font_size -= 0.5f)
    if (fonts.shaping->get(*fonts.library, text, *face, 1.0f, std::nullopt, {}).size.x <= max_width) break;
  // Half-pixel steps can pass the minimum: 10.5 steps to 10, and 10.25 is returned.
  return std::max(face->font_size, min_size);
}

}  // namespace tw::ui
