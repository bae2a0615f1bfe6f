#pragma once
// Text components: what to show and how, independent of the shaping back end.
#include <cstdint>
#include <string>

#include "asset/font.hpp"
#include "asset/handle.hpp"
#include "ui/color.hpp"

namespace tw::ui {

// Handle of a face registered with the FontLibrary; 0 is the default font.
struct FontHandle {
  std::uint32_t id = 0;
  friend bool operator==(const FontHandle&, const FontHandle&) = default;
};

enum class FontWeight : std::uint16_t { Thin = 100, Light = 300, Normal = 400, Medium = 500, Bold = 700, Black = 900 };
enum class FontSmoothing : std::uint8_t { AntiAliased, None };

// The face is `asset` when it is set (the UI registers the font asset with its FontLibrary once it is
// loaded; the text waits until then), else the library's face `font`.
struct TextFont {
  FontHandle font{};
  float font_size = 20.0f;  // logical pixels
  FontWeight weight = FontWeight::Normal;
  FontSmoothing smoothing = FontSmoothing::AntiAliased;
  asset::Handle<asset::Font> asset{};
  friend bool operator==(const TextFont&, const TextFont&) = default;
};

struct TextColor {
  Color color = Color::white();
  friend bool operator==(const TextColor&, const TextColor&) = default;
};

enum class Justify : std::uint8_t { Left, Center, Right };
enum class LineBreak : std::uint8_t { WordBoundary, AnyCharacter, NoWrap };

struct TextLayout {
  Justify justify = Justify::Left;
  LineBreak linebreak = LineBreak::WordBoundary;
};

// UTF-8 text of a text node.
struct Text {
  std::string value;
  friend bool operator==(const Text&, const Text&) = default;
};

}  // namespace tw::ui
