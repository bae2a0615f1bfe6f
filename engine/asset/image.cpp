/*
 * Turns file bytes into an Image whose levels and faces lie in one tightly packed buffer. The
 * loader looks at the leading bytes, sends KTX2 data to its own decoder and the rest to stb_image,
 * then stores the memory setting on the result and erases its type. Both decoders report bad input
 * as an error value. The KTX2 decoder uses the level size and offset arithmetic to size the buffer
 * and to place each level in it.
 */
#include "asset/image.hpp"

#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <zstd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Sides above this make stb_image fail, matching the limit decode_ktx2 checks itself.
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

namespace tw::asset {

// Each side halves per level but stays at least 1, so an 8x2 RGBA8 image has 2x1 texels, or 8
// bytes, at level 2.
std::size_t Image::level_size(std::uint32_t level) const {
  std::size_t w = std::max<std::uint32_t>(1, width >> level), h = std::max<std::uint32_t>(1, height >> level);
  return w * h * bytes_per_texel();
}

// Skips the larger levels with all their faces, then the earlier faces of this level. For a 4x4
// RGBA8 cube, level 1 face 2 starts at 64 * 6 + 16 * 2 = 416.
std::size_t Image::level_offset(std::uint32_t level, std::uint32_t face) const {
  std::size_t off = 0;
  for (std::uint32_t l = 0; l < level; ++l) off += level_size(l) * faces;
  return off + level_size(level) * face;
}

serial::Result<Image> decode_stb_image(std::span<const std::uint8_t> bytes, bool srgb) {
  // stb_image takes the length as an int, so a larger size must be refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return load_error("image too large");
  int w = 0, h = 0, n = 0;
  int len = static_cast<int>(bytes.size());
  // HDR data becomes four floats per texel and ignores `srgb`; the final 4 in the call forces four
  // channels whatever the file holds.
  if (stbi_is_hdr_from_memory(bytes.data(), len)) {
    float* px = stbi_loadf_from_memory(bytes.data(), len, &w, &h, &n, 4);
    if (!px) return load_error(fmt::format("Could not decode image: {}", stbi_failure_reason()));
    Image img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.format = ImageFormat::Rgba32Float;
    img.data.resize(static_cast<std::size_t>(w) * h * 16);
    std::memcpy(img.data.data(), px, img.data.size());
    // The pixels belong to stb_image, so they are freed only after the copy.
    stbi_image_free(px);
    return img;
  }
  unsigned char* px = stbi_load_from_memory(bytes.data(), len, &w, &h, &n, 4);
  if (!px) return load_error(fmt::format("Could not decode image: {}", stbi_failure_reason()));
  Image img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.format = srgb ? ImageFormat::Rgba8Srgb : ImageFormat::Rgba8Unorm;
  img.data.assign(px, px + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(px);
  return img;
}

namespace {

// Assembles the value byte by byte, low byte first, so neither the alignment of `p` nor the host's
// byte order matters.
std::uint32_t rd32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t rd64(const std::uint8_t* p) { return std::uint64_t(rd32(p)) | std::uint64_t(rd32(p + 4)) << 32; }

constexpr std::uint8_t kKtx2Magic[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kVkR8G8B8A8Unorm = 37;
constexpr std::uint32_t kVkR8G8B8A8Srgb = 43;
constexpr std::uint32_t kSupercompressionNone = 0;
constexpr std::uint32_t kSupercompressionZstd = 2;
// Decoded images are capped so a hostile header cannot ask for gigabytes.
constexpr std::uint64_t kMaxImageBytes = 1ull << 30;

}  // namespace

serial::Result<Image> decode_ktx2(std::span<const std::uint8_t> b) {
  auto bad = [](std::string why) { return load_error("Invalid KTX2 file: " + why); };
  if (b.size() < 80 || std::memcmp(b.data(), kKtx2Magic, 12) != 0) return bad("missing KTX2 identifier");
  const std::uint8_t* h = b.data() + 12;
  std::uint32_t vk_format = rd32(h), type_size = rd32(h + 4), width = rd32(h + 8), height = rd32(h + 12);
  std::uint32_t depth = rd32(h + 16), layers = rd32(h + 20), faces = rd32(h + 24), levels = rd32(h + 28);
  std::uint32_t scheme = rd32(h + 32);
  // Tested ahead of the general format check to give this case its own message.
  if (vk_format == 0) return bad("Basis Universal payloads are not supported (only RGBA8)");
  if (vk_format != kVkR8G8B8A8Unorm && vk_format != kVkR8G8B8A8Srgb)
    return bad(fmt::format("unsupported format {} (only RGBA8)", vk_format));
  if (type_size != 1) return bad("type size must be 1");
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return bad("bad dimensions");
  if (depth > 1 || layers > 1) return bad("3D and array textures are not supported");
  if (faces != 1 && faces != 6) return bad("face count must be 1 or 6");
  // A count of zero is read as one stored level.
  if (levels == 0) levels = 1;
  // Counts the levels down to 1x1: for 256x64 the loop stops at 9, since 256 >> 9 is 0.
  std::uint32_t max_levels = 1;
  while ((std::max(width, height) >> max_levels) > 0) ++max_levels;
  if (levels > max_levels) return bad("too many mip levels");
  if (scheme != kSupercompressionNone && scheme != kSupercompressionZstd)
    return bad(fmt::format("unsupported supercompression scheme {}", scheme));
  // Each index entry is 24 bytes: three 64-bit values for offset, stored length and unpacked
  // length.
  std::size_t index_end = 80 + std::size_t(levels) * 24;
  if (b.size() < index_end) return bad("truncated level index");

  Image img;
  img.width = width;
  img.height = height;
  img.format = vk_format == kVkR8G8B8A8Srgb ? ImageFormat::Rgba8Srgb : ImageFormat::Rgba8Unorm;
  img.mip_levels = levels;
  img.faces = faces;
  // Summed before allocating. One 16384x16384 face is exactly 1 << 30 bytes and passes; adding a
  // mip level exceeds the cap.
  std::uint64_t total = 0;
  for (std::uint32_t l = 0; l < levels; ++l) total += std::uint64_t(img.level_size(l)) * faces;
  if (total > kMaxImageBytes) return bad("image too large");
  img.data.resize(total);
  for (std::uint32_t l = 0; l < levels; ++l) {
    const std::uint8_t* li = b.data() + 80 + std::size_t(l) * 24;
    std::uint64_t off = rd64(li), len = rd64(li + 8), raw_len = rd64(li + 16);
    std::uint64_t want = std::uint64_t(img.level_size(l)) * faces;
    // Subtracting from the size, once `off` is known to fit, avoids the wraparound that `off +
    // len` could have.
    if (off > b.size() || len > b.size() - off) return bad(fmt::format("level {} lies outside the file", l));
    if (raw_len != want) return bad(fmt::format("level {} has {} bytes, expected {}", l, raw_len, want));
    std::uint8_t* dst = img.data.data() + img.level_offset(l);
    if (scheme == kSupercompressionZstd) {
      // `want` is the room reserved for this level, so zstd fails rather than writing into the
      // next one.
      std::size_t got = ZSTD_decompress(dst, want, b.data() + off, len);
      if (ZSTD_isError(got)) return bad(fmt::format("level {}: {}", l, ZSTD_getErrorName(got)));
      if (got != want) return bad(fmt::format("level {} decompressed to {} bytes, expected {}", l, got, want));
    } else {
      if (len != want) return bad(fmt::format("level {} has {} bytes, expected {}", l, len, want));
      std::memcpy(dst, b.data() + off, want);
    }
  }
  return img;
}

LoadResult ImageLoader::load(std::span<const std::uint8_t> bytes, LoadContext& ctx) const {
  bool srgb = true;
  if (const auto* v = ctx.setting("srgb"); v && v->kind == serial::ron::Value::Kind::Bool) srgb = v->b;
  bool keep_main = true;
  // A list replaces the default: without MainMemory in it, even when empty, the main copy is not
  // kept. A value of another kind is ignored.
  if (const auto* v = ctx.setting("keep_in"); v && v->kind == serial::ron::Value::Kind::List) {
    keep_main = false;
    for (const auto& item : v->items)
      if (item.kind == serial::ron::Value::Kind::Ident && item.text == "MainMemory") keep_main = true;
  }
  bool ktx = bytes.size() >= 12 && std::memcmp(bytes.data(), kKtx2Magic, 12) == 0;
  auto exts = candidate_extensions(ctx.path());
  bool ktx_name = !exts.empty() && exts.back() == "ktx2";
  // A file named ktx2 without the identifier gets this error instead of going to stb_image. The
  // reverse is allowed: KTX2 bytes under another ending are still decoded as KTX2, where `srgb`
  // has no effect.
  if (ktx_name && !ktx) return load_error("Invalid KTX2 file: missing KTX2 identifier");
  serial::Result<Image> r = ktx ? decode_ktx2(bytes) : decode_stb_image(bytes, srgb);
  if (!r) return std::move(r).error();
  r->keep_in_main_memory = keep_main;
  return ErasedAsset::make(std::move(r.value()));
}

}  // namespace tw::asset
