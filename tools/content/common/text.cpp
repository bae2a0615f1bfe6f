/*
 * Turns UTF-8 text into code points and uses FreeType to measure them and blend them into an
 * image. Measuring and drawing both set the pixel size on the one shared face and then load glyphs
 * into its single slot, so each holds the mutex until it has finished with the face. Size fitting
 * works by repeated measuring. A code point whose glyph fails to load is skipped and adds no
 * width.
 */
#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tw::content {

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A stray continuation byte, or a sequence cut off by the end of the string, yields one U+FFFD
    // per byte.
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    // After a bad sequence only one byte is skipped, so the bytes C3 41 give U+FFFD and then A.
    i += ok ? n : 1;
  }
  return out;
}

struct Font::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::mutex mutex;  // FreeType faces are not thread-safe
};

Font::Font(const std::string& path) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->lib)) throw std::runtime_error("cannot start FreeType");
  if (FT_New_Face(impl_->lib, path.c_str(), 0, &impl_->face)) {
    // The destructor does not run when the constructor throws, so the library is released here.
    FT_Done_FreeType(impl_->lib);
    throw std::runtime_error("cannot open font " + path);
  }
}

Font::~Font() {
  FT_Done_Face(impl_->face);
  FT_Done_FreeType(impl_->lib);
}

bool Font::has_glyph(char32_t cp) const {
  std::lock_guard lock(impl_->mutex);
  return FT_Get_Char_Index(impl_->face, cp) != 0;
}

void Font::measure(std::string_view utf8, int pixel_size, int* width, int* height) const {
  std::lock_guard lock(impl_->mutex);
  FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(pixel_size));
  long adv = 0;
  for (char32_t cp : utf8_to_u32(utf8)) {
    if (FT_Load_Char(impl_->face, cp, FT_LOAD_DEFAULT)) continue;
    // Advances are in 1/64 pixel; summing before the shift keeps fractions, so two of 96 make 3
    // pixels, not 2.
    adv += impl_->face->glyph->advance.x;
  }
  *width = static_cast<int>(adv >> 6);
  const auto* m = &impl_->face->size->metrics;
  *height = static_cast<int>((m->ascender - m->descender) >> 6);
}

int Font::fit_size(std::string_view utf8, int max_size, int max_width) const {
  // measure takes the lock itself, and std::mutex is not recursive, so this loop must not hold it.
  for (int size = max_size; size > 4; --size) {
    int w = 0, h = 0;
    measure(utf8, size, &w, &h);
    if (w <= max_width) return size;
  }
  return 4;
}

void Font::draw_centered(Image& img, std::string_view utf8, int pixel_size, float cx, float cy, Color c) const {
  const auto cps = utf8_to_u32(utf8);
  std::lock_guard lock(impl_->mutex);
  FT_Face face = impl_->face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
  // First pass: ink bounds, so the text is centred on its visible glyphs rather than on the line box.
  long pen = 0;
  int minx = 1 << 30, maxx = -(1 << 30), miny = 1 << 30, maxy = -(1 << 30);
  for (char32_t cp : cps) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot g = face->glyph;
    const int x0 = static_cast<int>(pen >> 6) + g->bitmap_left;
    const int y0 = -g->bitmap_top;
    if (g->bitmap.width > 0) {
      minx = std::min(minx, x0);
      maxx = std::max(maxx, x0 + static_cast<int>(g->bitmap.width));
      miny = std::min(miny, y0);
      maxy = std::max(maxy, y0 + static_cast<int>(g->bitmap.rows));
    }
    pen += g->advance.x;
  }
  // Text without ink, such as spaces, leaves the start values untouched and draws nothing.
  if (minx > maxx) return;
  // Ink from 2 to 12 with cx 200 gives an offset of 193, so it lands on 195 to 205.
  const int ox = static_cast<int>(std::lround(cx - (minx + maxx) / 2.0f));
  const int oy = static_cast<int>(std::lround(cy - (miny + maxy) / 2.0f));
  pen = 0;
  for (char32_t cp : cps) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int x0 = ox + static_cast<int>(pen >> 6) + g->bitmap_left;
    const int y0 = oy - g->bitmap_top;
    for (unsigned j = 0; j < bm.rows; ++j)
      for (unsigned i = 0; i < bm.width; ++i) {
        const std::uint8_t m = bm.buffer[j * bm.pitch + i];
        if (m) img.blend(x0 + static_cast<int>(i), y0 + static_cast<int>(j), c, m / 255.0f);
      }
    pen += g->advance.x;
  }
}

}  // namespace tw::content
