/*
 * Opens font bytes with FreeType to check them and read the names and glyph count, then keeps a
 * copy of the bytes; FreeType is started and shut down within each call.
 */
#include "asset/font.hpp"

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace tw::asset {

serial::Result<Font> read_font(std::span<const std::uint8_t> bytes) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return load_error("Could not start FreeType");
  FT_Face face = nullptr;
  FT_Error err = FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face);
  if (err != 0) {
    FT_Done_FreeType(lib);
    return load_error(fmt::format("Could not read font: FreeType error {}", err));
  }
  Font f;
  // FreeType may leave the names null, and they belong to the face, so they are copied before
  // FT_Done_Face.
  f.family = face->family_name ? face->family_name : "";
  f.style = face->style_name ? face->style_name : "";
  f.glyph_count = std::uint32_t(face->num_glyphs);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  f.bytes.assign(bytes.begin(), bytes.end());
  return f;
}

LoadResult FontLoader::load(std::span<const std::uint8_t> bytes, LoadContext&) const {
  auto r = read_font(bytes);
  if (!r) return std::move(r).error();
  return ErasedAsset::make(std::move(r.value()));
}

}  // namespace tw::asset
