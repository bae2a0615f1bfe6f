#pragma once
// Text drawing with FreeType for key caps, labels and the logo.

#include <memory>
#include <string>
#include <string_view>

#include "common/image.hpp"

namespace tw::content {

class Font {
 public:
  // Opens a TrueType file. Throws std::runtime_error naming the file when it cannot be opened.
  explicit Font(const std::string& path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // True when the font maps the code point to a glyph.
  bool has_glyph(char32_t cp) const;
  // Width and height (ascender to descender) of the UTF-8 text at the pixel size.
  void measure(std::string_view utf8, int pixel_size, int* width, int* height) const;
  // Draws the text centred on (cx, cy).
  void draw_centered(Image& img, std::string_view utf8, int pixel_size, float cx, float cy, Color c) const;
  // Largest pixel size up to max_size at which the text fits in max_width.
  int fit_size(std::string_view utf8, int max_size, int max_width) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
std::u32string utf8_to_u32(std::string_view s);

}  // namespace tw::content
