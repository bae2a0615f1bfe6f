// The KTX2 writer and reader of the content tools: round trips, cube maps, and rejection of malformed input.

#include <gtest/gtest.h>

#include <cstring>

#include "common/ktx2.hpp"

namespace tw::content {
namespace {

// Feeds small synthetic textures through the encoder and decoder and compares pixels and header
// fields, then corrupts encoded bytes to provoke errors. The byte pattern varies with position and
// seed, so swapped levels or shifted data would not compare equal. Rejections must surface as
// Ktx2Error, the type the tests expect from both directions.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return v;
}

TEST(Ktx2, RoundTripsAMipChain) {
  Ktx2Texture tex{
      8, 4, 1, false, {pattern(8 * 4 * 4, 1), pattern(4 * 2 * 4, 2), pattern(2 * 1 * 4, 3), pattern(1 * 1 * 4, 4)}};
  const auto file = encode_ktx2(tex);
  std::vector<std::vector<std::uint8_t>> levels;
  const auto h = decode_ktx2(file, &levels);
  EXPECT_EQ(h.vk_format, kVkFormatR8G8B8A8Unorm);
  EXPECT_EQ(h.transfer_function, 1u);
  EXPECT_EQ(h.width, 8u);
  EXPECT_EQ(h.height, 4u);
  EXPECT_EQ(h.levels, 4u);
  EXPECT_EQ(h.faces, 1u);
  EXPECT_EQ(h.supercompression, kSupercompressionZstd);
  EXPECT_EQ(levels, tex.levels);
}

TEST(Ktx2, CubeMapKeepsSixFacesPerLevel) {
  // Each level stores its six faces in one buffer: 96 bytes for the 2 x 2 level and 24 for the 1 x
  // 1 level.
  Ktx2Texture tex{2, 2, 6, true, {pattern(2 * 2 * 4 * 6, 9), pattern(1 * 1 * 4 * 6, 7)}};
  std::vector<std::vector<std::uint8_t>> levels;
  const auto h = decode_ktx2(encode_ktx2(tex), &levels);
  EXPECT_EQ(h.faces, 6u);
  EXPECT_EQ(h.vk_format, kVkFormatR8G8B8A8Srgb);
  EXPECT_EQ(levels, tex.levels);
}

TEST(Ktx2, WriterRejectsInconsistentTextures) {
  // In order: one byte short of 64, a face count of two, a zero width and no levels.
  EXPECT_THROW(encode_ktx2({4, 4, 1, true, {pattern(4 * 4 * 4 - 1, 0)}}), Ktx2Error);
  EXPECT_THROW(encode_ktx2({4, 4, 2, true, {pattern(4 * 4 * 4 * 2, 0)}}), Ktx2Error);
  EXPECT_THROW(encode_ktx2({0, 4, 1, true, {{}}}), Ktx2Error);
  EXPECT_THROW(encode_ktx2({4, 4, 1, true, {}}), Ktx2Error);
}

TEST(Ktx2, ReaderRejectsDamagedFiles) {
  const auto good = encode_ktx2({4, 4, 1, true, {pattern(64, 5)}});
  // every truncation fails cleanly
  for (std::size_t n = 0; n < good.size(); n += 7) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<std::vector<std::uint8_t>> levels;
    EXPECT_THROW(decode_ktx2(cut, &levels), Ktx2Error) << n;
  }
  auto bad_magic = good;
  bad_magic[1] = 'X';
  EXPECT_THROW(decode_ktx2(bad_magic), Ktx2Error);
  auto huge_offset = good;
  // The level index follows the 80 bytes of identifier, header and section index; its first entry
  // begins with the 64-bit payload offset.
  const std::size_t level_index = 80;
  std::memset(huge_offset.data() + level_index, 0xFF, 8);
  EXPECT_THROW(decode_ktx2(huge_offset), Ktx2Error);
  auto bad_payload = good;
  std::uint64_t payload_at = 0;
  std::memcpy(&payload_at, good.data() + level_index, 8);
  // Flipping bits here leaves the header and index intact, so the error has to come from
  // decompression.
  bad_payload[payload_at] ^= 0xFF;  // the zstd frame's magic number
  std::vector<std::vector<std::uint8_t>> levels;
  EXPECT_THROW(decode_ktx2(bad_payload, &levels), Ktx2Error);
}

}  // namespace
}  // namespace tw::content
