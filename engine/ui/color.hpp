#pragma once
// Colours are stored linear (premultiplication is left to the renderer); sRGB is the authoring space.
#include <cmath>

namespace tw::ui {

inline float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
inline float linear_to_srgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

struct Color {
  // Linear RGB with straight alpha.
  float r = 0, g = 0, b = 0, a = 0;

  static constexpr Color linear(float r, float g, float b, float a = 1.0f) { return Color{r, g, b, a}; }
  static Color srgb(float r, float g, float b, float a = 1.0f) {
    return Color{srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
  }
  static Color srgb_u8(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return srgb(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f);
  }
  static constexpr Color none() { return Color{0, 0, 0, 0}; }
  static constexpr Color white() { return Color{1, 1, 1, 1}; }
  static constexpr Color black() { return Color{0, 0, 0, 1}; }

  // sRGB components of this colour (alpha unchanged).
  Color to_srgb() const { return Color{linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), a}; }
  Color with_alpha(float alpha) const { return Color{r, g, b, alpha}; }

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace tw::ui
