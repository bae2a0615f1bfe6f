#pragma once
// TrueType fonts: the file's bytes (the text layer hands them to FreeType and HarfBuzz), checked on load.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "asset/loader.hpp"

namespace tw::asset {

struct Font {
  std::vector<std::uint8_t> bytes;
  std::string family;
  std::string style;
  std::uint32_t glyph_count = 0;
};

// Opens the face with FreeType; an error for anything FreeType cannot read.
serial::Result<Font> read_font(std::span<const std::uint8_t> bytes);

class FontLoader final : public AssetLoader {
 public:
  std::string_view name() const override { return "font"; }
  std::vector<std::string> extensions() const override { return {"ttf", "otf"}; }
  AssetType asset_type() const override { return tw::asset::asset_type<Font>(); }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const override;
};

}  // namespace tw::asset
