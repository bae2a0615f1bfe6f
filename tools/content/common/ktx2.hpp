#pragma once
// KTX2 textures with uncompressed RGBA8 payloads and Zstandard supercompression (scheme 2), the only texture
// encoding the game reads. One zstd frame per mip level; a level of a cube map holds its six faces in the order
// +X, -X, +Y, -Y, +Z, -Z.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::content {

constexpr std::uint32_t kVkFormatR8G8B8A8Unorm = 37;
constexpr std::uint32_t kVkFormatR8G8B8A8Srgb = 43;
constexpr std::uint32_t kSupercompressionZstd = 2;

struct Ktx2Texture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t faces = 1;  // 1 or 6
  bool srgb = true;
  // levels[0] is the full-size level; each holds faces * width_l * height_l * 4 bytes.
  std::vector<std::vector<std::uint8_t>> levels;
};

struct Ktx2Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Encodes the texture. Throws Ktx2Error when a level's size does not match its dimensions.
std::vector<std::uint8_t> encode_ktx2(const Ktx2Texture& tex, int zstd_level = 9);

// Parsed header of a KTX2 file.
struct Ktx2Header {
  std::uint32_t vk_format = 0;
  std::uint32_t type_size = 0;
  std::uint32_t width = 0, height = 0, depth = 0;
  std::uint32_t layers = 0, faces = 0, levels = 0;
  std::uint32_t supercompression = 0;
  std::uint32_t transfer_function = 0;  // from the data format descriptor: 1 linear, 2 sRGB
};

// Reads the header and decompresses every level. Throws Ktx2Error on any malformed or truncated input; never
// reads past the given bytes.
Ktx2Header decode_ktx2(std::span<const std::uint8_t> file, std::vector<std::vector<std::uint8_t>>* levels = nullptr);

}  // namespace tw::content
