#pragma once
// Decoded images: PNG, TGA and Radiance HDR through stb_image, KTX2 through our own reader.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "asset/loader.hpp"

namespace tw::asset {

enum class ImageFormat : std::uint8_t {
  Rgba8Unorm,
  Rgba8Srgb,
  Rgba32Float,  // Radiance HDR (RGB expanded to RGBA, alpha 1)
};

// Plain pixel data. `data` holds the levels from the largest down; within a level the faces in order
// (+X, -X, +Y, -Y, +Z, -Z for a cube map); each face is width x height texels of the level, rows top first.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageFormat format = ImageFormat::Rgba8Srgb;
  std::uint32_t mip_levels = 1;
  std::uint32_t faces = 1;
  std::vector<std::uint8_t> data;
  // Settings of the file's ".meta": keep a CPU copy after upload (false: only in GPU memory).
  bool keep_in_main_memory = true;

  bool is_cube() const { return faces == 6; }
  std::uint32_t bytes_per_texel() const { return format == ImageFormat::Rgba32Float ? 16 : 4; }
  // Byte offset and size of one face of one level inside `data`.
  std::size_t level_offset(std::uint32_t level, std::uint32_t face = 0) const;
  std::size_t level_size(std::uint32_t level) const;  // one face
};

// Decoders, total over any input: an Image or an error text.
serial::Result<Image> decode_stb_image(std::span<const std::uint8_t> bytes, bool srgb);
serial::Result<Image> decode_ktx2(std::span<const std::uint8_t> bytes);

// Loader "image": ktx2, png, tga, hdr. Settings: `srgb` (PNG/TGA colour space, default true), `keep_in`
// (a list with MainMemory and/or GpuMemory).
class ImageLoader final : public AssetLoader {
 public:
  std::string_view name() const override { return "image"; }
  std::vector<std::string> extensions() const override { return {"ktx2", "png", "tga", "hdr"}; }
  AssetType asset_type() const override { return tw::asset::asset_type<Image>(); }
  LoadResult load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const override;
};

}  // namespace tw::asset
