#pragma once
// Shrinking a one-line label to the room it has, so it never breaks inside a word nor runs past its box:
//
//   font.font_size = fitted_font_size(world, text, font, room_px, 10.0f);
#include <string>

#include "ecs/ecs.hpp"
#include "ui/text_style.hpp"

namespace tw::asset {
class AssetServer;
}

namespace tw::ui {

struct UiFonts;

// The largest size, not above font.font_size and not below min_size, in half-pixel steps, at which `text` on
// one line is at most max_width logical pixels wide; font.font_size while the world has no UI fonts or the
// face is not loaded.
float fitted_font_size(ecs::World& world, const std::string& text, const TextFont& font, float max_width,
                       float min_size);
// The same for systems that take the fonts (and the server that loads their faces) as parameters.
float fitted_font_size(UiFonts& fonts, const asset::AssetServer* server, const std::string& text, const TextFont& font,
                       float max_width, float min_size);

}  // namespace tw::ui
